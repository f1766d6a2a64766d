/*
 * Keeps marked symbols exported from the shared library even under -fvisibility=hidden.
 */
#ifndef Y3DTOOLS_EXPORT_H
#define Y3DTOOLS_EXPORT_H

#define Y3D_EXPORT __attribute__((visibility("default")))

#endif

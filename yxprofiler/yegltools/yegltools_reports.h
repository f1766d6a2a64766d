// What the EGL layer's object reports and its surface read-back share: the record writer and the
// ids of the state and data records.
#ifndef YEGLTOOLS_REPORTS_H
#define YEGLTOOLS_REPORTS_H

#include <stdint.h>

#include "yegltools_state.h"

enum : uint32_t {
  YEGL_STATE_VECTOR = 0x02030002u,
  YEGL_CONFIG_STATE = 0x02030003u,
  YEGL_DISPLAY_STATE = 0x02030004u,
  YEGL_DISPLAY_DELETE = 0x02030005u,
  YEGL_SURFACE_STATE = 0x02030006u,
  YEGL_SURFACE_DELETE = 0x02030007u,
  YEGL_CONTEXT_STATE = 0x02030008u,
  YEGL_CONTEXT_DELETE = 0x02030009u,
  YEGL_IMAGE_STATE = 0x0203000Au,
  YEGL_IMAGE_DELETE = 0x0203000Bu,
  YEGL_SURFACE_DATA = 0x02040002u,
};

// Writes one token under the log lock to the channels of flags: the header (payload = record and
// tail bytes, the instance's word), the fixed record, then the tail.
void yeglWriteReport(uint32_t flags, const _YEGLToolsState* instance, uint32_t id, const void* record,
                     uint32_t recordSize, const void* tail = nullptr, uint32_t tailSize = 0);

// The read-back's copy of the GL ES 2/3 driver services, taken at yeglToolsDrvInit (false when the
// core has not loaded the graphics drivers), and the release of the read-back buffer.
bool yeglToolsReadbackInit();
void yeglToolsReadbackRelease();

#endif

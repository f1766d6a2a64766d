// Between the stand-in EGL driver and the stand-in GL ES 2/3 driver: the EGL driver creates the
// real contexts and tells the GL ES 2/3 driver, which keeps one driver context per EGL context
// (the "driver GL context handle" the tools library keys its GL ES 2/3 instances by).
#ifndef Y3D_STANDIN_CONTEXTS_H
#define Y3D_STANDIN_CONTEXTS_H

#if defined(__GNUC__)
#define YSTANDIN_EXPORT __attribute__((visibility("default")))
#else
#define YSTANDIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the EGL driver after it made a context (display and context are the real EGL
   handles; share is the driver handle of the shared context or null). Answers the driver context
   handle, and starts the GL ES 2/3 tools module for it as a vendor driver would. */
YSTANDIN_EXPORT void* ystandinGL2ContextCreated(void* display, void* context, void* share);
/* Called by the EGL driver before it destroys the context; releases the tools module's instance. */
YSTANDIN_EXPORT void ystandinGL2ContextDestroyed(void* handle);
/* Called by the EGL driver after a successful make-current on the calling thread (null: none). */
YSTANDIN_EXPORT void ystandinGL2SetCurrent(void* handle);
/* The driver context handle of an EGL context (null when unknown). */
YSTANDIN_EXPORT void* ystandinGL2HandleOf(void* context);

/* The same between the EGL driver and the stand-in GL ES 1 driver, for the contexts whose client
   version is 1: made (the driver starts the GL ES 1 tools module for it), destroyed, current. */
YSTANDIN_EXPORT void* ystandinGL1ContextCreated(void* display, void* context, void* share);
YSTANDIN_EXPORT void ystandinGL1ContextDestroyed(void* handle);
YSTANDIN_EXPORT void ystandinGL1SetCurrent(void* handle);
/* Non-zero while the calling thread's current context is a GL ES 1 one. */
YSTANDIN_EXPORT int ystandinGL1HasCurrent(void);

#ifdef __cplusplus
}
#endif

#endif

// What the driver does itself rather than ask Mesa: the vendor's own calls and state, the
// extension calls Mesa's GL ES does not have, and the entry points the tools library's core
// looks up beside the table (glReadPixelsInternal and the GPU-scope calls).
//
// Every function with a GL signature here runs behind a driver export that has checked that its
// context is the calling thread's current one, so t_current is that context.
#include <math.h>
#include <string.h>

#include <map>
#include <mutex>
#include <type_traits>

#include <vector>

#include "gles2_readback.h"
#include "gles2_vendor_state.h"

namespace ystandin {

VendorState* newVendorState(VendorState* shareWith) {
  VendorState* v = new (std::nothrow) VendorState;
  if (!v) return nullptr;
  std::lock_guard<std::mutex> lock(vendorLock());
  v->shared = shareWith ? shareWith->shared : new (std::nothrow) SharedNames;
  if (!v->shared) {
    delete v;
    return nullptr;
  }
  v->shared->contexts += 1;
  return v;
}

void deleteVendorState(VendorState* state) {
  if (!state) return;
  std::lock_guard<std::mutex> lock(vendorLock());
  if (--state->shared->contexts == 0) delete state->shared;
  delete state;
}

namespace {

constexpr GLuint kDriverControls = 4;

VendorState& vendor() { return *t_current->vendor; }

void note(const char* name, uint64_t v0 = 0, uint64_t v1 = 0, uint64_t v2 = 0, uint64_t v3 = 0) {
  if (!journalOn()) return;
  journal(YSTANDIN_GL2_VENDOR, indexOf(name), name, t_current, v0, v1, v2, v3);
}

uint64_t bits(GLfloat f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// ---- errors ----

GLenum own_glGetError() {
  GLenum own = t_current->pendingError.exchange(GL_NO_ERROR, std::memory_order_relaxed);
  return own != GL_NO_ERROR ? own : YMESA(glGetError)();
}

// ---- vendor capabilities and state ----

bool* vendorCapability(GLenum cap) {
  VendorState& v = vendor();
  switch (cap) {
    case GL_ALPHA_TEST_TSVR:
      return &v.alphaTest;
    case GL_MULTISAMPLE:
      return &v.multisample;
    case GL_WRITEONLY_RENDERING_TSVR:
      return &v.writeOnly;
    default:
      return nullptr;
  }
}

std::atomic<bool> g_perfMonitorGlobalMode{false};

void own_glEnable(GLenum cap) {
  if (cap == GL_PERFMON_GLOBAL_MODE_TSVR) return setPerfMonitorGlobalMode(t_current, true);
  if (bool* b = vendorCapability(cap)) {
    *b = true;
  } else {
    YMESA(glEnable)(cap);
  }
}

void own_glDisable(GLenum cap) {
  if (cap == GL_PERFMON_GLOBAL_MODE_TSVR) return setPerfMonitorGlobalMode(t_current, false);
  if (bool* b = vendorCapability(cap)) {
    *b = false;
  } else {
    YMESA(glDisable)(cap);
  }
}

GLboolean own_glIsEnabled(GLenum cap) {
  if (cap == GL_PERFMON_GLOBAL_MODE_TSVR) return perfMonitorGlobalMode() ? GL_TRUE : GL_FALSE;
  if (bool* b = vendorCapability(cap)) return *b ? GL_TRUE : GL_FALSE;
  return YMESA(glIsEnabled)(cap);
}

int vendorCaps() {
  VendorState& v = vendor();
  if (v.vendorCaps < 0) {
    const char* extensions = reinterpret_cast<const char*>(YMESA(glGetString)(GL_EXTENSIONS));
    v.vendorCaps = (extensions && strstr(extensions, "GL_EXT_texture_filter_anisotropic")) ? GL_VENDOR_CAP_ANISOTROPY_TSVR : 0;
  }
  return v.vendorCaps;
}

// The value of a vendor state name, as an integer and as a float; false for any other name.
bool vendorState(GLenum pname, int64_t* asInt, double* asFloat, bool* isColor) {
  VendorState& v = vendor();
  *isColor = false;
  switch (pname) {
    case GL_ALPHA_TEST_TSVR:
    case GL_MULTISAMPLE:
    case GL_WRITEONLY_RENDERING_TSVR:
      *asInt = *vendorCapability(pname) ? 1 : 0;
      break;
    case GL_ALPHA_TEST_FUNC_TSVR:
      *asInt = v.alphaFunc;
      break;
    case GL_ALPHA_TEST_REF_TSVR:
      *asFloat = v.alphaRef;
      *isColor = true;
      *asInt = static_cast<int64_t>(llround(v.alphaRef * 2147483647.0));
      return true;
    case GL_TEXTURE_COMPRESSION_HINT:
      *asInt = v.compressionHint;
      break;
    case GL_VENDOR_CAPS_TSVR:
      *asInt = vendorCaps();
      break;
    case GL_NUM_EXTENSIONS:
      if (extensionCount(t_current) < 0) return false;  // GL ES 2: Mesa's error
      *asInt = extensionCount(t_current);
      break;
    default:
      return false;
  }
  *asFloat = static_cast<double>(*asInt);
  return true;
}

// Asked for another thread's context (the driver admitted it for that reason): the cache answers,
// or the call is refused.
void refuseForeign(Context* c, const char* name) {
  countRefused();
  journal(YSTANDIN_GL2_REFUSED, indexOf(name), name, c, reinterpret_cast<uintptr_t>(t_current));
  recordError(GL_INVALID_OPERATION);
}

void own_glGetBooleanv(GLenum pname, GLboolean* data) {
  if (Context* c = takeAnswerFor()) {
    std::vector<GLint> values;
    if (!cachedIntegers(c, pname, &values)) return refuseForeign(c, "glGetBooleanv");
    for (size_t k = 0; data && k < values.size(); ++k) data[k] = values[k] != 0 ? GL_TRUE : GL_FALSE;
    return;
  }
  int64_t i;
  double f;
  bool color;
  if (!vendorState(pname, &i, &f, &color)) return YMESA(glGetBooleanv)(pname, data);
  if (data) *data = (color ? f != 0.0 : i != 0) ? GL_TRUE : GL_FALSE;
}

void own_glGetIntegerv(GLenum pname, GLint* data) {
  if (Context* c = takeAnswerFor()) {
    std::vector<GLint> values;
    if (!cachedIntegers(c, pname, &values)) return refuseForeign(c, "glGetIntegerv");
    for (size_t k = 0; data && k < values.size(); ++k) data[k] = values[k];
    return;
  }
  int64_t i;
  double f;
  bool color;
  if (!vendorState(pname, &i, &f, &color)) return YMESA(glGetIntegerv)(pname, data);
  if (data) *data = static_cast<GLint>(i);
}

void own_glGetInteger64v(GLenum pname, GLint64* data) {
  int64_t i;
  double f;
  bool color;
  if (!vendorState(pname, &i, &f, &color)) return YMESA(glGetInteger64v)(pname, data);
  if (data) *data = i;
}

void own_glGetFloatv(GLenum pname, GLfloat* data) {
  if (Context* c = takeAnswerFor()) {
    std::vector<GLfloat> values;
    if (!cachedFloats(c, pname, &values)) return refuseForeign(c, "glGetFloatv");
    for (size_t k = 0; data && k < values.size(); ++k) data[k] = values[k];
    return;
  }
  int64_t i;
  double f;
  bool color;
  if (!vendorState(pname, &i, &f, &color)) return YMESA(glGetFloatv)(pname, data);
  if (data) *data = static_cast<GLfloat>(f);
}

void own_glHint(GLenum target, GLenum mode) {
  if (target != GL_TEXTURE_COMPRESSION_HINT) return YMESA(glHint)(target, mode);
  if (mode != GL_FASTEST && mode != GL_NICEST && mode != GL_DONT_CARE) return recordError(GL_INVALID_ENUM);
  vendor().compressionHint = mode;
}

void own_glAlphaFuncTSVR(GLenum func, GLclampf ref) {
  if (func < GL_NEVER || func > GL_ALWAYS) return recordError(GL_INVALID_ENUM);
  VendorState& v = vendor();
  v.alphaFunc = func;
  v.alphaRef = ref < 0.0f ? 0.0f : ref > 1.0f ? 1.0f : ref;
  note("glAlphaFuncTSVR", func, bits(ref));
}

// ---- driver controls: 0 to 3 exist; enabling one is recorded ----

void own_glGetDriverControlsTSVR(GLint* num, GLsizei size, GLuint* driverControls) {
  if (num) *num = kDriverControls;
  if (driverControls) {
    for (GLsizei i = 0; i < size && i < static_cast<GLsizei>(kDriverControls); ++i) driverControls[i] = i;
  }
}

void own_glGetDriverControlStringTSVR(GLuint driverControl, GLsizei bufSize, GLsizei* length, GLchar* driverControlString) {
  if (driverControl >= kDriverControls) return recordError(GL_INVALID_VALUE);
  char text[32];
  int n = snprintf(text, sizeof text, "driver control %u", driverControl);
  GLsizei copied = 0;
  if (driverControlString && bufSize > 0) {
    copied = n < bufSize ? n : bufSize - 1;
    memcpy(driverControlString, text, copied);
    driverControlString[copied] = 0;
  }
  if (length) *length = copied;
}

void setDriverControl(const char* name, GLuint driverControl, bool on) {
  if (driverControl >= kDriverControls) return recordError(GL_INVALID_VALUE);
  uint32_t& controls = vendor().driverControls;
  controls = on ? (controls | (1u << driverControl)) : (controls & ~(1u << driverControl));
  note(name, driverControl, on ? 1 : 0, controls);
}

void own_glEnableDriverControlTSVR(GLuint driverControl) {
  setDriverControl("glEnableDriverControlTSVR", driverControl, true);
}

void own_glDisableDriverControlTSVR(GLuint driverControl) {
  setDriverControl("glDisableDriverControlTSVR", driverControl, false);
}

// ---- the vendor's object queries ----

void own_glExtGetBinningConfigParamivTSVR(GLenum pname, GLint* params) {
  if (params) *params = 0;
  note("glExtGetBinningConfigParamivTSVR", pname);
}

void own_glExtTexObjectStateOverrideiTSVR(GLenum target, GLenum pname, GLint param) {
  note("glExtTexObjectStateOverrideiTSVR", target, pname, static_cast<uint32_t>(param));
}

// ---- recorded vendor calls with no effect on the image ----

void own_glStartTilingTSVR(GLuint x, GLuint y, GLuint width, GLuint height, GLbitfield preserveMask) {
  note("glStartTilingTSVR", (uint64_t(x) << 32) | y, (uint64_t(width) << 32) | height, preserveMask);
}

void own_glEndTilingTSVR(GLbitfield preserveMask) { note("glEndTilingTSVR", preserveMask); }

void own_glClipPlanefTSVR(GLenum p, const GLfloat* equation) {
  note("glClipPlanefTSVR", p, equation ? bits(equation[0]) : 0);
}

void own_glBlitOverlapTSVR(GLint dest_x, GLint dest_y, GLint src_x, GLint src_y, GLint src_width, GLint src_height) {
  note("glBlitOverlapTSVR", (uint64_t(uint32_t(dest_x)) << 32) | uint32_t(dest_y),
       (uint64_t(uint32_t(src_x)) << 32) | uint32_t(src_y),
       (uint64_t(uint32_t(src_width)) << 32) | uint32_t(src_height));
}

// Fixed-point state is GL ES 1's: GL ES 2/3 has none, so every value answers zero, as many
// values as the name has.
void own_glGetFixedvAMD(GLenum pname, GLfixed* params) {
  int count = 1;
  switch (pname) {
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
    case GL_COLOR_CLEAR_VALUE:
    case GL_COLOR_WRITEMASK:
    case GL_BLEND_COLOR:
      count = 4;
      break;
    case GL_DEPTH_RANGE:
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_ALIASED_LINE_WIDTH_RANGE:
    case GL_MAX_VIEWPORT_DIMS:
      count = 2;
      break;
    default:
      break;
  }
  for (int i = 0; params && i < count; ++i) params[i] = 0;
  note("glGetFixedvAMD", pname);
}

void own_glLogicOpAMD(GLenum op) { note("glLogicOpAMD", op); }

void own_glFogfvAMD(GLenum pname, const GLfloat* params) {
  (void)params;
  note("glFogfvAMD", pname);
}

// ---- vendor names of calls Mesa has under another name ----

void own_glDrawArraysInstancedXXX(GLenum mode, GLint first, GLsizei count, GLsizei primcount) {
  YMESA(glDrawArraysInstanced)(mode, first, count, primcount);
}

void own_glDrawElementsInstancedXXX(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei primcount) {
  YMESA(glDrawElementsInstanced)(mode, count, type, indices, primcount);
}

void own_glFramebufferTexture2DExternalTSVR(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                            GLint level) {
  YMESA(glFramebufferTexture2D)(target, attachment, textarget, texture, level);
}

void own_glFramebufferRenderbufferExternalTSVR(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                               GLuint renderbuffer) {
  YMESA(glFramebufferRenderbuffer)(target, attachment, renderbuffertarget, renderbuffer);
}

// ---- extension calls Mesa's GL ES lacks ----

// ANGLE's and EXT's multisample storage and blit are the GL ES 3.0 calls.
void own_glBlitFramebufferANGLE(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1,
                                GLint dstY1, GLbitfield mask, GLenum filter) {
  YMESA(glBlitFramebuffer)(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}

void own_glRenderbufferStorageMultisampleANGLE(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                                               GLsizei height) {
  YMESA(glRenderbufferStorageMultisample)(target, samples, internalformat, width, height);
}

void own_glRenderbufferStorageMultisampleEXT(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                                             GLsizei height) {
  YMESA(glRenderbufferStorageMultisample)(target, samples, internalformat, width, height);
}

// Debug markers have no effect on GL state (Mesa's GL ES would crash on them).
void own_glInsertEventMarkerEXT(GLsizei length, const GLchar* marker) { (void)length, (void)marker; }
void own_glPushGroupMarkerEXT(GLsizei length, const GLchar* marker) { (void)length, (void)marker; }
void own_glPopGroupMarkerEXT() {}


// ---- installation ----

struct Own {
  int index;
  YFn fn;
};
// The cast through the row's own signature type makes a wrong signature a compile error.
#define YOWN(name) {YIDX_##name, reinterpret_cast<YFn>(static_cast<YSIG_##name>(&own_##name))}
// Built on first use: the driver installs its calls from a constructor that may run before
// this file's static initialisers.
const std::vector<Own>& ownCalls() {
  static const std::vector<Own> calls = {
    YOWN(glGetError),
    YOWN(glEnable),
    YOWN(glDisable),
    YOWN(glIsEnabled),
    YOWN(glGetBooleanv),
    YOWN(glGetIntegerv),
    YOWN(glGetInteger64v),
    YOWN(glGetFloatv),
    YOWN(glHint),
    YOWN(glGetFixedvAMD),
    YOWN(glLogicOpAMD),
    YOWN(glFogfvAMD),
    YOWN(glDrawArraysInstancedXXX),
    YOWN(glDrawElementsInstancedXXX),
    YOWN(glBlitOverlapTSVR),
    YOWN(glExtGetBinningConfigParamivTSVR),
    YOWN(glClipPlanefTSVR),
    YOWN(glBlitFramebufferANGLE),
    YOWN(glRenderbufferStorageMultisampleANGLE),
    YOWN(glInsertEventMarkerEXT),
    YOWN(glPushGroupMarkerEXT),
    YOWN(glPopGroupMarkerEXT),
    YOWN(glRenderbufferStorageMultisampleEXT),
    YOWN(glAlphaFuncTSVR),
    YOWN(glGetDriverControlsTSVR),
    YOWN(glGetDriverControlStringTSVR),
    YOWN(glEnableDriverControlTSVR),
    YOWN(glDisableDriverControlTSVR),
    YOWN(glExtTexObjectStateOverrideiTSVR),
    YOWN(glStartTilingTSVR),
    YOWN(glEndTilingTSVR),
    YOWN(glFramebufferTexture2DExternalTSVR),
    YOWN(glFramebufferRenderbufferExternalTSVR),
  };
  return calls;
}

}  // namespace

void setPerfMonitorGlobalMode(void* ctx, bool on) {
  g_perfMonitorGlobalMode.store(on, std::memory_order_relaxed);
  journal(YSTANDIN_GL2_VENDOR, -1, on ? "glEnable" : "glDisable", ctx, GL_PERFMON_GLOBAL_MODE_TSVR);
}

bool perfMonitorGlobalMode() { return g_perfMonitorGlobalMode.load(std::memory_order_relaxed); }

void installOwnImplementations() {
  for (const Own& own : ownCalls()) g_impl[own.index] = own.fn;
  installNameTracking();
  installObjectQueries();
  installExtensionCalls();
  noteUnsupportedRows();
  installPerfMonitors();  // last: it wraps what the others installed
}

}  // namespace ystandin

using namespace ystandin;

// ---- entry points the tools library's core looks up beside the table ----

extern "C" {

// Reads the surface of the context (the default framebuffer) whatever framebuffer and pixel-pack
// state the program has set, and leaves that state as it was. The arguments after format and
// type other than the buffer are the vendor's and are not used.
YSTANDIN_EXPORT void glReadPixelsInternal(void* ctx, int x, int y, int width, int height, unsigned int format,
                                          unsigned int type, unsigned int unused7, void* pixels, unsigned int unused9,
                                          unsigned int unused10, unsigned int unused11) {
  (void)unused7, (void)unused9, (void)unused10, (void)unused11;
  if (ctx != static_cast<void*>(t_current) || ctx == nullptr) {
    countRefused();
    journal(YSTANDIN_GL2_REFUSED, -1, "glReadPixelsInternal", ctx, reinterpret_cast<uintptr_t>(t_current));
    recordError(GL_INVALID_OPERATION);
    return;
  }
  journal(YSTANDIN_GL2_VENDOR, -1, "glReadPixelsInternal", ctx, (uint64_t(uint32_t(x)) << 32) | uint32_t(y),
          (uint64_t(uint32_t(width)) << 32) | uint32_t(height), format, type);
  if (!pixels) return;
  GLint readFramebuffer = 0;
  YMESA(glGetIntegerv)(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const PackState pack;
  keepProgramError();
  YMESA(glBindFramebuffer)(GL_READ_FRAMEBUFFER, 0);
  PackState::tight();
  // The formats and types Mesa does not read from the surface are read wider and converted;
  // what cannot be read at all is zeros.
  if (!readRegionTight(x, y, width, height, format, type, static_cast<uint8_t*>(pixels)) && !pixelBytes(format, type))
    YMESA(glReadPixels)(x, y, width, height, format, type, pixels);
  pack.restore();
  YMESA(glBindFramebuffer)(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  dropOwnErrors();
}

}  // extern "C"

// What the tools library's core looks up must have the types it calls them with.
#define Y_GL2DRV(slot, required, ret, name, params) \
  static_assert(std::is_same<decltype(&name), ret(*) params>::value, #name " differs from the core's driver interface");
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV

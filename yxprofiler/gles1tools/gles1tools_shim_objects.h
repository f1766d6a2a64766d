// The object reports of the texture, buffer, renderbuffer and framebuffer shims: after the driver
// call the object the call changed (a texture found from its target's binding, the buffer,
// renderbuffer or framebuffer bound to the target), before it the deletes of the names a call
// deletes, and after a generation call's token one state report per new name. Each report is made
// only while capturing and under its option, to the channels of the flags the shim read at entry.
//
// Included by the shims' file before its rows: the hooks here are those of the object rows' slots.
#ifndef GLES1TOOLS_SHIM_OBJECTS_H
#define GLES1TOOLS_SHIM_OBJECTS_H

#include "gles1tools_shim.h"

using YGLLogOption = uint8_t _YGLToolsLogOptions::*;
using YGLObjectReport = void (*)(uint32_t flags, _YGLToolsState* instance, uint32_t name, uint32_t target);
using YGLDeleteReport = void (*)(uint32_t flags, _YGLToolsState* instance, uint32_t name);

inline bool yglReporting(const YGLCall& call, YGLLogOption option) { return call.flags != 0 && call.option(option); }

// The texture a call on target changed: the one bound to the 2D or cube-map target (any of the
// six faces included); 0 for any other target.
inline GLuint yglTextureOfTarget(GLenum target) {
  GLenum binding = 0;
  if (target == GL_TEXTURE_2D) binding = GL_TEXTURE_BINDING_2D;
  if (target == GL_TEXTURE_CUBE_MAP_OES ||
      (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES))
    binding = GL_TEXTURE_BINDING_CUBE_MAP_OES;
  if (binding == 0) return 0;
  GLint v[4] = {0, 0, 0, 0};
  YGLDriver::current().glGetIntegerv(binding, v);
  return static_cast<GLuint>(v[0]);
}

// Texture uploads (state, then the level's data) and parameter calls (state).
template <bool Data>
struct YGLTextureHooks : YGLShimHooks {
  template <typename L, typename... A>
  void after(const YGLCall& call, GLenum& target, L& level, A&...) {
    const bool state = yglReporting(call, &_YGLToolsLogOptions::textureState);
    const bool data = Data && yglReporting(call, &_YGLToolsLogOptions::textureData);
    if (!state && !data) return;
    const GLuint texture = yglTextureOfTarget(target);
    if (state) yglToolsDrvReportTexObjectState(call.flags, call.instance, texture, target);
    if (data) yglToolsDrvReportTexObjectData(call.flags, call.instance, texture, target, static_cast<uint32_t>(level));
  }
};

// The object bound to the call's target: its state, then (buffers) its data.
template <YGLLogOption Option, YGLObjectReport Report, YGLLogOption DataOption = nullptr, YGLObjectReport DataReport = nullptr>
struct YGLBoundObjectHooks : YGLShimHooks {
  template <typename... A>
  void after(const YGLCall& call, GLenum& target, A&...) {
    if (yglReporting(call, Option)) Report(call.flags, call.instance, 0, target);
    if constexpr (DataOption != nullptr) {
      if (yglReporting(call, DataOption)) DataReport(call.flags, call.instance, 0, target);
    }
  }
};

// The deletes of the n names, after the token and before the driver call, as many as the token's
// block could hold.
template <YGLLogOption Option, YGLDeleteReport Report>
struct YGLDeleteHooks : YGLShimHooks {
  bool before(const YGLCall& call, GLsizei& n, const GLuint*& names) {
    if (!names || !yglReporting(call, Option)) return true;
    const uint32_t count = yglBlockBytes(n, 4) / 4;
    for (uint32_t i = 0; i < count; ++i) Report(call.flags, call.instance, names[i]);
    return true;
  }
};

// One state report per name the driver generated, after the token.
template <YGLLogOption Option, YGLObjectReport Report, GLenum Target>
struct YGLGenHooks : YGLShimHooks {
  void after(const YGLCall& call, GLsizei& n, GLuint*& names) {
    if (!names || !yglReporting(call, Option)) return;
    const uint32_t count = yglBlockBytes(n, 4) / 4;
    for (uint32_t i = 0; i < count; ++i) Report(call.flags, call.instance, names[i], Target);
  }
};

using YGLO = _YGLToolsLogOptions;
// ---- the shims and what they report ----
#define YGL_OBJECT_SHIMS(X)                                                                                    \
  X(glTexImage2D, YGLTextureHooks<true>)                                                                      \
  X(glTexSubImage2D, YGLTextureHooks<true>)                                                                   \
  X(glCompressedTexImage2D, YGLTextureHooks<true>)                                                            \
  X(glCompressedTexSubImage2D, YGLTextureHooks<true>)                                                         \
  X(glCopyTexImage2D, YGLTextureHooks<true>)                                                                  \
  X(glCopyTexSubImage2D, YGLTextureHooks<true>)                                                               \
  X(glTexParameteri, YGLTextureHooks<false>)                                                                  \
  X(glTexParameteriv, YGLTextureHooks<false>)                                                                 \
  X(glTexParameterxv, YGLTextureHooks<false>)                                                                 \
  X(glDeleteTextures, YGLDeleteHooks<&YGLO::textureState, yglToolsDrvReportTexObjectDelete>)                  \
  X(glDeleteBuffers, YGLDeleteHooks<&YGLO::bufferState, yglToolsDrvReportBufferObjectDelete>)                 \
  X(glDeleteRenderbuffersOES, YGLDeleteHooks<&YGLO::renderbufferState, yglToolsDrvReportRenderbufferObjectDelete>) \
  X(glDeleteFramebuffersOES, YGLDeleteHooks<&YGLO::framebufferState, yglToolsDrvReportFramebufferObjectDelete>) \
  X(glGenBuffers, YGLGenHooks<&YGLO::bufferState, yglToolsDrvReportBufferObjectState, 0>)                     \
  X(glGenRenderbuffersOES,                                                                                    \
    YGLGenHooks<&YGLO::renderbufferState, yglToolsDrvReportRenderbufferObjectState, GL_RENDERBUFFER_OES>)     \
  X(glGenFramebuffersOES,                                                                                     \
    YGLGenHooks<&YGLO::framebufferState, yglToolsDrvReportFramebufferObjectState, GL_FRAMEBUFFER_OES>)        \
  X(glBufferData, YGLBoundObjectHooks<&YGLO::bufferState, yglToolsDrvReportBufferObjectState, &YGLO::bufferData, \
                                      yglToolsDrvReportBufferObjectData>)                                     \
  X(glBufferSubData, YGLBoundObjectHooks<&YGLO::bufferState, yglToolsDrvReportBufferObjectState,             \
                                         &YGLO::bufferData, yglToolsDrvReportBufferObjectData>)               \
  X(glRenderbufferStorageOES, YGLBoundObjectHooks<&YGLO::renderbufferState, yglToolsDrvReportRenderbufferObjectState>) \
  X(glFramebufferTexture2DOES, YGLBoundObjectHooks<&YGLO::framebufferState, yglToolsDrvReportFramebufferObjectState>) \
  X(glFramebufferRenderbufferOES,                                                                             \
    YGLBoundObjectHooks<&YGLO::framebufferState, yglToolsDrvReportFramebufferObjectState>)

#define YGL_OBJECT_SHIM_HOOKS(name, ...) \
  template <>                            \
  struct YGLHooks<YGL_SLOT_##name> : __VA_ARGS__ {};
YGL_OBJECT_SHIMS(YGL_OBJECT_SHIM_HOOKS)
#undef YGL_OBJECT_SHIM_HOOKS

#endif

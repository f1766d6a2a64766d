// The one body of every GL ES 1 shim, made from the rows of gl1.def, the API token ids, the
// records and variable blocks the rows name, and the hooks through which a row states what is
// special about it.
//
// A recording shim, in this order:
//   1. the calling thread's instance (yglToolsGetInstancePtr(0)); without one, the driver's call
//      and nothing else;
//   2. the log flags, read once: every token of the call goes to those channels, none with 0;
//   3. for the draw and upload rows, with flags and the context with draws option: context();
//   4. with flags and the API log option: data() (the draws' own data tokens), then the API token,
//      its header, record and block in one hold of the log lock;
//   5. the generation rows call the driver before 1, so that their token carries the names the
//      driver returned;
//   6. before(): false holds the call back (the token is written all the same);
//   7. the driver's call through drive(), then after().
// The record always holds the application's arguments. Nothing here allocates, and a call that is
// not captured takes no lock.
#ifndef GLES1TOOLS_SHIM_H
#define GLES1TOOLS_SHIM_H

#include <stdint.h>
#include <string.h>

#include <array>
#include <type_traits>

#include "gles1tools_state.h"
#include "y3dtools_atomic.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"

// ---- API token ids: 0x030500NN, NN the number column of gl1.def ----
enum : uint32_t { YGL_API_TOKEN_BASE = 0x03050000u };
enum YGLAPIToken : uint32_t {
#define YGL_API_TOKEN_ROW(name, number) YGL_API_##name = YGL_API_TOKEN_BASE | (number),
#define YGL_API_TOKEN_RECORD(name, number) YGL_API_TOKEN_ROW(name, number)
#define YGL_API_TOKEN_FORWARD(name, number)
#define YGL_API_TOKEN_NONE(name, number)
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, ...) YGL_API_TOKEN_##kind(name, number)
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
#undef YGL_API_TOKEN_ROW
#undef YGL_API_TOKEN_RECORD
#undef YGL_API_TOKEN_FORWARD
#undef YGL_API_TOKEN_NONE
};

// The data tokens of the draws (category 0x0304): the client arrays a draw reads and the indices
// of glDrawElements, each {index, byte count} and the bytes, zero padded to 4.
enum YGLDataToken : uint32_t {
  YGL_DATA_VERTEX_ARRAY = 0x03040002u,
  YGL_DATA_NORMAL_ARRAY = 0x03040003u,
  YGL_DATA_COLOR_ARRAY = 0x03040004u,
  YGL_DATA_TEXCOORD_ARRAY = 0x03040005u,  // index: the texture unit
  YGL_DATA_POINT_SIZE_ARRAY = 0x03040006u,
  YGL_DATA_MATRIX_INDEX_ARRAY = 0x03040007u,
  YGL_DATA_WEIGHT_ARRAY = 0x03040008u,
  YGL_DATA_INDICES = 0x03040009u,
};

// ---- the call's gate ----

struct YGLCall {
  _YGLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
  uint32_t flags = 0;
  uint32_t instanceWord = 0;

  // The calling thread's instance and the log flags; false when the thread has no instance.
  bool begin() {
    instance = yglToolsGetInstancePtr(0);
    if (__builtin_expect(!instance, 0)) return false;
    core = instance->core;
    instanceWord = instance->instanceId;
    flags = y3dToolsGetLogFlags(core);
    return true;
  }
  // One applied logging option (read without a lock: it changes only at frame boundaries).
  bool option(uint8_t _YGLToolsLogOptions::*field) const {
    return y3dLoad(instance->appliedLogOptions.*field) != 0;
  }
  bool overridden(uint8_t _YGLToolsOverrides::*field) const {
    return y3dLoad(instance->appliedOverrides.*field) != 0;
  }
  // Log flags non-zero and the API log option on.
  bool apiLog() const { return flags != 0 && option(&_YGLToolsLogOptions::apiLog); }
};

// ---- records ----

// The values of the pname-dependent copies: how many a call reads from its pointer. A pname the
// rule does not know reads one value.
inline uint32_t yglFogValues(uint32_t pname) { return pname == GL_FOG_COLOR ? 4 : 1; }
inline uint32_t yglLightModelValues(uint32_t pname) { return pname == GL_LIGHT_MODEL_AMBIENT ? 4 : 1; }
inline uint32_t yglLightValues(uint32_t pname) {
  if (pname >= GL_AMBIENT && pname <= GL_POSITION) return 4;
  return pname == GL_SPOT_DIRECTION ? 3 : 1;
}
inline uint32_t yglMaterialValues(uint32_t pname) {
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
      return 4;
    default:
      return 1;  // GL_SHININESS, and a pname GL does not know
  }
}
inline uint32_t yglTexEnvValues(uint32_t pname) { return pname == GL_TEXTURE_ENV_COLOR ? 4 : 1; }
inline uint32_t yglTexParameterValues(uint32_t pname) { return pname == GL_TEXTURE_CROP_RECT_OES ? 4 : 1; }
inline uint32_t yglPointParameterValues(uint32_t pname) { return pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1; }

// What follows the words of a record: nothing, copied values, or a client pointer.
struct YGLNoTail {
  static constexpr size_t words(size_t) { return 0; }
  void fill(uint32_t*, size_t) const {}
};
template <size_t Room, typename T>
struct YGLCopyTail {
  const T* values;
  uint32_t count;
  static constexpr size_t words(size_t) { return Room; }
  // Read from the application's memory before the driver call; a null pointer copies nothing.
  void fill(uint32_t* w, size_t n) const {
    if (!values) return;
    const uint32_t c = count < Room ? count : static_cast<uint32_t>(Room);
    for (uint32_t i = 0; i < c; ++i) w[n + i] = y3dWord(values[i]);
  }
};
template <size_t Room, typename T>
inline YGLCopyTail<Room, T> yglCopyTail(const T* values, uint32_t count) {
  return YGLCopyTail<Room, T>{values, count};
}
struct YGLClientTail {
  const void* pointer;
  static constexpr size_t words(size_t n) { return (n & 1) + 2; }
  void fill(uint32_t* w, size_t n) const {
    const uint64_t p = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    memcpy(w + n + (n & 1), &p, sizeof p);
  }
};

// A record of N words and its tail, zeroed, on the stack.
template <size_t N, typename Tail>
struct YGLRecord {
  static constexpr size_t kWords = N + Tail::words(N);
  alignas(8) uint32_t w[kWords ? kWords : 1] = {};
  Y3DToolsPiece piece() const { return y3dPiece(kWords ? w : nullptr, static_cast<uint32_t>(4 * kWords)); }
};
template <typename Tail>
struct YGLRecordOf {
  Tail tail;
  template <typename... W>
  YGLRecord<sizeof...(W), Tail> operator()(W... words) const {
    YGLRecord<sizeof...(W), Tail> r;
    if constexpr (sizeof...(W) > 0) {
      const uint32_t list[] = {y3dWord(words)...};
      memcpy(r.w, list, sizeof list);
    }
    tail.fill(r.w, sizeof...(W));
    return r;
  }
};
template <typename Tail>
inline YGLRecordOf<Tail> yglRecordOf(Tail tail) {
  return YGLRecordOf<Tail>{tail};
}

// The one record of bytes: one byte per argument.
template <typename... B>
struct YGLByteRecord {
  uint8_t b[sizeof...(B)];
  Y3DToolsPiece piece() const { return y3dPiece(b, sizeof b); }
};
template <typename... B>
inline YGLByteRecord<B...> yglByteRecord(B... bytes) {
  return YGLByteRecord<B...>{{static_cast<uint8_t>(bytes)...}};
}

// ---- variable blocks ----

// A block larger than this is left out, as is one that a payload's 32-bit size cannot count.
constexpr uint64_t kYGLBlockCap = 1ull << 30;

// The bytes of a block of count elements of elementBytes each, in 64 bits; 0 when count <= 0 or
// the block passes the cap (it is then left out).
inline uint32_t yglBlockBytes(int64_t count, uint64_t elementBytes) {
  if (count <= 0 || elementBytes == 0) return 0;
  const uint64_t n = static_cast<uint64_t>(count);
  if (n > kYGLBlockCap / elementBytes) return 0;
  return static_cast<uint32_t>(n * elementBytes);
}

// A token of the record and the pieces of its block (pieces without bytes count for nothing).
template <typename R, typename... P>
inline void yglWriteToken(const YGLCall& call, uint32_t id, const R& record, const P&... pieces) {
  y3dToolsLogPieces(call.core, call.flags, id, call.instanceWord, record.piece(), pieces...);
}

struct YGLNoBlock {
  static constexpr bool kAfterDriver = false;
  template <typename R>
  void write(const YGLCall& call, uint32_t id, const R& record) const {
    yglWriteToken(call, id, record);
  }
};

// Object names: those a generation call got from the driver (the token after the driver call) or
// those a deletion call gives.
template <bool Generated>
struct YGLNamesBlock {
  static constexpr bool kAfterDriver = Generated;
  GLsizei n;
  const GLuint* names;
  template <typename R>
  void write(const YGLCall& call, uint32_t id, const R& record) const {
    yglWriteToken(call, id, record, y3dPiece(names, names ? yglBlockBytes(n, 4) : 0u));
  }
};

// Bytes straight from the application: compressed texels and buffer data, under their option,
// padded to 4 or not.
template <uint8_t _YGLToolsLogOptions::*Option, bool Padded>
struct YGLBytesBlock {
  static constexpr bool kAfterDriver = false;
  int64_t count;
  const void* data;
  template <typename R>
  void write(const YGLCall& call, uint32_t id, const R& record) const {
    const uint32_t bytes = data && call.option(Option) ? yglBlockBytes(count, 1) : 0u;
    const Y3DToolsPiece piece = Padded ? y3dPadded(bytes ? data : nullptr, bytes) : y3dPiece(bytes ? data : nullptr, bytes);
    yglWriteToken(call, id, record, piece);
  }
};

// Bytes per pixel of a GL ES 1 texel format and type; 0 for a pair GL ES 1 does not upload.
uint32_t yglTexelBytesPerPixel(uint32_t format, uint32_t type);

// The texels of glTexImage2D and glTexSubImage2D: width x height pixels. The record's byte count
// is that many bytes (0 for null pixels, or a block past the cap); the block, under the texture
// pixels option, holds the rows tightly, each read at the program's unpack alignment.
struct YGLTexelBlock {
  static constexpr bool kAfterDriver = false;
  GLsizei width;
  GLsizei height;
  GLenum format;
  GLenum type;
  const void* pixels;

  uint32_t rowBytes() const { return yglBlockBytes(width, yglTexelBytesPerPixel(format, type)); }
  uint32_t countWord() const {
    const uint32_t row = rowBytes();
    return pixels && row ? yglBlockBytes(height, row) : 0u;
  }
  template <typename R>
  void write(const YGLCall& call, uint32_t id, const R& record) const {
    const uint32_t bytes = call.option(&_YGLToolsLogOptions::texturePixels) ? countWord() : 0u;
    if (!bytes) return yglWriteToken(call, id, record);
    writeRows(call, id, record.piece(), bytes);
  }
  // The rows at the unpack alignment's stride, gathered into one token under the log lock.
  void writeRows(const YGLCall& call, uint32_t id, const Y3DToolsPiece& record, uint32_t bytes) const;
};

// ---- hooks ----

// What a row does when it has nothing special. A row's hooks derive from this and hide what
// they change.
struct YGLShimHooks {
  // The whole context before a draw or an upload (context with draws option, flags non-zero).
  void context(const YGLCall& call) { yglToolsWriteGLContext(call.flags, call.instance); }
  // The draw's own data tokens, before its API token (API log option, flags non-zero).
  template <typename... A>
  void data(const YGLCall&, A&...) {}
  // After the token; false holds the driver call back. May change what the driver gets.
  template <typename... A>
  bool before(const YGLCall&, A&...) {
    return true;
  }
  template <typename F>
  auto drive(const YGLCall&, F& driver) {
    return driver();
  }
  // After the driver call (reports of the objects the call changed).
  template <typename... A>
  void after(const YGLCall&, A&...) {}
};

// The hooks of a driver slot (-1 for the call outside the table).
template <int Slot>
struct YGLHooks : YGLShimHooks {};

// ---- the body ----

template <typename R>
struct YGLAnswer {
  R value{};
  template <typename F>
  void take(F&& f) {
    value = f();
  }
  R get() const { return value; }
};
template <>
struct YGLAnswer<void> {
  template <typename F>
  void take(F&& f) {
    f();
  }
  void get() const {}
};

template <int Slot, bool AfterDriver, bool Context, typename Driver, typename Record, typename... A>
inline auto yglShim(Driver& driver, Record& record, A&... args) -> decltype(driver()) {
  YGLHooks<Slot> hooks;
  YGLAnswer<decltype(driver())> answer;
  if constexpr (AfterDriver) {
    answer.take([&] { return driver(); });
    YGLCall call;
    if (!call.begin()) return answer.get();
    if (call.apiLog()) record(call);
    hooks.after(call, args...);
    return answer.get();
  } else {
    YGLCall call;
    if (!call.begin()) return driver();
    if constexpr (Context) {
      if (call.flags && call.option(&_YGLToolsLogOptions::contextWithDraws)) hooks.context(call);
    }
    if (call.apiLog()) {
      hooks.data(call, args...);
      record(call);
    }
    if (hooks.before(call, args...)) {
      answer.take([&] { return hooks.drive(call, driver); });
      hooks.after(call, args...);
    }
    return answer.get();
  }
}

#endif

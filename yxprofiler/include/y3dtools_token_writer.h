// Writing YSTREAM tokens, for the core and every module: the one conversion of a value to a record
// word, the instance word of each module's tokens, the record of sized words, and the pieces of a
// token for y3dToolsLogToken (y3dtools.h), which writes the header, the pieces and their zero
// padding under one hold of the log lock.
#ifndef Y3DTOOLS_TOKEN_WRITER_H
#define Y3DTOOLS_TOKEN_WRITER_H

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <type_traits>

#include "y3dtools.h"

// A value as a record word: integers, enums and booleans as their low 32 bits (narrower unsigned
// types zero-extended), floats by their IEEE-754 bits, pointers and handles by their low 32 bits,
// nullptr as 0.
template <typename T>
inline uint32_t y3dWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_same_v<T, float>) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
  } else {
    return static_cast<uint32_t>(static_cast<uint64_t>(value));
  }
}

// The instance word of the core's own tokens: the low 32 bits of the state pointer. Every module
// defines y3dInstanceWord for its instance next to the instance's structure.
inline uint32_t y3dInstanceWord(const _Y3DToolsState* state) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state));
}

// A record of 32-bit words that begins with its own size in bytes: {4 x (1 + n), words...}.
template <typename... T>
inline std::array<uint32_t, 1 + sizeof...(T)> y3dSizedRecord(T... values) {
  return {{static_cast<uint32_t>(4 * (1 + sizeof...(T))), y3dWord(values)...}};
}

// Bytes rounded up to a multiple of 4.
inline uint32_t y3dPad4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

inline Y3DToolsPiece y3dPiece(const void* bytes, uint32_t size) { return Y3DToolsPiece{bytes, size, 0}; }
inline Y3DToolsPiece y3dPadded(const void* bytes, uint32_t size) { return Y3DToolsPiece{bytes, size, 1}; }
// A whole record or array as one piece.
template <typename R>
inline Y3DToolsPiece y3dPiece(const R& record) {
  static_assert(!std::is_pointer_v<R>, "a pointer's piece needs its byte count");
  return Y3DToolsPiece{&record, static_cast<uint32_t>(sizeof(record)), 0};
}
// A string: its characters, its NUL and zero bytes up to a multiple of 4; a null string, no piece.
inline Y3DToolsPiece y3dStringPiece(const char* text) {
  return text ? Y3DToolsPiece{text, static_cast<uint32_t>(strlen(text)) + 1, 1} : Y3DToolsPiece{nullptr, 0, 1};
}

// A token of the given pieces, or of none (the header alone):
//   y3dToolsLogPieces(state, flags, id, instance, y3dPiece(record), y3dPadded(bytes, n)).
template <typename... P>
inline uint32_t y3dToolsLogPieces(_Y3DToolsState* state, uint32_t flags, uint32_t id, uint32_t instance,
                                  const P&... pieces) {
  if constexpr (sizeof...(P) == 0) {
    return y3dToolsLogToken(state, flags, id, instance, nullptr, 0);
  } else {
    const Y3DToolsPiece list[] = {pieces...};
    return y3dToolsLogToken(state, flags, id, instance, list, static_cast<uint32_t>(sizeof...(P)));
  }
}

#endif

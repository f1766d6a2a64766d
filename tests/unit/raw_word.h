// The raw value of a GL argument or result as a 64-bit word, as the spy driver tables keep them:
// integers by value (signed ones sign-extended), floats by their bits as a float, pointers whole.
#ifndef Y3D_RAW_WORD_H
#define Y3D_RAW_WORD_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace y3dtest {

template <typename V>
uint64_t rawWord(V v) {
  if constexpr (std::is_pointer_v<V>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v));
  } else if constexpr (std::is_floating_point_v<V>) {
    float f = static_cast<float>(v);
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
  } else {
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  }
}

}  // namespace y3dtest

#endif

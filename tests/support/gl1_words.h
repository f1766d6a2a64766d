// Test support for the GL ES 1 layer: request tokens as the profiler sends them, and the words of
// a record as a report carries them.
#ifndef Y3D_GL1_WORDS_H
#define Y3D_GL1_WORDS_H

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <vector>

namespace gl1test {

// One token {id, 4 x words, instance} followed by its words.
inline std::vector<uint8_t> token(uint32_t id, std::vector<uint32_t> words, uint32_t instance) {
  std::vector<uint8_t> out(12 + 4 * words.size());
  const uint32_t header[3] = {id, static_cast<uint32_t>(4 * words.size()), instance};
  memcpy(out.data(), header, 12);
  if (!words.empty()) memcpy(out.data() + 12, words.data(), 4 * words.size());
  return out;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Word i of a record (0 past its end), and the same word as a float.
inline uint32_t wordOf(const std::vector<uint8_t>& record, size_t i) {
  uint32_t v = 0;
  if (4 * i + 4 <= record.size()) memcpy(&v, record.data() + 4 * i, 4);
  return v;
}
inline float floatOf(const std::vector<uint8_t>& record, size_t i) {
  const uint32_t v = wordOf(record, i);
  float f;
  memcpy(&f, &v, 4);
  return f;
}

}  // namespace gl1test

#endif

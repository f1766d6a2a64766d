// GL enum names: a constant table searched by halving; a value outside it prints as a placeholder
// in per-thread storage.
#include <stdio.h>

#include <algorithm>
#include <iterator>

#include "../playback_contexts.h"

namespace {

struct EnumName {
  uint32_t value;
  const char* name;
};

constexpr EnumName kEnumNames[] = {
#define Y_GL2_ENUM(value, name) {value, name},
#include "gl2_enum_names.inc"
#undef Y_GL2_ENUM
};

constexpr bool ascending() {
  for (size_t i = 1; i < std::size(kEnumNames); ++i)
    if (kEnumNames[i - 1].value >= kEnumNames[i].value) return false;
  return true;
}
static_assert(std::size(kEnumNames) == 665, "the enum-name table has 665 entries");
static_assert(ascending(), "the enum-name table is strictly ascending");

// Placeholders: a ring per thread, so that the values of one line (and of the next few lookups)
// each keep their own text.
constexpr unsigned kPlaceholders = 16;
thread_local char t_placeholder[kPlaceholders][20];
thread_local unsigned t_next = 0;

}  // namespace

const char* YPlaybackTokenContextGL2::LookupEnumName(uint32_t value) {
  const EnumName* end = std::end(kEnumNames);
  const EnumName* hit = std::lower_bound(std::begin(kEnumNames), end, value,
                                         [](const EnumName& e, uint32_t v) { return e.value < v; });
  if (hit != end && hit->value == value) return hit->name;
  char* text = t_placeholder[t_next++ % kPlaceholders];
  snprintf(text, sizeof(t_placeholder[0]), "<enum 0x%08x>", value);
  return text;
}

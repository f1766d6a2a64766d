// The shims of the driver's own calls (the VENDOR rows of gl2.def): the object queries and
// overrides, driver controls, tiling, shader statistics, the performance monitors and the debug
// markers.
//
// The group markers pushed by the application form one stack for the whole process (every
// context and thread): a push adds a copy of its text on top, a pop removes the top one, with or
// without an instance or a capture. A marker record carries the marker, a zero byte, then every
// stacked text from the bottom up and at least one zero byte to a multiple of 4. The stack is
// changed and walked under the log lock, so a record's size and the texts it carries agree.
#include <string.h>

#include <string>
#include <vector>

#include "ygl2tools_shim.h"

namespace {

// The longest marker text kept or recorded, and the largest marker record: a program that pushes
// without popping cannot grow a record past it.
constexpr size_t kMarkerCap = 64 * 1024;
constexpr uint64_t kMarkerRecordCap = 16u * 1024 * 1024;

struct MarkerStack {
  std::vector<std::string> entries;
  uint64_t total = 0;
};
// Made at first use and never freed: a thread may push while the process exits.
MarkerStack& markers() {
  static MarkerStack* stack = new MarkerStack;
  return *stack;
}

// The text of a marker argument: length bytes when length is positive, else up to the NUL; a null
// marker or a negative length is an empty text (a negative length reads up to the NUL).
std::string markerText(GLsizei length, const GLchar* marker) {
  if (!marker) return std::string();
  const size_t n = length > 0 ? static_cast<size_t>(length) < kMarkerCap ? static_cast<size_t>(length) : kMarkerCap
                              : strnlen(marker, kMarkerCap);
  return std::string(marker, n);
}

struct LogLock {
  LogLock() { y3dToolsLogLock(); }
  ~LogLock() { y3dToolsLogUnlock(); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
};

// {8, length as passed}, then the marker block. Under the log lock, with the stack as it is now.
void writeMarkerRecord(const YGL2Call& call, uint32_t id, GLsizei length, const std::string& text) {
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  LogLock lock;
  const MarkerStack& stack = markers();
  const uint32_t fixed[2] = {8, static_cast<uint32_t>(length)};
  const uint64_t block = text.size() + 1 + stack.total;
  const uint32_t padding = static_cast<uint32_t>(4 - block % 4);  // 1 to 4: the texts always end in a zero
  if (8 + block + padding > kMarkerRecordCap) {
    ygl2ToolsWriteAPIToken(call, id, fixed, sizeof fixed);
    return;
  }
  std::vector<Y3DToolsPiece> pieces;
  pieces.reserve(stack.entries.size() + 4);
  pieces.push_back(y3dPiece(fixed, sizeof fixed));
  pieces.push_back(y3dPiece(text.data(), static_cast<uint32_t>(text.size())));
  pieces.push_back(y3dPiece(kZeros, 1));
  for (const std::string& e : stack.entries) pieces.push_back(y3dPiece(e.data(), static_cast<uint32_t>(e.size())));
  pieces.push_back(y3dPiece(kZeros, padding));
  y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), pieces.data(),
                   static_cast<uint32_t>(pieces.size()));
}

void push(const std::string& text) {
  LogLock lock;
  markers().entries.push_back(text);
  markers().total += text.size();
}

void pop() {
  LogLock lock;
  MarkerStack& stack = markers();
  if (stack.entries.empty()) return;
  stack.total -= stack.entries.back().size();
  stack.entries.pop_back();
}

}  // namespace

// glPushGroupMarkerEXT: the copy goes on the stack before anything else (with or without an
// instance), so its record shows it on top; glInsertEventMarkerEXT leaves the stack alone;
// glPopGroupMarkerEXT takes the top off first.
struct YGL2MarkerHooks : YGL2ShimHooks {
  std::string text;
  bool before(YGL2Call&, GLsizei& length, const GLchar*& marker) {
    text = markerText(length, marker);
    return true;
  }
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLsizei length) {
    writeMarkerRecord(call, id, length, text);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glPushGroupMarkerEXT> : YGL2MarkerHooks {
  static void first(GLsizei& length, const GLchar*& marker) { push(markerText(length, marker)); }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glInsertEventMarkerEXT> : YGL2MarkerHooks {};
template <>
struct YGL2Hooks<YGL2_SLOT_glPopGroupMarkerEXT> : YGL2ShimHooks {
  static void first() { pop(); }
};

// glLabelObjectEXT prints the label as text: its first length characters (up to its NUL when the
// length is 0), an empty text for a null label or a negative length.
template <>
struct YGL2Hooks<YGL2_SLOT_glLabelObjectEXT> : YGL2ShimHooks {
  void text(const YGL2Call& call, const char* format, GLenum type, GLuint object, GLsizei length, const GLchar* label) {
    char shown[256] = {0};
    if (label && length >= 0) {
      const size_t most = sizeof shown - 1;
      const size_t n = strnlen(label, length > 0 && static_cast<size_t>(length) < most ? static_cast<size_t>(length) : most);
      memcpy(shown, label, n);
    }
    ygl2ToolsWriteText(call, format, type, object, length, shown);
  }
};

#define YGL2_AREA_VENDOR(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

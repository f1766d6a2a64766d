// The GL ES 2/3 layer's replies to the profiler's statistics requests: the shader statistics of a
// program built from the profiler's sources (0x04020043), and the version statistics (0x0402004A),
// each on channel 0 whatever the log flags.
#include <string.h>

#include "hwx.h"
#include "ygl2tools_util.h"

namespace {

constexpr uint32_t kShaderStatsReply = 0x04020043u;
constexpr uint32_t kVersionStatsReply = 0x0402004Au;
constexpr uint32_t kStatsRoom = 128;  // what the driver's statistics call may write

GLint shaderInt(const YGL2Driver& drv, GLuint shader, GLenum pname) {
  GLint value = 0;
  drv.glGetShaderiv(shader, pname, &value);
  return value;
}

// A text for a reply, owned: nothing, or the driver's bytes up to their NUL (at most `room`).
struct Text {
  char* bytes = nullptr;
  uint32_t length = 0;
  Text() = default;
  ~Text() { os_free(bytes); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // A zeroed area of room + 1 bytes for the driver to fill; false when it cannot be had.
  char* area(uint32_t room) {
    os_free(bytes);
    length = 0;
    bytes = static_cast<char*>(os_calloc(1, static_cast<size_t>(room) + 1));
    room_ = bytes ? room : 0;
    return bytes;
  }
  void settle() { length = bytes ? static_cast<uint32_t>(strnlen(bytes, room_)) : 0; }
  uint32_t padded() const { return y3dPad4(length); }

 private:
  uint32_t room_ = 0;
};

void shaderInfoLog(const YGL2Driver& drv, GLuint shader, Text* out) {
  const GLint room = shaderInt(drv, shader, GL_INFO_LOG_LENGTH);
  if (room <= 0 || !out->area(static_cast<uint32_t>(room))) return;
  GLsizei length = 0;
  drv.glGetShaderInfoLog(shader, room, &length, out->bytes);
  out->settle();
}

void programInfoLog(const YGL2Driver& drv, GLuint program, Text* out) {
  const GLint room = ygl2ToolsUtilProgramInt(drv, program, GL_INFO_LOG_LENGTH);
  if (room <= 0 || !out->area(static_cast<uint32_t>(room))) return;
  GLsizei length = 0;
  drv.glGetProgramInfoLog(program, room, &length, out->bytes);
  out->settle();
}

void shaderStats(const YGL2Driver& drv, GLuint shader, Text* out) {
  if (!out->area(kStatsRoom)) return;
  GLsizei length = 0;
  drv.glGetShaderStatsTSVR(shader, static_cast<GLsizei>(kStatsRoom), &length, out->bytes);
  out->settle();
}

// Gives the shader its source (a length beyond a GLint, or no source, gives an empty one).
void source(const YGL2Driver& drv, GLuint shader, const char* text, uint32_t length) {
  const GLchar* sources[1] = {text ? text : ""};
  const GLint lengths[1] = {text && length <= 0x7FFFFFFFu ? static_cast<GLint>(length) : 0};
  drv.glShaderSource(shader, 1, sources, lengths);
}

// Compiles the shader; true when it compiled.
bool compile(const YGL2Driver& drv, GLuint shader) {
  drv.glCompileShader(shader);
  return shaderInt(drv, shader, GL_COMPILE_STATUS) != 0;
}

// A reply's text: its bytes and zero bytes to a multiple of 4.
Y3DToolsPiece textPiece(const Text& text) { return y3dPadded(text.length ? text.bytes : nullptr, text.length); }

struct VersionStat {
  uint32_t id;
  uint32_t bytes;
};
constexpr VersionStat kVersionStats[] = {
#define Y_GL2_VERSION_STAT(id, bytes) {id, bytes},
#include "ygl2tools_util_tables.def"
};
constexpr uint32_t kVersionStatCount = sizeof(kVersionStats) / sizeof(kVersionStats[0]);
static_assert(kVersionStatCount == 345, "the version-statistics list has 345 entries");
static_assert(8 + kVersionStatCount * 8 == 2768, "the version-statistics reply is 2768 bytes");

}  // namespace

void ygl2ToolsUtilRetShaderStats(_YGL2ToolsState* instance, uint32_t tag, const char* vertexSource,
                                 uint32_t vertexLength, const char* fragmentSource, uint32_t fragmentLength) {
  if (!instance || !instance->core) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  // Without a table there is no reply at all.
  if (!drv.loaded()) return;
  Text first, second, device;
  uint32_t status = 0;
  // Without both sources nothing is built: the reply of a program that could not be made.
  const bool sources = vertexSource && fragmentSource;
  const GLuint program = sources ? drv.glCreateProgram() : 0;
  const GLuint vs = sources ? drv.glCreateShader(GL_VERTEX_SHADER) : 0;
  const GLuint fs = sources ? drv.glCreateShader(GL_FRAGMENT_SHADER) : 0;
  if (program && vs && fs) {
    source(drv, vs, vertexSource, vertexLength);
    source(drv, fs, fragmentSource, fragmentLength);
    bool compiled = compile(drv, vs);
    drv.glAttachShader(program, vs);
    if (compiled) {
      compiled = compile(drv, fs);
      drv.glAttachShader(program, fs);
    }
    if (compiled) {
      drv.glLinkProgram(program);
      if (ygl2ToolsUtilProgramInt(drv, program, GL_LINK_STATUS)) {
        status = 1;
        shaderStats(drv, vs, &first);
        shaderStats(drv, fs, &second);
      } else {
        programInfoLog(drv, program, &first);
      }
    } else {
      shaderInfoLog(drv, vs, &first);
      shaderInfoLog(drv, fs, &second);
    }
  }
  if (program) drv.glDeleteProgram(program);
  if (vs) drv.glDeleteShader(vs);
  if (fs) drv.glDeleteShader(fs);

  const char* vendor = reinterpret_cast<const char*>(drv.glGetString(GL_VENDOR));
  const char* renderer = reinterpret_cast<const char*>(drv.glGetString(GL_RENDERER));
  const size_t vendorLength = vendor ? strnlen(vendor, 4096) : 0;
  const size_t rendererLength = renderer ? strnlen(renderer, 4096) : 0;
  const size_t deviceLength = vendorLength + rendererLength + (vendorLength && rendererLength ? 1 : 0);
  if (deviceLength && device.area(static_cast<uint32_t>(deviceLength))) {
    char* p = device.bytes;
    if (vendorLength) memcpy(p, vendor, vendorLength), p += vendorLength;
    if (vendorLength && rendererLength) *p++ = ' ';
    if (rendererLength) memcpy(p, renderer, rendererLength);
    device.settle();
  }

  const uint32_t fixed[6] = {24, tag, first.padded(), second.padded(), device.padded(), status};
  y3dToolsLogPieces(instance->core, 1, kShaderStatsReply, y3dInstanceWord(instance), y3dPiece(fixed),
                    textPiece(first), textPiece(second), textPiece(device));
  y3dToolsLogFlushMultiple(instance->core, 1);
}

void ygl2ToolsUtilRetVersionStats(_YGL2ToolsState* instance) {
  if (!instance || !instance->core) return;
  const uint32_t lead[2] = {8, kVersionStatCount};
  y3dToolsLogPieces(instance->core, 1, kVersionStatsReply, y3dInstanceWord(instance), y3dPiece(lead),
                    y3dPiece(kVersionStats));
  y3dToolsLogFlushMultiple(instance->core, 1);
}

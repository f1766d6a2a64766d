// A frame of GL ES calls as apitrace's dump shows it, against the frame our capture holds of the
// same program: the calls the layer writes a token for, in order, each with the words its record
// carries for the arguments the program passed (and the results and out-values the driver gave
// it, where the record keeps them).
#ifndef Y3D_E2E_APITRACE_COMPARE_H
#define Y3D_E2E_APITRACE_COMPARE_H

#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "capture_client.h"
#include "ystream_gl2.h"

namespace y3dapitrace {

// The GL ES 2/3 calls the layer writes a token for, by name: the parameter list (for the types of
// the arguments), the return type and the token id.
struct RecordedCall {
  const char* params;
  const char* ret;
  uint32_t id;
};
inline const std::map<std::string, RecordedCall>& recordedCalls() {
  static const std::map<std::string, RecordedCall> calls = [] {
    std::map<std::string, RecordedCall> m;
    struct Row {
      const char* name;
      const char* params;
      const char* ret;
      const char* kind;
      uint32_t id;
    };
    const Row rows[] = {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, ...) \
  {#name, #params, #ret, #kind, YGL2_TOKEN_##name},
#include "gl2.def"
    };
    for (const Row& r : rows)
      if (strcmp(r.kind, "NONE") != 0 && strcmp(r.kind, "FORWARD") != 0)
        m[r.name] = RecordedCall{r.params, r.ret, r.id};
    return m;
  }();
  return calls;
}

// The name of a recorded token id ("?" for none).
inline std::string recordedName(uint32_t id) {
  static const std::map<uint32_t, std::string> names = [] {
    std::map<uint32_t, std::string> m;
    for (const auto& [name, row] : recordedCalls()) m[row.id] = name;
    m[0x02050019u] = "eglSwapBuffers";
    return m;
  }();
  const auto it = names.find(id);
  return it == names.end() ? "?" : it->second;
}

// A call of apitrace's dump: "name(arg, {a, b}, ...) = result".
struct TracedCall {
  std::string name;
  std::vector<std::string> args;
  std::string result;  // empty for none
  bool fake = false;   // a call apitrace made up for its replay in place of the program's own
};

// What the program had bound when the frame began, from the calls before it.
struct TracedState {
  uint32_t arrayBuffer = 0, program = 0, drawFramebuffer = 0;
  bool arrayBufferKnown = false, programKnown = false, drawFramebufferKnown = false;
};

inline bool parseCall(const std::string& line, TracedCall* call) {
  const size_t open = line.find('(');
  if (line.empty() || line[0] == '/' || open == std::string::npos) return false;
  *call = TracedCall{line.substr(0, open), {}, {}};
  int depth = 0;
  bool quoted = false;
  std::string arg;
  for (size_t k = open + 1; k < line.size(); ++k) {
    const char ch = line[k];
    if (ch == '"' && (k == 0 || line[k - 1] != '\\')) quoted = !quoted;
    if (!quoted && depth == 0 && (ch == ',' || ch == ')')) {
      if (!arg.empty()) call->args.push_back(arg);
      arg.clear();
      if (ch == ')') {
        const size_t eq = line.find(" = ", k);
        if (eq == k + 1) {
          const size_t end = line.find(" //", eq + 3);
          call->result = line.substr(eq + 3, end == std::string::npos ? std::string::npos : end - eq - 3);
        }
        call->fake = line.size() >= 7 && line.compare(line.size() - 7, 7, "// fake") == 0;
        return true;
      }
      continue;
    }
    if (!quoted && ch == '{') ++depth;
    if (!quoted && ch == '}') --depth;
    if (ch != ' ' || depth > 0 || quoted) arg += ch;
  }
  return false;  // not closed on its line
}

inline void noteBinding(const TracedCall& c, TracedState* s) {
  if (c.args.empty()) return;
  const uint32_t last = static_cast<uint32_t>(strtoul(c.args.back().c_str(), nullptr, 10));
  if (c.name == "glBindBuffer" && c.args.size() == 2 && c.args[0] == "GL_ARRAY_BUFFER") {
    s->arrayBuffer = last;
    s->arrayBufferKnown = true;
  } else if (c.name == "glUseProgram") {
    s->program = last;
    s->programKnown = true;
  } else if (c.name == "glBindFramebuffer" && c.args.size() == 2 &&
             (c.args[0] == "GL_FRAMEBUFFER" || c.args[0] == "GL_DRAW_FRAMEBUFFER")) {
    s->drawFramebuffer = last;
    s->drawFramebufferKnown = true;
  }
}

// The dump's calls from its eglSwapBuffers number `index` to the next one, that swap included:
// the program's frame `index` (frame 0 is the first). *start: the bindings of the calls before it.
inline std::vector<TracedCall> frameAt(const std::string& dump, long index, std::string* error,
                                       TracedState* start = nullptr) {
  std::vector<TracedCall> calls;
  TracedState state;
  long skipped = 0;
  int swaps = 0;
  for (size_t at = 0, end; at < dump.size() && swaps < 2; at = end + 1) {
    end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    TracedCall call;
    // Calls before the first swap (shader sources among them) may span lines; only the one-line
    // bindings among them are read.
    if (swaps == 0) {
      if (line.compare(0, 15, "eglSwapBuffers(") == 0 && ++skipped == index) {
        swaps = 1;
        if (start) *start = state;
      } else if (parseCall(line, &call)) {
        noteBinding(call, &state);
      }
      continue;
    }
    if (line.empty() || line[0] == '/' || line.find('(') == std::string::npos) continue;
    if (!parseCall(line, &call)) {
      *error = "a call the dump does not close: " + line;
      return {};
    }
    if (call.name == "eglSwapBuffers") ++swaps;
    calls.push_back(call);
  }
  if (swaps < 2) *error = "the dump holds fewer than " + std::to_string(index + 1) + " frames";
  return calls;
}

// The program's second frame, the first with no setting-up.
inline std::vector<TracedCall> secondFrame(const std::string& dump, std::string* error, TracedState* start = nullptr) {
  return frameAt(dump, 1, error, start);
}

// apitrace's text of a number or of names in `names`: its value (names joined by '|' are or-ed).
// Out-values ("&5") are read as their value.
inline bool tracedValueIn(const std::map<std::string, double>& names, std::string text, double* value) {
  if (!text.empty() && text[0] == '&') text.erase(0, 1);
  if (!text.empty() && (isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
    char* end = nullptr;
    *value = text.compare(0, 2, "0x") == 0 ? static_cast<double>(strtoull(text.c_str(), &end, 16))
                                           : strtod(text.c_str(), &end);
    return end && *end == 0;
  }
  uint64_t bits = 0;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('|', at);
    if (end == std::string::npos) end = text.size();
    const auto it = names.find(text.substr(at, end - at));
    if (it == names.end()) return false;
    bits |= static_cast<uint64_t>(it->second);
  }
  *value = static_cast<double>(bits);
  return !text.empty();
}

// The same with the GL ES 2/3 names the frames of our programs use.
inline bool tracedValue(const std::string& text, double* value) {
#define Y_E(name) {#name, static_cast<double>(name)}
  static const std::map<std::string, double> names = {
      {"GL_FALSE", 0}, {"GL_TRUE", 1}, {"NULL", 0}, Y_E(GL_NONE), Y_E(GL_ARRAY_BUFFER),
      Y_E(GL_ELEMENT_ARRAY_BUFFER), Y_E(GL_UNIFORM_BUFFER), Y_E(GL_TRANSFORM_FEEDBACK_BUFFER),
      Y_E(GL_COPY_READ_BUFFER), Y_E(GL_COPY_WRITE_BUFFER), Y_E(GL_PIXEL_UNPACK_BUFFER), Y_E(GL_TRIANGLES),
      Y_E(GL_TRIANGLE_STRIP), Y_E(GL_POINTS), Y_E(GL_FLOAT), Y_E(GL_UNSIGNED_INT), Y_E(GL_UNSIGNED_SHORT),
      Y_E(GL_UNSIGNED_BYTE), Y_E(GL_INT), Y_E(GL_CULL_FACE), Y_E(GL_DEPTH_TEST), Y_E(GL_RASTERIZER_DISCARD),
      Y_E(GL_DEPTH_BUFFER_BIT), Y_E(GL_COLOR_BUFFER_BIT), Y_E(GL_STENCIL_BUFFER_BIT), Y_E(GL_TEXTURE_2D),
      Y_E(GL_TEXTURE_3D), Y_E(GL_TEXTURE_2D_ARRAY), Y_E(GL_TEXTURE0), Y_E(GL_TEXTURE1), Y_E(GL_TEXTURE2),
      Y_E(GL_TEXTURE3), Y_E(GL_RGBA), Y_E(GL_RGBA8), Y_E(GL_RGBA8UI), Y_E(GL_DEPTH24_STENCIL8),
      Y_E(GL_COMPRESSED_RGBA8_ETC2_EAC), Y_E(GL_TEXTURE_MIN_FILTER), Y_E(GL_TEXTURE_MAG_FILTER),
      Y_E(GL_TEXTURE_MIN_LOD), Y_E(GL_TEXTURE_MAX_LOD), Y_E(GL_NEAREST), Y_E(GL_LINEAR), Y_E(GL_FRAMEBUFFER),
      Y_E(GL_DRAW_FRAMEBUFFER), Y_E(GL_READ_FRAMEBUFFER), Y_E(GL_RENDERBUFFER), Y_E(GL_COLOR_ATTACHMENT0),
      Y_E(GL_COLOR_ATTACHMENT1), Y_E(GL_COLOR_ATTACHMENT2), Y_E(GL_DEPTH_STENCIL_ATTACHMENT),
      Y_E(GL_DEPTH_ATTACHMENT), Y_E(GL_COLOR), Y_E(GL_DEPTH), Y_E(GL_STENCIL), Y_E(GL_DEPTH_STENCIL),
      Y_E(GL_TRANSFORM_FEEDBACK), Y_E(GL_INTERLEAVED_ATTRIBS), Y_E(GL_SEPARATE_ATTRIBS),
      Y_E(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN), Y_E(GL_ANY_SAMPLES_PASSED), Y_E(GL_CURRENT_QUERY),
      Y_E(GL_QUERY_RESULT), Y_E(GL_QUERY_RESULT_AVAILABLE), Y_E(GL_MAP_READ_BIT), Y_E(GL_MAP_WRITE_BIT),
      Y_E(GL_MAP_INVALIDATE_RANGE_BIT), Y_E(GL_MAP_INVALIDATE_BUFFER_BIT), Y_E(GL_MAP_FLUSH_EXPLICIT_BIT),
      Y_E(GL_MAP_UNSYNCHRONIZED_BIT), Y_E(GL_BUFFER_MAP_POINTER), Y_E(GL_BUFFER_SIZE),
      Y_E(GL_SYNC_GPU_COMMANDS_COMPLETE), Y_E(GL_SYNC_FLUSH_COMMANDS_BIT), Y_E(GL_SYNC_STATUS),
      Y_E(GL_SIGNALED), Y_E(GL_ALREADY_SIGNALED), Y_E(GL_CONDITION_SATISFIED), Y_E(GL_TIMEOUT_EXPIRED),
      Y_E(GL_UNIFORM_BUFFER_BINDING), Y_E(GL_UNIFORM_BUFFER_SIZE), Y_E(GL_MAX_UNIFORM_BLOCK_SIZE),
      Y_E(GL_CURRENT_VERTEX_ATTRIB), Y_E(GL_UNIFORM_OFFSET), Y_E(GL_UNIFORM_BLOCK_DATA_SIZE),
      Y_E(GL_NUM_SAMPLE_COUNTS), Y_E(GL_EXTENSIONS), Y_E(GL_PROGRAM_BINARY_RETRIEVABLE_HINT),
      Y_E(GL_PROGRAM_BINARY_LENGTH), Y_E(GL_LINK_STATUS), Y_E(GL_NO_ERROR), Y_E(GL_BACK)};
#undef Y_E
  return tracedValueIn(names, text, value);
}

inline float floatOf(uint32_t word) {
  float f;
  memcpy(&f, &word, 4);
  return f;
}

// A recorded word against apitrace's text of the argument, read as a float or an integer (names
// from `names` when given, else the GL ES 2/3 ones).
inline void expectWord(const std::string& call, size_t arg, const std::string& text, uint32_t word, bool isFloat,
                       const std::map<std::string, double>* names = nullptr) {
  double expected = 0;
  ASSERT_TRUE(names ? tracedValueIn(*names, text, &expected) : tracedValue(text, &expected))
      << call << ": argument " << arg << " \"" << text << "\" is a name this test does not know";
  if (isFloat) {
    EXPECT_NEAR(floatOf(word), expected, 1e-5 * std::max(1.0, std::fabs(expected))) << call << " argument " << arg;
  } else if (expected > 0x7FFFFFFF) {
    EXPECT_EQ(static_cast<int64_t>(word), static_cast<int64_t>(expected)) << call << " argument " << arg;
  } else {
    EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(word)), static_cast<int64_t>(expected))
        << call << " argument " << arg;
  }
}

// A 64-bit field (two words, low first) against apitrace's decimal text.
inline void expectU64(const std::string& call, size_t arg, std::string text, uint32_t lo, uint32_t hi) {
  if (!text.empty() && text[0] == '&') text.erase(0, 1);
  char* end = nullptr;
  const uint64_t expected = strtoull(text.c_str(), &end, 10);
  ASSERT_TRUE(end && *end == 0) << call << ": argument " << arg << " \"" << text << "\" is not a number";
  EXPECT_EQ((static_cast<uint64_t>(hi) << 32) | lo, expected) << call << " argument " << arg << " (64 bits)";
}

// The parameter types of a parameter list "(GLint location, const GLfloat *v)".
inline std::vector<std::string> parameterTypes(const char* params) {
  std::vector<std::string> types;
  std::string list(params);
  list = list.substr(1, list.size() - 2);
  for (size_t at = 0, end; at < list.size(); at = end + 1) {
    end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    types.push_back(list.substr(at, end - at));
  }
  return types;
}

// The elements of apitrace's "{a, b, c}", or of "&a" (an array of one).
inline std::vector<std::string> elements(const std::string& array) {
  std::vector<std::string> out;
  if (array.size() > 1 && array[0] == '&') return {array.substr(1)};
  if (array.size() < 2 || array.front() != '{') return out;
  const std::string inner = array.substr(1, array.size() - 2);
  for (size_t at = 0, end; at < inner.size(); at = end + 1) {
    end = inner.find(',', at);
    if (end == std::string::npos) end = inner.size();
    std::string e = inner.substr(at, end - at);
    e.erase(0, e.find_first_not_of(' '));
    out.push_back(e);
  }
  return out;
}

// The text of apitrace's "\"abc\"".
inline std::string unquoted(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// The bytes of a token's payload from a byte offset, as text.
inline std::string payloadText(const ycapture::Token& t, size_t offset, size_t n) {
  if (offset >= t.payload.size()) return std::string();
  n = std::min(n, t.payload.size() - offset);
  return std::string(reinterpret_cast<const char*>(t.payload.data() + offset), n);
}

// A field of a record after its size word.
struct Field {
  enum Kind {
    Arg,        // argument `arg`, one word
    ValueOf,    // what argument `arg` points to, read after the call
    Element0,   // the first element of argument `arg`
    Elements4,  // the four elements of argument `arg`, four words
    U64Arg,     // argument `arg`, 64 bits at a multiple of 8
    U64ValueOf, // what argument `arg` points to, 64 bits at a multiple of 8
    Result,     // the call's result
    Zero,       // a zero word
    IndexBinding, IndexBytes, Span, DrawNumber, BinConfig,  // the indexed draws' extra words
    Framebuffer  // the framebuffer bound for drawing
  };
  Kind kind;
  int arg = -1;
};

// The records whose fields are not the call's arguments in order (then its result).
inline const std::map<std::string, std::vector<Field>>& specialLayouts() {
  using F = Field;
  static const std::vector<Field> indexedDrawTail = {{F::IndexBinding}, {F::IndexBytes}, {F::Zero}, {F::Span},
                                                     {F::DrawNumber}, {F::BinConfig}};
  static const std::map<std::string, std::vector<Field>> layouts = [] {
    std::map<std::string, std::vector<Field>> m = {
        {"glClientWaitSync", {{F::Zero}, {F::Arg, 0}, {F::Arg, 1}, {F::U64Arg, 2}, {F::Result}, {F::Zero}}},
        {"glWaitSync", {{F::Zero}, {F::Arg, 0}, {F::Arg, 1}, {F::U64Arg, 2}}},
        {"glGetBufferParameteri64v", {{F::Zero}, {F::Arg, 0}, {F::Arg, 1}, {F::U64ValueOf, 2}}},
        {"glGetActiveUniformsiv", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 3}, {F::Arg, 2}, {F::Arg, 4}}},
        {"glProgramBinary", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 3}, {F::Arg, 2}}},
        {"glInvalidateSubFramebuffer",
         {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 3}, {F::Arg, 4}, {F::Arg, 5}, {F::Arg, 6}, {F::Arg, 2}}},
        {"glDrawElementsInstanced", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 2}, {F::Arg, 4}, {F::Arg, 3}}},
        {"glDrawRangeElements", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 2}, {F::Arg, 3}, {F::Arg, 4}, {F::Arg, 5}}},
        {"glDrawArraysInstanced", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 2}, {F::Arg, 3}, {F::DrawNumber}, {F::BinConfig}}},
        {"glDrawBuffers", {{F::Arg, 0}, {F::Arg, 1}, {F::Framebuffer}}},
        {"glGetQueryObjectuiv", {{F::Arg, 0}, {F::Arg, 1}, {F::ValueOf, 2}}},
        {"glGetTransformFeedbackVarying",
         {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 2}, {F::ValueOf, 3}, {F::ValueOf, 4}, {F::ValueOf, 5}, {F::Arg, 6}}},
        {"glGetActiveUniformBlockName", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 2}, {F::ValueOf, 3}, {F::Arg, 4}}},
        {"glGetSynciv", {{F::Arg, 0}, {F::Arg, 1}, {F::Arg, 2}, {F::ValueOf, 3}, {F::Arg, 4}}},
        {"glGetProgramBinary", {{F::Arg, 0}, {F::Arg, 1}, {F::ValueOf, 2}, {F::ValueOf, 3}, {F::Arg, 4}}},
        {"glSamplerParameteriv", {{F::Arg, 0}, {F::Arg, 1}, {F::Element0, 2}, {F::Zero}, {F::Zero}, {F::Zero}}},
        {"glSamplerParameterfv", {{F::Arg, 0}, {F::Arg, 1}, {F::Element0, 2}, {F::Zero}, {F::Zero}, {F::Zero}}},
        {"glVertexAttribI4iv", {{F::Arg, 0}, {F::Elements4, 1}}},
        {"glVertexAttribI4uiv", {{F::Arg, 0}, {F::Elements4, 1}}},
    };
    for (const char* draw : {"glDrawElementsInstanced", "glDrawRangeElements"})
      m[draw].insert(m[draw].end(), indexedDrawTail.begin(), indexedDrawTail.end());
    return m;
  }();
  return layouts;
}

// The calls whose record is followed by a block of one word per element of an argument.
inline const std::map<std::string, int>& arrayBlocks() {
  static const std::map<std::string, int> blocks = {
      {"glDrawBuffers", 1}, {"glInvalidateFramebuffer", 2}, {"glInvalidateSubFramebuffer", 2},
      {"glGenQueries", 1}, {"glDeleteQueries", 1}, {"glGenSamplers", 1}, {"glDeleteSamplers", 1},
      {"glGenTransformFeedbacks", 1}, {"glDeleteTransformFeedbacks", 1}, {"glGenVertexArrays", 1},
      {"glDeleteVertexArrays", 1}, {"glGetActiveUniformsiv", 2}, {"glGenTextures", 1}, {"glDeleteTextures", 1},
      {"glGenBuffers", 1}, {"glDeleteBuffers", 1}, {"glClearBufferfv", 2}, {"glClearBufferiv", 2},
      {"glClearBufferuiv", 2}};
  return blocks;
}

// What expectArguments knows of the program's state at the call, and keeps of the capture.
struct CallContext {
  TracedState bound;       // the program's bindings at the call, from the traced calls
  uint32_t lastDraw = 0;   // the draw number of the previous draw record
  bool anyDraw = false;
};

// Whether a traced argument is a value the record can carry the same in another process: numbers,
// names, NULL and small offsets; not addresses of the program's memory, not contents.
inline bool comparable(const std::string& type, const std::string& a) {
  if (a.empty() || a[0] == '{' || a[0] == '"' || a.compare(0, 5, "blob(") == 0) return false;
  if (a[0] == '&') return false;  // an out-pointer: only its value, where the record keeps one
  if (type.find("GLsync") != std::string::npos) return false;
  if (type.find('*') != std::string::npos && a.compare(0, 2, "0x") == 0)
    return strtoull(a.c_str(), nullptr, 16) < 0x10000;  // a buffer offset, not an address
  return true;
}

inline bool isFloatType(const std::string& type) {
  return type.find("GLfloat") != std::string::npos || type.find("GLclampf") != std::string::npos;
}

// One call's record against its traced arguments, after the layout of its record. The uniform
// records carry the bound program, the location, the components, the count and the vector flag
// (the transpose flag for matrices), then the values from word 6; the attribute pointer's record
// has the buffer bound to GL_ARRAY_BUFFER before its arguments; the others carry their fields
// (specialLayouts(), else the arguments in order and the result) after the size word, and the
// blocks of arrayBlocks() and of names after the fixed part.
inline void expectArguments(const TracedCall& traced, const ycapture::Token& token, const RecordedCall& row,
                            CallContext* context) {
  const std::string& name = traced.name;
  const std::vector<std::string> types = parameterTypes(row.params);
  const bool uniform = name.compare(0, 9, "glUniform") == 0 && name != "glUniformBlockBinding";
  if (uniform) {
    const bool matrix = name.compare(0, 15, "glUniformMatrix") == 0;
    const bool vector = name.back() == 'v';
    const bool isUint = name.find("ui") != std::string::npos;
    const bool isFloat = matrix || name[name.size() - (vector ? 2 : 1)] == 'f';
    ASSERT_FALSE(traced.args.empty());
    if (context->bound.programKnown) {
      EXPECT_EQ(token.word(1), context->bound.program) << name << ": the bound program";
    }
    expectWord(name, 0, traced.args[0], token.word(2), false);  // the location
    std::vector<std::string> values;
    if (vector) {
      ASSERT_GE(traced.args.size(), matrix ? 4u : 3u) << name;
      expectWord(name, 1, traced.args[1], token.word(4), false);  // the count
      if (matrix) expectWord(name, 2, traced.args[2], token.word(5), false);  // transpose
      values = elements(traced.args.back());
    } else {
      values.assign(traced.args.begin() + 1, traced.args.end());
    }
    if (isUint) {
      const uint32_t components = static_cast<uint32_t>(name[9] - '0');
      EXPECT_EQ(token.word(3), components) << name << ": the components";
      if (!vector) {
        EXPECT_EQ(token.word(4), 1u) << name << ": the count";
      }
      EXPECT_EQ(token.word(5), vector ? 1u : 0u) << name << ": the vector flag";
    }
    ASSERT_GE(token.size, 24u + 4u * values.size()) << name << ": the record holds the values";
    for (size_t k = 0; k < values.size(); ++k) expectWord(name, 100 + k, values[k], token.word(6 + k), isFloat);
    return;
  }

  std::vector<Field> layout;
  const auto special = specialLayouts().find(name);
  if (special != specialLayouts().end()) {
    layout = special->second;
  } else {
    if (name == "glVertexAttribPointer") layout.push_back({Field::Zero});  // the buffer, checked below
    for (size_t k = 0; k < types.size(); ++k) layout.push_back({Field::Arg, static_cast<int>(k)});
    if (strcmp(row.ret, "void") != 0) layout.push_back({Field::Result});
  }
  size_t w = 1;
  for (const Field& f : layout) {
    const std::string type = f.arg >= 0 && static_cast<size_t>(f.arg) < types.size() ? types[f.arg] : std::string();
    const std::string text = f.arg >= 0 && static_cast<size_t>(f.arg) < traced.args.size() ? traced.args[f.arg]
                                                                                           : std::string();
    SCOPED_TRACE(name + " field at word " + std::to_string(w));
    switch (f.kind) {
      case Field::Arg:
        if (comparable(type, text)) expectWord(name, f.arg, text, token.word(w), isFloatType(type));
        ++w;
        break;
      case Field::ValueOf:
        if (text.size() > 1 && text[0] == '&') {
          expectWord(name, f.arg, text, token.word(w), false);
        } else if (text == "NULL") {
          EXPECT_EQ(token.word(w), 0u) << name << ": the value of a null pointer";
        }
        ++w;
        break;
      case Field::Element0: {
        const std::vector<std::string> e = elements(text);
        if (!e.empty()) expectWord(name, f.arg, e[0], token.word(w), isFloatType(type));
        ++w;
        break;
      }
      case Field::Elements4: {
        const std::vector<std::string> e = elements(text);
        EXPECT_EQ(e.size(), 4u) << name;
        for (size_t k = 0; k < e.size() && k < 4; ++k) expectWord(name, 100 + k, e[k], token.word(w + k), false);
        w += 4;
        break;
      }
      case Field::U64Arg:
      case Field::U64ValueOf:
        w = (w + 1) / 2 * 2;  // at a multiple of 8 bytes
        if (f.kind == Field::U64Arg || (text.size() > 1 && text[0] == '&'))
          expectU64(name, f.arg, text, token.word(w), token.word(w + 1));
        w += 2;
        break;
      case Field::Result:
        if (!traced.result.empty() && strcmp(row.ret, "GLsync") != 0 && strchr(row.ret, '*') == nullptr &&
            traced.result[0] != '"')
          expectWord(name, 999, traced.result, token.word(w), false);
        ++w;
        break;
      case Field::Zero:
        if (!(name == "glVertexAttribPointer" && w == 1)) {
          EXPECT_EQ(token.word(w), 0u) << name << ": a zero word";
        } else if (context->bound.arrayBufferKnown) {
          EXPECT_EQ(token.word(1), context->bound.arrayBuffer) << name << ": the buffer the pointer indexes";
        }
        ++w;
        break;
      case Field::IndexBinding:
        ++w;
        break;
      case Field::IndexBytes:
        // The index bytes travel in the record only when no element buffer is bound.
        if (token.word(w - 1) != 0) {
          EXPECT_EQ(token.word(w), 0u) << name << ": no index block with an element buffer";
        } else {
          EXPECT_EQ(token.word(w) % 4, 0u) << name;
        }
        ++w;
        break;
      case Field::Span:
        EXPECT_GT(token.word(w), 0u) << name << ": the vertices the indices span";
        ++w;
        break;
      case Field::DrawNumber:
        if (context->anyDraw) {
          EXPECT_GT(token.word(w), context->lastDraw) << name << ": draw numbers grow";
        }
        context->lastDraw = token.word(w);
        context->anyDraw = true;
        ++w;
        break;
      case Field::BinConfig:
        ++w;
        break;
      case Field::Framebuffer:
        if (context->bound.drawFramebufferKnown) {
          EXPECT_EQ(token.word(w), context->bound.drawFramebuffer) << name << ": the framebuffer drawn to";
        }
        ++w;
        break;
    }
  }
  // The fixed part's size, of the special records and of the GL ES 3.0 calls' (a record with a
  // 64-bit field is 8-aligned, one without fields has no fixed part).
  const bool es3 = token.id >= 0x040500A6u && token.id <= 0x04050114u;
  if (special != specialLayouts().end() || es3) {
    const uint32_t bytes = layout.empty() ? 0u : layout.front().kind == Field::Zero ? (w * 4 + 7) / 8 * 8 : w * 4;
    EXPECT_EQ(token.word(0), bytes) << name << ": the fixed part's size";
    if (layout.empty()) {
      EXPECT_EQ(token.size, 0u) << name << ": the header alone";
    }
  }
  const uint32_t fixed = token.word(0) / 4;

  // The blocks after the fixed part.
  const auto block = arrayBlocks().find(name);
  if (block != arrayBlocks().end() && static_cast<size_t>(block->second) < traced.args.size()) {
    const std::vector<std::string> e = elements(traced.args[block->second]);
    const bool clear = name.compare(0, 13, "glClearBuffer") == 0;
    const bool isFloat = name == "glClearBufferfv";
    if (!e.empty() || traced.args[block->second] == "NULL") {
      EXPECT_EQ(token.size, token.word(0) + 4u * e.size()) << name << ": the block holds " << e.size() << " words";
    }
    for (size_t k = 0; k < e.size(); ++k)
      expectWord(name, 200 + k, e[k], token.word(fixed + k), clear && isFloat);
  }
  if (name == "glGetUniformBlockIndex" || name == "glGetFragDataLocation") {
    const std::string text = unquoted(traced.args.size() > 1 ? traced.args[1] : std::string());
    EXPECT_EQ(token.size, token.word(0) + (text.size() + 1 + 3) / 4 * 4) << name << ": the name block";
    EXPECT_EQ(payloadText(token, token.word(0), text.size() + 1), text + std::string(1, '\0')) << name;
  }
  if (name == "glTransformFeedbackVaryings" && traced.args.size() > 2) {
    const std::vector<std::string> e = elements(traced.args[2]);
    std::string joined;
    for (size_t k = 0; k < e.size(); ++k) {
      const std::string v = unquoted(e[k]);
      EXPECT_EQ(token.word(fixed + k), v.size()) << name << ": the length of varying " << k;
      joined += v;
    }
    EXPECT_EQ(payloadText(token, token.word(0) + 4 * e.size(), joined.size()), joined) << name << ": the names";
    EXPECT_EQ(token.size, token.word(0) + 4 * e.size() + (joined.size() + 3) / 4 * 4) << name;
  }
}

// Where our frame's calls and apitrace's part, shown around the first call that differs.
inline std::string whereFramesPart(const std::vector<std::string>& ours, const std::vector<std::string>& traced) {
  size_t k = 0;
  while (k < ours.size() && k < traced.size() && ours[k] == traced[k]) ++k;
  auto around = [k](const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = k >= 3 ? k - 3 : 0; i < v.size() && i < k + 6; ++i) s += (i == k ? " [" : " ") + v[i] + (i == k ? "]" : "");
    return s;
  };
  return "the frames part at call " + std::to_string(k) + " (ours " + std::to_string(ours.size()) + " calls, apitrace's " +
         std::to_string(traced.size()) + ")\n  ours:    " + around(ours) + "\n  apitrace:" + around(traced);
}

// Our frame against apitrace's: the calls the layer records, in order (the swap closing both),
// each with its arguments. `ours` holds the frame's API tokens; `start` the bindings when the
// traced frame began.
//
// apitrace does not keep an attribute pointer into the program's memory where the program set it:
// it writes a made-up one (marked "fake") before each draw that reads it. Those are compared apart:
// the records of glVertexAttribPointer with no buffer bound, in their order, against the made-up
// calls in theirs (the pointer itself is an address of the program's memory either way).
inline void expectSameFrame(const std::vector<TracedCall>& traced, const std::vector<ycapture::Token>& allOurs,
                            const TracedState& start) {
  std::vector<std::string> tracedNames, ourNames;
  std::vector<const TracedCall*> kept, fakes;
  for (const TracedCall& call : traced) {
    if (call.name != "eglSwapBuffers" && !recordedCalls().count(call.name)) continue;
    if (call.fake && call.name == "glVertexAttribPointer") {
      fakes.push_back(&call);
      continue;
    }
    tracedNames.push_back(call.name);
    kept.push_back(&call);
  }
  std::vector<ycapture::Token> ours;
  std::vector<const ycapture::Token*> clientPointers;
  for (const ycapture::Token& token : allOurs) {
    if (recordedName(token.id) == "glVertexAttribPointer" && token.word(1) == 0) {
      clientPointers.push_back(&token);
      continue;
    }
    ours.push_back(token);
    ourNames.push_back(recordedName(token.id));
  }
  ASSERT_EQ(clientPointers.size(), fakes.size()) << "attribute pointers into the program's memory";
  for (size_t k = 0; k < fakes.size(); ++k) {
    SCOPED_TRACE("attribute pointer into the program's memory " + std::to_string(k));
    ASSERT_EQ(fakes[k]->args.size(), 6u);
    for (size_t a = 0; a < 5; ++a) expectWord("glVertexAttribPointer", a, fakes[k]->args[a], clientPointers[k]->word(2 + a), false);
  }
  if (ourNames != tracedNames) FAIL() << whereFramesPart(ourNames, tracedNames);
  CallContext context;
  context.bound = start;
  for (size_t k = 0; k + 1 < kept.size(); ++k) {
    SCOPED_TRACE("call " + std::to_string(k) + " " + kept[k]->name);
    const TracedCall& call = *kept[k];
    expectArguments(call, ours[k], recordedCalls().at(call.name), &context);
    noteBinding(call, &context.bound);
  }
}

}  // namespace y3dapitrace

#endif

// A frame of GL ES 1 calls as apitrace's dump shows it, against the GL ES 1 records of the same
// frame: every argument the record carries as it was passed (enums, integers, fixed-point values,
// floats, handles), the values the record copies from an argument's array, the names of a Gen or
// Delete block and a client pointer that is a buffer offset. Where the record is laid out is read
// from gl1.def's columns, so a shim that wrote a field in the wrong place or with the wrong width
// shows as a value apitrace did not see.
#ifndef Y3D_E2E_APITRACE_GL1_COMPARE_H
#define Y3D_E2E_APITRACE_GL1_COMPARE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apitrace_compare.h"
#include "capture_client.h"

namespace y3dapitrace {

// A GL ES 1 call with a token and its record's columns in gl1.def, as text.
struct Gl1Row {
  std::string params, record, words, values, block;
  uint32_t id;
};
inline const std::map<std::string, Gl1Row>& gl1Rows() {
  static const std::map<std::string, Gl1Row> rows = [] {
    std::map<std::string, Gl1Row> m;
    struct Row {
      const char *name, *kind, *params, *record, *words, *values, *block;
      uint32_t number;
    };
    const Row all[] = {
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, record, words, values, block, hooks) \
  {#name, #kind, #params, #record, #words, #values, #block, number},
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
    };
    for (const Row& r : all)
      if (strcmp(r.kind, "RECORD") == 0) m[r.name] = Gl1Row{r.params, r.record, r.words, r.values, r.block, 0x03050000u | r.number};
    return m;
  }();
  return rows;
}

// The comma-separated parts of "(a, f(b, c), d)" or "Y_COPY(a, 4, n)" between its outer
// parentheses, trimmed.
inline std::vector<std::string> gl1Parts(const std::string& text) {
  std::vector<std::string> parts;
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return parts;
  std::string part;
  int depth = 0;
  auto push = [&] {
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    parts.push_back(part);
    part.clear();
  };
  for (size_t k = open + 1; k < close; ++k) {
    const char ch = text[k];
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (ch == ',' && depth == 0) push();
    else part += ch;
  }
  push();
  return parts;
}

// The macro name of a column ("Y_COPY" of "Y_COPY(a, 4, n)").
inline std::string gl1Macro(const std::string& column) { return column.substr(0, column.find('(')); }

// A parameter list's types and names: "(GLenum light, const GLfloat *params)".
struct Gl1Params {
  std::vector<std::string> types, names;
  int index(const std::string& name) const {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) return static_cast<int>(k);
    return -1;
  }
};
inline Gl1Params gl1Params(const std::string& params) {
  Gl1Params p;
  for (const std::string& part : gl1Parts(params)) {
    const size_t at = part.find_last_of(" *");
    p.types.push_back(at == std::string::npos ? part : part.substr(0, at + 1));
    p.names.push_back(at == std::string::npos ? part : part.substr(at + 1));
  }
  return p;
}

// The names of the GL ES headers with their values, read from the headers the build compiles
// against ("#define GL_LIGHT0 0x4000"), and the mapping where apitrace prints a value otherwise
// than those headers name it:
//   - apitrace names enums after desktop GL, without the OES suffix of the GL ES 1 extensions
//     (GL_FRAMEBUFFER for GL_FRAMEBUFFER_OES, GL_FUNC_ADD for GL_FUNC_ADD_OES, ...);
//   - a null pointer is NULL, and a boolean GL_TRUE or GL_FALSE (the record's word 1 or 0);
//   - bit masks are names joined by '|' (the record holds them or-ed);
//   - an enum passed through a float or fixed-point parameter (glFogf(GL_FOG_MODE, GL_LINEAR))
//     is printed by its name: the record holds its value as that float or integer.
inline const std::map<std::string, double>& gl1EnumValues() {
  static const std::map<std::string, double> values = [] {
    std::map<std::string, double> m;
    for (const char* header : {"GLES/gl.h", "GLES/glext.h", "GLES2/gl2.h", "GLES2/gl2ext.h", "GLES3/gl3.h"}) {
      std::ifstream in(std::string(Y3D_GLES_HEADERS_DIR) + "/" + header);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string define, name, value;
        if (!(words >> define >> name >> value) || define != "#define" || name.compare(0, 3, "GL_") != 0) continue;
        char* end = nullptr;
        const unsigned long long v = strtoull(value.c_str(), &end, 0);
        if (end && *end == 0) m.emplace(name, static_cast<double>(v));
      }
    }
    const std::pair<const char*, const char*> unsuffixed[] = {
        {"GL_FRAMEBUFFER", "GL_FRAMEBUFFER_OES"},         {"GL_RENDERBUFFER", "GL_RENDERBUFFER_OES"},
        {"GL_FUNC_ADD", "GL_FUNC_ADD_OES"},               {"GL_TEXTURE_CUBE_MAP", "GL_TEXTURE_CUBE_MAP_OES"},
        {"GL_REFLECTION_MAP", "GL_REFLECTION_MAP_OES"},   {"GL_NORMAL_MAP", "GL_NORMAL_MAP_OES"},
        {"GL_TEXTURE_GEN_MODE", "GL_TEXTURE_GEN_MODE_OES"}, {"GL_POINT_SPRITE", "GL_POINT_SPRITE_OES"},
        {"GL_COORD_REPLACE", "GL_COORD_REPLACE_OES"},     {"GL_COLOR_ATTACHMENT0", "GL_COLOR_ATTACHMENT0_OES"},
        {"GL_POINT_SIZE_ARRAY", "GL_POINT_SIZE_ARRAY_OES"}, {"GL_TEXTURE_CROP_RECT", "GL_TEXTURE_CROP_RECT_OES"},
        {"GL_CLIP_DISTANCE0", "GL_CLIP_PLANE0"}};
    for (const auto& u : unsuffixed)
      if (m.count(u.second)) m.emplace(u.first, m[u.second]);
    m["NULL"] = 0;
    return m;
  }();
  return values;
}

// apitrace's text of a scalar argument as a number, with the names above.
inline bool gl1TracedValue(const std::string& text, double* value) { return tracedValueIn(gl1EnumValues(), text, value); }

inline bool gl1IsFloat(const std::string& type) {
  return type.find("GLfloat") != std::string::npos || type.find("GLclampf") != std::string::npos;
}

// One recorded word against apitrace's text of the value: a float by its bits, any other type as
// the 32-bit integer the record widens it to.
inline void expectGl1Word(const std::string& what, const std::string& text, uint32_t word, bool isFloat) {
  expectWord(what, 0, text, word, isFloat, &gl1EnumValues());
}

// A GL ES 1 record's words: those y3d_list printed of it, then the token's own past them.
struct Gl1Record {
  const ycapture::Token* token = nullptr;
  std::vector<uint32_t> listed;
  uint32_t word(size_t k) const { return k < listed.size() ? listed[k] : token->word(k); }
};

// A traced pointer argument that is a buffer offset (or null), not an address of the program.
inline bool gl1Offset(const std::string& text, uint64_t* offset) {
  if (text == "NULL") {
    *offset = 0;
    return true;
  }
  if (text.compare(0, 2, "0x") != 0) return false;
  *offset = strtoull(text.c_str(), nullptr, 16);
  return *offset < 0x10000;
}

// One call's record against its traced arguments, after its row's layout.
inline void expectGl1Arguments(const TracedCall& traced, const Gl1Record& record, const Gl1Row& row) {
  const std::string& name = traced.name;
  const Gl1Params params = gl1Params(row.params);
  ASSERT_EQ(traced.args.size(), params.names.size()) << name << ": apitrace's arguments";
  if (row.record == "EMPTY") {
    EXPECT_EQ(record.token->size, 0u) << name << ": a record without fields";
    return;
  }
  const std::vector<std::string> fields = gl1Parts(row.words);
  if (row.record == "BYTES") {  // one byte per field
    for (size_t k = 0; k < fields.size(); ++k) {
      const int a = params.index(fields[k]);
      ASSERT_GE(a, 0) << name;
      const uint32_t byte = k < record.token->payload.size() ? record.token->payload[k] : 0xFFFFFFFFu;
      expectGl1Word(name + " byte " + std::to_string(k), traced.args[a], byte, false);
    }
    return;
  }
  for (size_t k = 0; k < fields.size(); ++k) {
    const std::string what = name + " word " + std::to_string(k) + " (" + fields[k] + ")";
    if (fields[k] == "0") {
      EXPECT_EQ(record.word(k), 0u) << what;
      continue;
    }
    const int a = params.index(fields[k]);
    if (a < 0) continue;  // a word the record computes (a byte count)
    const std::string& text = traced.args[a];
    // Addresses of the program's memory and out-pointers carry nothing comparable.
    if (params.types[a].find('*') != std::string::npos || text.empty() || text[0] == '&' || text[0] == '{' ||
        text.compare(0, 5, "blob(") == 0)
      continue;
    expectGl1Word(what, text, record.word(k), gl1IsFloat(params.types[a]));
  }
  size_t fixed = fields.size();
  const std::vector<std::string> values = gl1Parts(row.values);
  if (gl1Macro(row.values) == "Y_COPY" && values.size() == 3) {
    // The values the pointer gives, as many as apitrace shows (it knows the pname's count too).
    const int a = params.index(values[0]);
    ASSERT_GE(a, 0) << name;
    const size_t room = strtoul(values[1].c_str(), nullptr, 10);
    const std::vector<std::string> e = elements(traced.args[a]);
    EXPECT_LE(e.size(), room) << name << ": apitrace shows more values than the record has room for";
    for (size_t j = 0; j < e.size() && j < room; ++j)
      expectGl1Word(name + " value " + std::to_string(j), e[j], record.word(fixed + j), gl1IsFloat(params.types[a]));
    fixed += room;
  }
  if (gl1Macro(row.values) == "Y_CLIENT" && values.size() == 1) {
    const int a = params.index(values[0]);
    ASSERT_GE(a, 0) << name;
    const size_t at = (fixed + 1) / 2 * 2;  // a u64 at an 8-aligned offset
    uint64_t offset = 0;
    if (gl1Offset(traced.args[a], &offset)) {
      EXPECT_EQ(uint64_t(record.word(at)) | uint64_t(record.word(at + 1)) << 32, offset)
          << name << ": the buffer offset of the pointer";
    }
    fixed = at + 2;
  }
  const std::string block = gl1Macro(row.block);
  if (block == "Y_GEN" || block == "Y_DELETE") {
    const std::vector<std::string> b = gl1Parts(row.block);
    const int a = b.size() == 2 ? params.index(b[1]) : -1;
    ASSERT_GE(a, 0) << name;
    const std::vector<std::string> e = elements(traced.args[a]);
    EXPECT_EQ(record.token->size, 4 * (fixed + e.size())) << name << ": the block holds " << e.size() << " names";
    for (size_t j = 0; j < e.size(); ++j) expectGl1Word(name + " name " + std::to_string(j), e[j], record.word(fixed + j), false);
  }
}

// The first words y3d_list printed of each token of a listing, in the listing's order ("words
// 0x1, 0x2" at the end of a line; none for a token without them).
inline std::vector<std::vector<uint32_t>> listedWords(const std::string& listing) {
  std::vector<std::vector<uint32_t>> out;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    out.emplace_back();
    const size_t at = line.find("  words ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 8));
    std::string w;
    while (std::getline(words, w, ',')) out.back().push_back(static_cast<uint32_t>(strtoul(w.c_str(), nullptr, 16)));
  }
  return out;
}

}  // namespace y3dapitrace

#endif

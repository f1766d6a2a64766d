/*
 * Grows one byte vector token by token and finally puts it in a file. The frame, EGL and GL ES 2/3
 * call helpers gather 32-bit words, put a size word in front and end in token(), which writes a
 * header with the payload's real size and then the payload. header(), raw() and cut() go around
 * that path, so the bytes need not form whole tokens. The header's size counts the whole payload,
 * while the size word inside a record counts itself and the record's fixed words. Names of GL ES
 * 2/3 calls are resolved through a table generated from gl2.def.
 */
#include "token_file_builder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "gl2_def_words.h"
#include "ystream.h"
#include "ystream_egl.h"

namespace y3dtest {

namespace {

struct Gl2Row {
  const char* name;
  uint32_t number;
  const char* words;
};
// Rows with and without a slot expand alike, so both kinds can be found by name. #words keeps the
// word list as text, which gl2FixedWords() counts later.
const Gl2Row kGl2Rows[] = {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, words, ...) \
  {#name, number, #words},
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

// A row whose number is 0 has no token and is passed over. An unknown name throws, so a misspelt
// call stops the test instead of producing a wrong id.
const Gl2Row& gl2Row(const char* call) {
  for (const Gl2Row& row : kGl2Rows)
    if (strcmp(row.name, call) == 0 && row.number) return row;
  throw std::invalid_argument(std::string("no GL ES 2/3 token for ") + call);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  // Shifting fixes the order to low byte first on any host: 0x0203 becomes 03 02 00 00.
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  out.insert(out.end(), b, b + 4);
}

std::vector<uint8_t> fromWords(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) put32(out, w);
  return out;
}

}  // namespace

uint32_t gl2TokenId(const char* call) { return YGL2_API_TOKEN_BASE | gl2Row(call).number; }
int gl2FixedWords(const char* call) { return y3dCountDefWords(gl2Row(call).words); }

TokenFileBuilder& TokenFileBuilder::token(uint32_t id, uint32_t instance, const std::vector<uint8_t>& payload) {
  // header() also counts the token, so nothing is added to tokens_ here.
  header(id, static_cast<uint32_t>(payload.size()), instance);
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

TokenFileBuilder& TokenFileBuilder::words(uint32_t id, uint32_t instance, std::initializer_list<uint32_t> w) {
  return words(id, instance, std::vector<uint32_t>(w));
}

TokenFileBuilder& TokenFileBuilder::words(uint32_t id, uint32_t instance, const std::vector<uint32_t>& w) {
  return token(id, instance, fromWords(w));
}

TokenFileBuilder& TokenFileBuilder::frameStart(uint32_t frame, uint32_t threadId) {
  return words(YGC_FRAME_START, 0, {12, frame, threadId});
}

TokenFileBuilder& TokenFileBuilder::frameStop(uint32_t frame, uint32_t threadId) {
  return words(YGC_FRAME_STOP, 0, {12, frame, threadId});
}

TokenFileBuilder& TokenFileBuilder::eglApi(uint32_t number, uint32_t threadId, std::initializer_list<uint32_t> args) {
  // The 8 covers the size word and the thread id; the four arguments of eglMakeCurrent() give 8 +
  // 16 = 24.
  std::vector<uint32_t> w{static_cast<uint32_t>(8 + 4 * args.size()), threadId};
  w.insert(w.end(), args.begin(), args.end());
  return words(YEGL_API_TOKEN_BASE | number, 0, w);
}

TokenFileBuilder& TokenFileBuilder::eglMakeCurrent(uint32_t threadId, uint32_t display, uint32_t draw, uint32_t read,
                                                   uint32_t context) {
  return eglApi(0x12, threadId, {display, draw, read, context});
}

TokenFileBuilder& TokenFileBuilder::eglSwapBuffers(uint32_t threadId, uint32_t display, uint32_t surface) {
  return eglApi(0x19, threadId, {display, surface});
}

TokenFileBuilder& TokenFileBuilder::eglState(uint32_t id, std::initializer_list<uint32_t> w) {
  std::vector<uint32_t> all{static_cast<uint32_t>(4 + 4 * w.size())};
  all.insert(all.end(), w.begin(), w.end());
  return words(id, 0, all);
}

TokenFileBuilder& TokenFileBuilder::gl2Api(const char* call, uint32_t context, std::initializer_list<uint32_t> values,
                                           const std::vector<uint8_t>& variable) {
  // The larger count wins, so no value is dropped. For a row of 3 words, 2 values leave the third
  // word 0 and the size word is 16; 5 values make it 24.
  const size_t fixedWords = std::max<size_t>(gl2FixedWords(call), values.size());
  std::vector<uint32_t> w(1 + fixedWords, 0);
  w[0] = static_cast<uint32_t>(4 * (1 + fixedWords));
  size_t i = 1;
  for (uint32_t v : values) w[i++] = v;
  std::vector<uint8_t> payload = fromWords(w);
  payload.insert(payload.end(), variable.begin(), variable.end());
  // Rounds up to a multiple of 4: a 16-byte fixed part with 5 variable bytes is 21 and becomes 24.
  // The size word stays 16, because it leaves out the variable block.
  payload.resize((payload.size() + 3) & ~size_t(3), 0);
  return token(gl2TokenId(call), context, payload);
}

TokenFileBuilder& TokenFileBuilder::gl2InitReport(uint32_t context, uint32_t threadId, uint32_t eglContext,
                                                  const char* vendor, const char* version, const char* renderer) {
  _YSTREAMGL2InitReport report;
  // Fields not set below, and string bytes past the terminator, reach the file as zeros rather
  // than stack contents.
  memset(&report, 0, sizeof(report));
  report.instanceId = context;
  report.coreInstanceId = 0x1000;
  // snprintf cuts a string that is too long for its field and still terminates it.
  snprintf(report.vendor, sizeof(report.vendor), "%s", vendor);
  snprintf(report.version, sizeof(report.version), "%s", version);
  snprintf(report.renderer, sizeof(report.renderer), "%s", renderer);
  report.threadId = threadId;
  report.eglContext = eglContext;
  report.readSurface = 0x51;
  report.drawSurface = 0x52;
  // The struct goes out as it lies in memory, so its layout and byte order are the host's, unlike
  // words written by put32().
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&report);
  return token(YGL2_REPORT_INIT, context, std::vector<uint8_t>(p, p + sizeof(report)));
}

TokenFileBuilder& TokenFileBuilder::gl2Versions(uint32_t context, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  std::vector<uint32_t> w;
  for (const auto& p : pairs) {
    w.push_back(p.first);
    w.push_back(p.second);
  }
  return words(YGL2_REPORT_VERSIONS, context, w);
}

TokenFileBuilder& TokenFileBuilder::gl2Capabilities(uint32_t context, const _YSTREAMGL2Capabilities& caps) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&caps);
  return token(YGL2_REPORT_CAPABILITIES, context, std::vector<uint8_t>(p, p + sizeof(caps)));
}

TokenFileBuilder& TokenFileBuilder::gl2Release(uint32_t context) { return token(YGL2_REPORT_RELEASE, context, {}); }

// The size is written as given and not compared with what follows. A header alone still counts as
// a token.
TokenFileBuilder& TokenFileBuilder::header(uint32_t id, uint32_t size, uint32_t instance) {
  put32(bytes_, id);
  put32(bytes_, size);
  put32(bytes_, instance);
  ++tokens_;
  return *this;
}

// Leaves tokens() unchanged, even if the bytes hold whole tokens.
TokenFileBuilder& TokenFileBuilder::raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

TokenFileBuilder& TokenFileBuilder::cut(size_t bytes) {
  // Cutting 8 of 20 bytes leaves 12; cutting 30 leaves none instead of wrapping below zero.
  // tokens() still counts the torn token.
  bytes_.resize(bytes < bytes_.size() ? bytes_.size() - bytes : 0);
  return *this;
}

TokenFileBuilder& TokenFileBuilder::repeat(const TokenFileBuilder& other, unsigned times) {
  for (unsigned i = 0; i < times; ++i) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    tokens_ += other.tokens_;
  }
  return *this;
}

std::string tempFilePath(const std::string& name) {
  // The process id separates test processes running side by side, and the serial separates calls
  // within one process, so the same name never gives the same path twice in a run. An empty TMPDIR
  // counts as unset.
  static std::atomic<unsigned> serial{0};
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/y3d_" + std::to_string(getpid()) + "_" +
         std::to_string(serial++) + "_" + name;
}

std::string TokenFileBuilder::write(const std::string& name) const {
  // A name with a slash is taken as the path itself and an existing file there is overwritten; a
  // bare name gets a fresh temporary path.
  const std::string path = name.find('/') != std::string::npos ? name : tempFilePath(name);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  // An empty builder skips the write and leaves an empty file, which is a valid result.
  if (!bytes_.empty() && fwrite(bytes_.data(), 1, bytes_.size(), f) != bytes_.size()) {
    fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  fclose(f);
  return path;
}

}  // namespace y3dtest

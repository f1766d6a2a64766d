// Test support: token files built token by token (headers, frame tokens, EGL API and state records,
// GL ES 2/3 API records laid out from gl2.def, the GL ES 2/3 registration records), and the
// malformed variants a reader of token files must survive.
#ifndef Y3D_TOKEN_FILE_BUILDER_H
#define Y3D_TOKEN_FILE_BUILDER_H

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ystream_gl2.h"

namespace y3dtest {

class TokenFileBuilder {
 public:
  // A whole token: header {id, payload size, instance} and the payload.
  TokenFileBuilder& token(uint32_t id, uint32_t instance, const std::vector<uint8_t>& payload);
  // A token whose payload is the given words.
  TokenFileBuilder& words(uint32_t id, uint32_t instance, std::initializer_list<uint32_t> words);
  TokenFileBuilder& words(uint32_t id, uint32_t instance, const std::vector<uint32_t>& words);

  // Frame start and stop {12, frame, thread id}.
  TokenFileBuilder& frameStart(uint32_t frame, uint32_t threadId);
  TokenFileBuilder& frameStop(uint32_t frame, uint32_t threadId);
  // An EGL API record of call number `number`: {size, thread id, arguments...}.
  TokenFileBuilder& eglApi(uint32_t number, uint32_t threadId, std::initializer_list<uint32_t> args);
  TokenFileBuilder& eglMakeCurrent(uint32_t threadId, uint32_t display, uint32_t draw, uint32_t read, uint32_t context);
  TokenFileBuilder& eglSwapBuffers(uint32_t threadId, uint32_t display, uint32_t surface);
  // An EGL state record (0x0203xxxx): {size, words...}.
  TokenFileBuilder& eglState(uint32_t id, std::initializer_list<uint32_t> words);
  // A GL ES 2/3 API record of the call named `call` in gl2.def: {size, the row's words...} filled
  // from values (missing words are 0, values beyond the row's words are extra fields of the fixed
  // part), then the variable block padded to 4 bytes.
  TokenFileBuilder& gl2Api(const char* call, uint32_t context, std::initializer_list<uint32_t> values,
                           const std::vector<uint8_t>& variable = {});
  // Registration records of the GL ES 2/3 layer.
  TokenFileBuilder& gl2InitReport(uint32_t context, uint32_t threadId, uint32_t eglContext, const char* vendor,
                                  const char* version, const char* renderer);
  TokenFileBuilder& gl2Versions(uint32_t context, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
  TokenFileBuilder& gl2Capabilities(uint32_t context, const _YSTREAMGL2Capabilities& caps);
  TokenFileBuilder& gl2Release(uint32_t context);

  // Malformed pieces.
  TokenFileBuilder& header(uint32_t id, uint32_t size, uint32_t instance);  // a header alone, claiming size
  TokenFileBuilder& raw(const std::vector<uint8_t>& bytes);
  TokenFileBuilder& cut(size_t bytes);  // drops bytes from the end (a torn last token)

  // Appends the tokens of another builder `times` times.
  TokenFileBuilder& repeat(const TokenFileBuilder& other, unsigned times);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t tokens() const { return tokens_; }
  // Writes the file (a unique path under the test's temporary directory unless given) and answers its path.
  std::string write(const std::string& name) const;

 private:
  std::vector<uint8_t> bytes_;
  size_t tokens_ = 0;
};

// The id of a GL ES 2/3 call's token and its fixed words after the size word, from gl2.def.
uint32_t gl2TokenId(const char* call);
int gl2FixedWords(const char* call);

// A unique path in the temporary directory.
std::string tempFilePath(const std::string& name);

}  // namespace y3dtest

#endif

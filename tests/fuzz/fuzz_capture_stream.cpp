// Fuzz target: the capture client's parsers of what arrives over the wire and from token files.
// The first input byte picks the parser; the rest is the bytes it reads:
//   even: packets as they come off the socket (a header, then as much of the payload as the header
//         announces), through the packet stream's header check and token reassembly;
//   odd:  back-to-back tokens, through splitTokens and, as a file, readTokenFile.
// Every token taken also goes through the readers of the OpenCL layer's answers (kernel records
// and the override requests they bring, reverts, analyzer results), each token's payload in a
// buffer of its own size.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_client.h"
#include "cl_requests.h"

namespace {

std::string g_path;

// Overrides of two names, one of them the longest a request carries.
const std::vector<ycapture::ClOverride> kOverrides = {{"scale", "a.cl", "kernel void scale() {}"},
                                                      {std::string(255, 'k'), "b.cl", "x"}};

void answers(const ycapture::Token& token, ycapture::ClOverrideRequests& requests) {
  ycapture::ClRevert revert;
  ycapture::ClAnalyzerResult result;
  if (ycapture::readClRevert(token, &revert) && revert.text.size() > token.payload.size()) __builtin_trap();
  if (ycapture::readClAnalyzerResult(token, &result) &&
      result.statistics.size() + result.log.size() > token.payload.size())
    __builtin_trap();
  if (!requests.take(token)) return;
  for (const auto& r : requests.due()) {
    const std::vector<uint8_t> sent = ycapture::clKernelOverrideToken(r.kernel, r.override->name, r.override->source);
    if (sent.size() != 12 + 276 + r.override->source.size()) __builtin_trap();
  }
}

void packets(const uint8_t* bytes, size_t size) {
  ycapture::PacketStream stream;
  ycapture::Token token;
  ycapture::ClOverrideRequests requests(kOverrides);
  size_t at = 0;
  while (size - at >= sizeof(_YSTREAMPacketHeader)) {
    _YSTREAMPacketHeader header;
    memcpy(&header, bytes + at, sizeof(header));
    at += sizeof(header);
    if (!stream.checkHeader(header)) {
      // A client drops the connection here; the stream starts over as on a new one.
      stream.reset();
      continue;
    }
    size_t payload = header.payloadBytes < size - at ? header.payloadBytes : size - at;
    // The payload is copied to a buffer of its own size, so that reading past it is caught.
    std::vector<uint8_t> copy(bytes + at, bytes + at + payload);
    at += payload;
    stream.appendPayload(copy.data(), copy.size());
    while (stream.nextToken(&token)) answers(token, requests);
    if (stream.hasToken()) __builtin_trap();  // every whole token was taken
  }
}

void tokens(const uint8_t* bytes, size_t size) {
  size_t leftover = 0;
  std::vector<ycapture::Token> split = ycapture::splitTokens(bytes, size, &leftover);
  if (leftover > size) __builtin_trap();
  FILE* file = fopen(g_path.c_str(), "wb");
  if (!file) __builtin_trap();
  if (size && fwrite(bytes, 1, size, file) != size) __builtin_trap();
  fclose(file);
  std::vector<ycapture::Token> read;
  std::string error;
  bool ok = ycapture::readTokenFile(g_path, &read, &error);
  // The file holds the same bytes: whole tokens read back as split, a partial last one is an error.
  if (ok != (leftover == 0)) __builtin_trap();
  if (ok && read.size() != split.size()) __builtin_trap();
  ycapture::ClOverrideRequests requests(kOverrides);
  for (const ycapture::Token& t : split) answers(t, requests);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/fuzz_capture_stream.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) __builtin_trap();
  close(fd);
  g_path = path;
  atexit([] { unlink(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    tokens(data + 1, size - 1);
  else
    packets(data + 1, size - 1);
  return 0;
}

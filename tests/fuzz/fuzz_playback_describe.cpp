// Fuzz target: the GL ES 2/3 registration-record describer over token bytes. The first input
// byte picks the verbosity (0 to 3) and the output buffer's size; the next four the token id's low
// bits (0x040100xx); the rest is the payload, in an allocation of exactly its size.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "yplayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t verbosity = data[0] & 3;
  const uint32_t outSize = (data[0] >> 2) * 17;  // 0 to 1071 bytes
  const uint32_t id = 0x04010000u | (data[1] & 0x0F);
  const size_t payloadSize = size - 2;
  std::unique_ptr<uint8_t[]> payload(new uint8_t[payloadSize ? payloadSize : 1]);
  if (payloadSize) memcpy(payload.get(), data + 2, payloadSize);
  const _YSTREAMHeader header{id, static_cast<uint32_t>(payloadSize), 0x1234};
  const TokenPtr token(&header, payload.get(), nullptr);
  std::unique_ptr<char[]> out(new char[outSize ? outSize : 1]);
  const int n = YPlaybackTokenContextGL2::DescribeClientStateToken(
      token, static_cast<EYPlaybackTokenDescribeVerbosity>(verbosity), outSize ? out.get() : nullptr, outSize);
  const int length = YPlaybackTokenContextGL2::DescribeClientStateToken(
      token, static_cast<EYPlaybackTokenDescribeVerbosity>(verbosity), nullptr, 0);
  if (n != length) __builtin_trap();
  if (n >= 0 && outSize && strlen(out.get()) != (static_cast<uint32_t>(n) < outSize ? static_cast<uint32_t>(n) : outSize - 1))
    __builtin_trap();
  for (size_t i = 0; i + 4 <= payloadSize; i += 4) {
    uint32_t value;
    memcpy(&value, payload.get() + i, 4);
    if (YPlaybackTokenContextGL2::LookupEnumName(value)[0] == '\0') __builtin_trap();
  }
  return 0;
}

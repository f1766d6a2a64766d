// The GL ES 2/3 API token: a 12-byte header {0x0405NNNN, payload bytes, instance id}, the fixed
// part {own size, one 32-bit field per argument, the result}, then the variable blocks, each
// padded to a multiple of 4 with zero bytes. Every shim of the layer writes its token through
// this header; the gate (instance, log flags, switches) is the call's.
#ifndef YGL2TOOLS_RECORD_H
#define YGL2TOOLS_RECORD_H

#include <stdint.h>
#include <string.h>

#include "ygl2tools.h"

// The call's gate: the instance of the context handle, its core state and the log flags read
// once at the start of the shim.
struct YGL2Call {
  _YGL2ToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
  uint32_t flags = 0;
  void* ctx = nullptr;

  // Looks the instance up; false (and nothing else set but ctx) when the context has none.
  // The instance found must have the whole handle: one of another context whose handle only
  // shares the low 32 bits is not taken.
  bool begin(void* context);
  // Log flags non-zero and the applied API-token switch on. Inline: every shim asks it.
  bool apiTokens() const { return instance && flags && on(logging().apiTokens); }
  // Log flags non-zero and the API-token or the draw-token switch on (clears and draws).
  bool drawTokens() const { return instance && flags && (on(logging().apiTokens) || on(logging().drawTokens)); }
  const YGL2ToolsLoggingBlock& logging() const { return instance->appliedLogging; }
  const YGL2ToolsOverrideBlock& overrides() const { return instance->appliedOverrides; }
  // Reads one applied switch (atomically).
  static uint8_t on(const uint8_t& field) { return y3dLoad(field); }
};

// One variable block: bytes straight from the caller's memory, padded with zeros to 4 on the
// wire. A null pointer or zero bytes write nothing.
struct YGL2Block {
  const void* data;
  uint32_t bytes;
};

// Writes one token under the log lock: header, fixed part, blocks in order. The payload size is
// fixedBytes + every block rounded up to 4.
void ygl2ToolsWriteAPIToken(const YGL2Call& call, uint32_t id, const void* fixed, uint32_t fixedBytes,
                            const YGL2Block* blocks = nullptr, uint32_t blockCount = 0);

// A block of pixel rows gathered from application memory: `images` images of `rows` rows of
// rowBytes bytes each, the rows rowStride bytes apart and the images imageStride bytes apart
// (the unpack layout). On the wire the rows follow each other tightly, then zero bytes up to a
// multiple of 4. No rows or no memory is an empty block.
struct YGL2Rows {
  const uint8_t* first = nullptr;
  uint32_t rowBytes = 0;
  uint32_t rows = 0;
  uint32_t images = 0;
  uint64_t rowStride = 0;
  uint64_t imageStride = 0;
  uint64_t bytes() const {
    return first ? static_cast<uint64_t>(rowBytes) * rows * images : 0;
  }
};

// Writes one token under the log lock: header, fixed part, the rows. A block whose bytes do not
// fit the payload is left out (the fixed part still goes).
void ygl2ToolsWriteAPITokenRows(const YGL2Call& call, uint32_t id, const void* fixed, uint32_t fixedBytes,
                                const YGL2Rows& rows);

// The byte count of a block of `count` elements of `elementBytes`: 0 when count <= 0 or when the
// product does not fit in 32 bits (such a block is left out).
inline uint32_t ygl2ToolsBlockBytes(int64_t count, uint64_t elementBytes) {
  if (count <= 0 || elementBytes == 0) return 0;
  const uint64_t n = static_cast<uint64_t>(count);
  if (n > 0xFFFFFFFFull / elementBytes) return 0;
  return static_cast<uint32_t>(n * elementBytes);
}

// A name array block of n names: empty when n <= 0 or names is null.
inline YGL2Block ygl2ToolsNameBlock(int64_t n, const uint32_t* names) {
  return YGL2Block{names, names ? ygl2ToolsBlockBytes(n, 4) : 0u};
}
// A string block: the characters and the NUL (the writer pads with zeros to 4); a null string
// gives an empty block.
inline YGL2Block ygl2ToolsStringBlock(const char* text) {
  return text ? YGL2Block{text, ygl2ToolsBlockBytes(static_cast<int64_t>(strlen(text)) + 1, 1)} : YGL2Block{nullptr, 0};
}
// The byte count of a block as it stands in the fixed part: rounded up to 4 ((length + 4) with
// the low two bits cleared for a string), 0 for an empty one.
inline uint32_t ygl2ToolsBlockWireBytes(const YGL2Block& block) {
  return block.data ? y3dPad4(block.bytes) : 0u;
}

// A token of a fixed part {size, words...} and blocks; without words and blocks the header alone
// (a call with neither arguments nor a result has no fixed part).
template <typename... W>
inline void ygl2ToolsWriteWords(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t blockCount,
                                W... words) {
  if constexpr (sizeof...(W) == 0) {
    ygl2ToolsWriteAPIToken(call, id, nullptr, 0, blocks, blockCount);
  } else {
    const auto record = y3dSizedRecord(words...);
    if (blockCount == 0) {
      const Y3DToolsPiece piece = y3dPiece(record);
      y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), &piece, 1);
    } else {
      ygl2ToolsWriteAPIToken(call, id, record.data(), static_cast<uint32_t>(sizeof(record)), blocks, blockCount);
    }
  }
}

// Words of the records read out of the caller's memory: the value a pointer points to (after
// the driver call for the calls that answer through it), element i of an input array; 0 for a
// null pointer.
template <typename T>
inline uint32_t ygl2ValueOf(const T* p) {
  return p ? y3dWord(*p) : 0u;
}
template <typename T>
inline uint32_t ygl2ElementOf(const T* p, int i) {
  return p ? y3dWord(p[i]) : 0u;
}

// Values printed by the text tokens: element i of a float array widened to double, the integer a
// pointer points to at the call; 0 for a null pointer.
inline double ygl2DoubleOf(const float* p, int i) { return p ? static_cast<double>(p[i]) : 0.0; }
inline int ygl2IntegerOf(const int* p) { return p ? *p : 0; }
inline long long ygl2Integer64Of(const int64_t* p) { return p ? static_cast<long long>(*p) : 0; }
inline unsigned long long ygl2Unsigned64Of(const uint64_t* p) { return p ? static_cast<unsigned long long>(*p) : 0; }

// The text token of a call that has no record of its own: the format filled in with the values
// (at most 255 characters and the NUL in its 256-byte text), to the call's channels.
void ygl2ToolsWriteText(const YGL2Call& call, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The frame boundary of a frame-delimiting call, when its bit is in the active mask.
inline void ygl2ToolsEndFrameIf(const YGL2Call& call, uint32_t bit) {
  if (call.core && (y3dToolsGetFrameDelimiters(call.core) & bit)) y3dToolsNewFrame(call.core);
}

// ---- services of the API record for the other parts of the layer ----
extern "C" {
// The text token 0x0102000D {12, 0x74000001, 256} + a 256-byte text for calls without a record.
Y3D_EXPORT void ygl2ToolsLogAPIText(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bytes per pixel of a (format, type) pair that sizes the texture pixel blocks of API tokens.
Y3D_EXPORT uint32_t ygl2ToolsTexBytesPerPixel(uint32_t format, uint32_t type);
}

#ifdef Y3D_TESTING
extern "C" {
// The token writer behind the gate of a shim (instance of ctx, log flags, API-token switch), for
// the writer's tests: blockCount blocks of the given data and byte counts.
Y3D_EXPORT void ygl2ToolsTestWriteAPIToken(void* ctx, uint32_t id, const void* fixed, uint32_t fixedBytes,
                                           const YGL2Block* blocks, uint32_t blockCount);
}
#endif

#endif

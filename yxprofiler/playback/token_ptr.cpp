// Token handles: empty, in memory, or a counted hold on a token of an index.
#include "yplayback.h"

// Keeps a token's memory reachable for as long as a handle to it lives. Each handle with an index
// takes its own hold through take() and gives it back through release(), so copies live
// independently. If the index cannot supply the token, header stays null and the accessors answer
// 0. Pointers to a token in memory are copied as they are and not freed here.
TokenPtr::TokenPtr()
    : index(nullptr), thread(0), frame(0), token(0), header(nullptr), payload(nullptr), extra(nullptr),
      globalFrame(0) {}

TokenPtr::TokenPtr(const _YSTREAMHeader* h, const void* p, const void* e)
    : index(nullptr), thread(0), frame(0), token(0), header(h), payload(static_cast<const uint8_t*>(p)),
      extra(static_cast<const uint8_t*>(e)), globalFrame(0) {}

TokenPtr::TokenPtr(YPlaybackIndex* i, uint32_t t, uint32_t f, uint32_t k)
    : index(i), thread(t), frame(f), token(k), header(nullptr), payload(nullptr), extra(nullptr), globalFrame(0) {
  take();
}

TokenPtr::TokenPtr(const TokenPtr& other)
    : index(other.index), thread(other.thread), frame(other.frame), token(other.token), header(nullptr),
      payload(nullptr), extra(nullptr), globalFrame(0) {
  if (index) {
    take();
  } else {
    header = other.header;
    payload = other.payload;
    extra = other.extra;
  }
}

TokenPtr& TokenPtr::operator=(const TokenPtr& other) {
  // Copy the source first: it may be this handle.
  YPlaybackIndex* const i = other.index;
  const uint32_t t = other.thread, f = other.frame, k = other.token;
  const _YSTREAMHeader* const h = other.header;
  const uint8_t* const p = other.payload;
  const uint8_t* const e = other.extra;
  // On self-assignment this drops the hold and take() asks for the token again, so a header
  // pointer read from the handle earlier may be stale.
  release();
  index = i;
  thread = t;
  frame = f;
  token = k;
  header = nullptr;
  payload = nullptr;
  extra = nullptr;
  globalFrame = 0;
  if (index) {
    take();
  } else {
    header = h;
    payload = p;
    extra = e;
  }
  return *this;
}

TokenPtr::~TokenPtr() { release(); }

void TokenPtr::take() {
  header = index->GetToken(thread, frame, token, &globalFrame);
  payload = header ? reinterpret_cast<const uint8_t*>(header) + YSTREAM_HEADER_SIZE : nullptr;
}

void TokenPtr::release() {
  // The index keys holds by file-wide frame number. A thread's frame 0 may be frame 3 of the file,
  // so passing frame could release another token.
  if (index && header) index->ReleaseToken(globalFrame, token);
  header = nullptr;
  payload = nullptr;
}

Y3DToolsRecordView TokenPtr::view(uint32_t fixedSize) const {
  if (!header) return Y3DToolsRecordView(nullptr, 0);
  return Y3DToolsRecordView(payload, payloadSize(), extra, fixedSize);
}

uint32_t TokenPtr::id() const { return header ? header->id : 0; }
uint32_t TokenPtr::payloadSize() const { return header ? header->size : 0; }
uint32_t TokenPtr::instance() const { return header ? header->instance : 0; }

#include "token_reader.h"

#include <string.h>

#include <sstream>

#include "y3dtools_testing.h"
#include "ystream.h"

namespace y3dtest {

namespace {

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t Token::word(size_t i) const {
  if (i >= payload.size() / 4) return 0;
  return readU32(payload.data() + 4 * i);
}

bool PacketStream::addPacket(const void* packet, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(packet);
  std::ostringstream why;
  if (!p || size < YSTREAM_HEADER_SIZE) {
    why << "packet " << packets_ << ": " << size << " bytes, shorter than its header";
  } else if (size > YSTREAM_PACKET_SIZE) {
    why << "packet " << packets_ << ": " << size << " bytes, more than " << YSTREAM_PACKET_SIZE;
  } else {
    const uint32_t magic = readU32(p);
    const uint32_t sequence = readU32(p + 4);
    const uint32_t payload = readU32(p + 8);
    if (magic != YSTREAM_PACKET_MAGIC) {
      why << "packet " << packets_ << ": magic 0x" << std::hex << magic;
    } else if (payload != size - YSTREAM_HEADER_SIZE) {
      why << "packet " << packets_ << ": header says " << payload << " payload bytes, " << size - YSTREAM_HEADER_SIZE
          << " follow";
    } else if (haveSequence_ && sequence <= lastSequence_) {
      why << "packet " << packets_ << ": sequence " << sequence << " after " << lastSequence_;
    } else {
      bytes_.insert(bytes_.end(), p + YSTREAM_HEADER_SIZE, p + size);
      haveSequence_ = true;
      lastSequence_ = sequence;
      ++packets_;
      return true;
    }
  }
  if (error_.empty()) error_ = why.str();
  return false;
}

void PacketStream::clear() {
  bytes_.clear();
  packets_ = 0;
  haveSequence_ = false;
  lastSequence_ = 0;
  error_.clear();
}

std::vector<Token> splitTokens(const uint8_t* bytes, size_t size, size_t* leftover) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (bytes && size - pos >= YSTREAM_HEADER_SIZE) {
    const uint8_t* h = bytes + pos;
    const uint64_t payload = readU32(h + 4);
    if (payload > size - pos - YSTREAM_HEADER_SIZE) break;
    Token t;
    t.id = readU32(h);
    t.size = static_cast<uint32_t>(payload);
    t.instance = readU32(h + 8);
    t.payload.assign(h + YSTREAM_HEADER_SIZE, h + YSTREAM_HEADER_SIZE + payload);
    tokens.push_back(std::move(t));
    pos += YSTREAM_HEADER_SIZE + payload;
  }
  if (leftover) *leftover = bytes ? size - pos : 0;
  return tokens;
}

std::vector<uint32_t> tokenIds(const std::vector<Token>& tokens) {
  std::vector<uint32_t> ids;
  ids.reserve(tokens.size());
  for (const Token& t : tokens) ids.push_back(t.id);
  return ids;
}

ChannelZeroCapture::ChannelZeroCapture() { y3dToolsTestSetPacketSink(&ChannelZeroCapture::sink, this); }

ChannelZeroCapture::~ChannelZeroCapture() { y3dToolsTestSetPacketSink(nullptr, nullptr); }

uint32_t ChannelZeroCapture::sink(const void* bytes, uint64_t size, void* context) {
  auto* self = static_cast<ChannelZeroCapture*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (!self->accepting_) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  self->raw_.emplace_back(p, p + size);
  self->stream_.addPacket(bytes, static_cast<size_t>(size));
  return 1;
}

std::vector<Token> ChannelZeroCapture::tokens() {
  std::lock_guard<std::mutex> lock(mutex_);
  return splitTokens(stream_.bytes().data(), stream_.bytes().size());
}

std::vector<uint32_t> ChannelZeroCapture::ids() { return tokenIds(tokens()); }

std::vector<std::vector<uint8_t>> ChannelZeroCapture::packets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

std::string ChannelZeroCapture::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stream_.error();
}

void ChannelZeroCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  stream_.clear();
  raw_.clear();
}

void ChannelZeroCapture::setAccepting(bool accept) {
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = accept;
}

}  // namespace y3dtest

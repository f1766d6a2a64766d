/*
 * Turns flushed packets back into tokens. The sink hands each packet to PacketStream, which checks
 * and strips its header and joins the payloads, so a token may span packets; tokens() splits the
 * joined bytes anew on each call. One mutex guards the stream, the raw packets and the accepting
 * flag. flushedCount() and flushedSince() work as a pair: the count taken before an action is the
 * mark for the tokens after it.
 */
#include "token_reader.h"

#include <string.h>

#include <sstream>

#include "y3dtools.h"
#include "y3dtools_testing.h"
#include "ystream.h"

namespace y3dtest {

bool PacketStream::addPacket(const void* packet, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(packet);
  std::ostringstream why;
  // The size is checked before the header is copied out, so a short packet is never read past its
  // end.
  if (!p || size < YSTREAM_HEADER_SIZE) {
    why << "packet " << packets_ << ": " << size << " bytes, shorter than its header";
  } else if (size > YSTREAM_PACKET_SIZE) {
    why << "packet " << packets_ << ": " << size << " bytes, more than " << YSTREAM_PACKET_SIZE;
  } else {
    _YSTREAMPacketHeader header;
    memcpy(&header, p, sizeof(header));
    // Tested before checkHeader(), so a packet with a wrong length does not reach the sequence
    // check.
    if (header.payloadBytes != size - YSTREAM_HEADER_SIZE) {
      why << "packet " << packets_ << ": header says " << header.payloadBytes << " payload bytes, "
          << size - YSTREAM_HEADER_SIZE << " follow";
    } else if (!headers_.checkHeader(header)) {
      why << headers_.error();
    } else {
      bytes_.insert(bytes_.end(), p + YSTREAM_HEADER_SIZE, p + size);
      ++packets_;
      return true;
    }
  }
  // Later failures keep the first message, which is usually the cause of the rest.
  if (error_.empty()) error_ = why.str();
  return false;
}

void PacketStream::clear() {
  headers_.reset();
  bytes_.clear();
  packets_ = 0;
  error_.clear();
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
  // A refused packet leaves no trace, neither in raw_ nor as an error.
  if (!self->accepting_) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Kept before the check, so packets() also shows malformed ones. The sink still answers 1 for
  // them; only error() tells.
  self->raw_.emplace_back(p, p + size);
  self->stream_.addPacket(bytes, static_cast<size_t>(size));
  return 1;
}

std::vector<Token> ChannelZeroCapture::tokens() {
  std::lock_guard<std::mutex> lock(mutex_);
  return splitTokens(stream_.bytes().data(), stream_.bytes().size());
}

// Takes no lock of its own: tokens() locks the mutex, which is not recursive.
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

size_t flushedCount(ChannelZeroCapture& capture, _Y3DToolsState* core) {
  if (core) y3dToolsLogFlushLogBuffer(core, 0);
  return capture.tokens().size();
}

std::vector<Token> flushedSince(ChannelZeroCapture& capture, _Y3DToolsState* core, size_t mark) {
  if (core) y3dToolsLogFlushLogBuffer(core, 0);
  std::vector<Token> all = capture.tokens();
  // With 5 tokens, mark 3 gives the last two and mark 5 none. A mark does not survive
  // capture.clear(), which restarts the count.
  if (mark >= all.size()) return {};
  return std::vector<Token>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
}

}  // namespace y3dtest

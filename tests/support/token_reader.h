// Test support: reading the channel-0 packet stream and splitting it into tokens.
#ifndef Y3D_TOKEN_READER_H
#define Y3D_TOKEN_READER_H

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "capture_client.h"

struct _Y3DToolsState;

namespace y3dtest {

// Tokens and token splitting are the capture client's.
using Token = ycapture::Token;
using ycapture::splitTokens;

// Concatenates packets after checking each header: magic 0xABCD0001, at most 1024 bytes in all,
// payload bytes equal to what follows the header, sequence values strictly increasing.
class PacketStream {
 public:
  // False (and error set) when the packet is malformed; the packet is then not added.
  bool addPacket(const void* packet, size_t size);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t packets() const { return packets_; }
  const std::string& error() const { return error_; }
  void clear();

 private:
  ycapture::PacketStream headers_;  // checks magic, size and sequence
  std::vector<uint8_t> bytes_;
  size_t packets_ = 0;
  std::string error_;
};

std::vector<uint32_t> tokenIds(const std::vector<Token>& tokens);

// Installs the test packet sink of the tools library for its lifetime: channel 0 counts as
// connected and every flushed packet is checked and kept.
class ChannelZeroCapture {
 public:
  ChannelZeroCapture();
  ~ChannelZeroCapture();
  ChannelZeroCapture(const ChannelZeroCapture&) = delete;
  ChannelZeroCapture& operator=(const ChannelZeroCapture&) = delete;

  std::vector<Token> tokens();    // every whole token received so far
  std::vector<uint32_t> ids();    // their ids
  std::vector<std::vector<uint8_t>> packets();  // the raw packets, as sent
  std::string error();            // the first malformed packet, if any
  void clear();
  // Makes the sink refuse packets (as a failed send does).
  void setAccepting(bool accept);

 private:
  static uint32_t sink(const void* bytes, uint64_t size, void* context);
  std::mutex mutex_;
  PacketStream stream_;
  std::vector<std::vector<uint8_t>> raw_;
  bool accepting_ = true;
};

// Flushes channel 0 of the core state and answers the number of tokens received so far, or the
// tokens received from index mark on.
size_t flushedCount(ChannelZeroCapture& capture, _Y3DToolsState* core);
std::vector<Token> flushedSince(ChannelZeroCapture& capture, _Y3DToolsState* core, size_t mark);

}  // namespace y3dtest

#endif

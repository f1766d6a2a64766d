// The profiler's side of the wire: connect to the tools library's TCP server, send command
// tokens, read the outgoing packet stream checking every packet header, reassemble the token
// stream across packets, and read and write token files (tokens back to back, no file header).
#ifndef Y3D_CAPTURE_CLIENT_H
#define Y3D_CAPTURE_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "y3dtools_token_walker.h"
#include "ystream.h"

namespace ycapture {

enum : uint16_t { kDefaultPort = 20817 };

struct Token {
  uint32_t id = 0;
  uint32_t size = 0;  // payload bytes
  uint32_t instance = 0;
  std::vector<uint8_t> payload;

  // Payload word i (little-endian u32); 0 past the end.
  uint32_t word(size_t i) const;
  // Bytes on the wire: header and payload.
  size_t wireBytes() const { return sizeof(_YSTREAMHeader) + payload.size(); }
};

// Header and payload of one token, as sent and as stored in token files.
std::vector<uint8_t> encodeToken(uint32_t id, const void* payload, uint32_t size, uint32_t instance = 0);
std::vector<uint8_t> encodeToken(const Token& token);

// Splits back-to-back tokens; *leftover (when given) gets the bytes of an incomplete last token.
std::vector<Token> splitTokens(const uint8_t* bytes, size_t size, size_t* leftover = nullptr);

bool writeTokenFile(const std::string& path, const std::vector<Token>& tokens, std::string* error);
// A file whose last token is incomplete is an error.
bool readTokenFile(const std::string& path, std::vector<Token>* tokens, std::string* error);
// The whole file's bytes.
bool readFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Checks the packet headers of the outgoing stream and joins the packets' payloads into the
// token stream: magic 0xABCD0001, at most 1012 payload bytes (1024 bytes in all) and sequence
// values strictly increasing from packet to packet.
class PacketStream {
 public:
  // Checks one header; false (and error()) when it is wrong. A good header's sequence value
  // becomes the one the next packet must exceed.
  bool checkHeader(const _YSTREAMPacketHeader& header);
  // Appends a checked packet's payload to the token stream.
  void appendPayload(const uint8_t* bytes, size_t size);
  // Takes the next whole token; false while none is complete.
  bool nextToken(Token* token);
  // The same, in place: the view points into the stream and holds until the next append.
  bool nextToken(Y3DToolsToken* token);
  // True when a whole token waits to be taken.
  bool hasToken() const;
  // Bytes of the token stream not yet taken (an incomplete token).
  size_t pendingBytes() const { return bytes_.size() - read_; }
  uint64_t packets() const { return packets_; }
  const std::string& error() const { return error_; }
  void reset();

 private:
  std::vector<uint8_t> bytes_;
  size_t read_ = 0;
  uint64_t packets_ = 0;
  bool haveSequence_ = false;
  uint32_t lastSequence_ = 0;
  std::string error_;
};

enum class Status {
  Ok,       // a packet or token arrived
  Timeout,  // nothing complete arrived in time
  Closed,   // the library closed the connection between packets
  Broken,   // a wrong packet header, a stream that ended inside a packet, or a socket error
};

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to 127.0.0.1:port, retrying until timeoutMs has passed. False (and error()) when
  // nothing accepted the connection in time.
  bool connect(uint16_t port, int timeoutMs);
  bool isOpen() const { return fd_ >= 0; }
  void close();
  // Closes with a reset instead of an orderly shutdown (a profiler that crashed).
  void abort();

  bool sendToken(uint32_t id, const void* payload, uint32_t size, uint32_t instance = 0);
  bool sendBytes(const void* bytes, size_t size);

  // Waits up to timeoutMs for one whole packet; its header is checked and its payload joins the
  // token stream.
  Status readPacket(int timeoutMs);
  // Waits up to timeoutMs for the next whole token, reading packets as needed.
  Status readToken(Token* token, int timeoutMs);
  // The same without a copy: the view points into the client's stream and holds until the next
  // read on this client.
  Status readToken(Y3DToolsToken* token, int timeoutMs);
  // Reads and drops whatever arrives until the library closes the connection (Closed) or
  // timeoutMs has passed (Timeout).
  Status waitClosed(int timeoutMs);

  const std::string& error() const { return error_; }
  PacketStream& stream() { return stream_; }
  int fd() const { return fd_; }

 private:
  // Receives more bytes within the deadline; Ok when some arrived.
  Status receive(int64_t deadlineMs);

  // Makes room for one receive at the end of rx_: the bytes not yet taken move to the front.
  void makeRoom();

  int fd_ = -1;
  std::vector<uint8_t> rx_;  // received bytes in [rxRead_, rxFill_), not yet taken as packets
  size_t rxRead_ = 0;
  size_t rxFill_ = 0;
  bool headerChecked_ = false;  // the header at rxRead_ was checked
  PacketStream stream_;
  std::string error_;
};

// Milliseconds of a monotonic clock.
int64_t nowMs();

}  // namespace ycapture

#endif

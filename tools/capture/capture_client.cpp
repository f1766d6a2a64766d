/*
 * Moves tokens between a loopback TCP connection, memory and token files. Going in, receive()
 * fills rx_, readPacket() cuts packets out of it and passes header and payload to the
 * PacketStream, and readToken() repeats this until the stream holds a whole token. Two buffers
 * with their own read offsets, rx_ for packets and bytes_ for tokens, let a token span packets and
 * a packet hold several tokens. Going out, encodeToken() puts header and payload in one buffer,
 * which is either sent or written to a file. connect() begins with close(), which empties both
 * buffers, so no bytes of an earlier connection are left.
 */
#include "capture_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "y3dtools_token_walker.h"

namespace ycapture {

namespace {

constexpr size_t kHeader = sizeof(_YSTREAMHeader);
constexpr size_t kPacketHeader = sizeof(_YSTREAMPacketHeader);
// One receive takes up to this many bytes (a few hundred packets): a client reading a storm makes
// one system call per this many bytes, not one per packet.
constexpr size_t kReceiveBytes = size_t(1) << 18;

// A token the walk found, copied into `t` (whose payload keeps its memory when it is big enough).
void copyToken(const Y3DToolsToken& walked, Token* t) {
  t->id = walked.id;
  t->size = walked.size;
  t->instance = walked.instance;
  // The walked payload points into someone else's buffer, so the bytes are copied to let the token
  // outlive it.
  t->payload.assign(walked.payload, walked.payload + walked.size);
}

Token tokenOf(const Y3DToolsToken& walked) {
  Token t;
  copyToken(walked, &t);
  return t;
}

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 01 00 00
// 02 reads as 0x02000001.
uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string hex32(uint32_t v) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08X", v);
  return text;
}

std::string errnoText(int error) { return strerror(error); }

// Drops the consumed front of a byte vector once it is worth the copy.
void compact(std::vector<uint8_t>& bytes, size_t& read) {
  if (read == bytes.size()) {
    bytes.clear();
    read = 0;
  } else if (read > 65536 && read > bytes.size() / 2) {
    // Moving waits until the part dropped is larger than the part kept, so the copying stays in
    // proportion to what was consumed. With read at 70000, a vector of 100000 bytes moves 30000,
    // while one of 200000 is left alone.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(read));
    read = 0;
  }
}

}  // namespace

int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t Token::word(size_t i) const {
  // Goes by the payload's real length, not by the size field: 10 bytes hold words 0 and 1, and
  // word 2 would need 12, so it reads as 0.
  if (payload.size() < (i + 1) * 4) return 0;
  return readU32(payload.data() + i * 4);
}

std::vector<uint8_t> encodeToken(uint32_t id, const void* payload, uint32_t size, uint32_t instance) {
  std::vector<uint8_t> out;
  out.reserve(kHeader + size);
  putU32(out, id);
  putU32(out, size);
  putU32(out, instance);
  // With a null payload only the header comes out, and it still announces `size` bytes.
  if (size && payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), p, p + size);
  }
  return out;
}

std::vector<uint8_t> encodeToken(const Token& token) {
  // The size comes from the payload itself, so the header matches the bytes that follow even if
  // the token's size field differs.
  return encodeToken(token.id, token.payload.data(), static_cast<uint32_t>(token.payload.size()), token.instance);
}

std::vector<Token> splitTokens(const uint8_t* bytes, size_t size, size_t* leftover) {
  std::vector<Token> tokens;
  const uint64_t whole = y3dToolsForEachToken(bytes, size, [&](const Y3DToolsToken& t) {
    tokens.push_back(tokenOf(t));
    return true;
  });
  // The walk returns the bytes covered by whole tokens; the rest is the start of a token that was
  // cut off.
  if (leftover) *leftover = size - static_cast<size_t>(whole);
  return tokens;
}

bool writeTokenFile(const std::string& path, const std::vector<Token>& tokens, std::string* error) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot create " + path + ": " + errnoText(errno);
    return false;
  }
  bool ok = true;
  for (const Token& t : tokens) {
    const std::vector<uint8_t> bytes = encodeToken(t);
    if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      ok = false;
      break;
    }
  }
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write. A
  // file that failed part way is not removed.
  if (fclose(f) != 0) ok = false;
  if (!ok && error) *error = "cannot write " + path + ": " + errnoText(errno);
  return ok;
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "cannot open " + path + ": " + errnoText(errno);
    return false;
  }
  bytes->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it must be asked before the close.
  const bool readError = ferror(f) != 0;
  fclose(f);
  if (readError && error) *error = "cannot read " + path;
  return !readError;
}

bool readTokenFile(const std::string& path, std::vector<Token>* tokens, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readFileBytes(path, &bytes, error)) return false;
  size_t leftover = 0;
  std::vector<Token> parsed = splitTokens(bytes.data(), bytes.size(), &leftover);
  if (leftover) {
    if (error) *error = path + " ends inside a token (" + std::to_string(leftover) + " bytes left over)";
    return false;
  }
  // Assigned only after the whole file has parsed, so a failure leaves the caller's tokens as they
  // were.
  if (tokens) *tokens = std::move(parsed);
  return true;
}

// ---- PacketStream ----

bool PacketStream::checkHeader(const _YSTREAMPacketHeader& header) {
  if (header.magic != YSTREAM_PACKET_MAGIC) {
    error_ = "packet " + std::to_string(packets_) + ": wrong magic " + hex32(header.magic);
    return false;
  }
  if (header.payloadBytes > YSTREAM_PACKET_PAYLOAD) {
    error_ = "packet " + std::to_string(packets_) + ": " + std::to_string(header.payloadBytes) +
             " payload bytes (at most " + std::to_string(int(YSTREAM_PACKET_PAYLOAD)) + ")";
    return false;
  }
  // The first packet may carry any sequence value and gaps are accepted: after 7, both 8 and 12
  // pass, but 7 again fails. A header must therefore be checked only once.
  if (haveSequence_ && header.sequence <= lastSequence_) {
    error_ = "packet " + std::to_string(packets_) + ": sequence " + std::to_string(header.sequence) +
             " does not follow " + std::to_string(lastSequence_);
    return false;
  }
  haveSequence_ = true;
  lastSequence_ = header.sequence;
  return true;
}

void PacketStream::appendPayload(const uint8_t* bytes, size_t size) {
  // This and the insert below can move the bytes, which ends the life of views handed out by
  // nextToken().
  compact(bytes_, read_);
  // A token longer than what has come gets its whole room at once: growing by doubling would copy
  // what came at each step, and for a read-back of a large buffer that copy alone stops the reads
  // past the library's send deadline. Room that cannot be had is grown into as before.
  if (bytes_.size() - read_ >= YSTREAM_HEADER_SIZE) {
    _YSTREAMHeader header;
    memcpy(&header, bytes_.data() + read_, sizeof(header));
    // Counts from the start of the vector, as reserve() does, so the consumed bytes still in front
    // are included.
    const uint64_t whole = read_ + YSTREAM_HEADER_SIZE + static_cast<uint64_t>(header.size);
    // The max_size() test matters because reserve() would otherwise throw length_error, which the
    // handler below does not catch.
    if (whole > bytes_.capacity() && whole <= bytes_.max_size()) {
      try {
        bytes_.reserve(static_cast<size_t>(whole));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  bytes_.insert(bytes_.end(), bytes, bytes + size);
  packets_ += 1;
}

bool PacketStream::nextToken(Y3DToolsToken* token) {
  // The first whole token of what is left, if there is one. The bytes stay where they are until
  // the next append, which compacts.
  bool found = false;
  y3dToolsForEachToken(bytes_.data() + read_, bytes_.size() - read_, [&](const Y3DToolsToken& t) {
    if (token) *token = t;
    // Steps over header and payload together. Returning false then ends the walk, so one call
    // takes one token.
    read_ += static_cast<size_t>(t.length);
    found = true;
    return false;
  });
  return found;
}

bool PacketStream::nextToken(Token* token) {
  Y3DToolsToken view;
  if (!nextToken(&view)) return false;
  if (token) copyToken(view, token);
  // Must come after the copy, since compacting may move or clear the bytes the view points into.
  compact(bytes_, read_);
  return true;
}

bool PacketStream::hasToken() const {
  bool found = false;
  y3dToolsForEachToken(bytes_.data() + read_, bytes_.size() - read_, [&](const Y3DToolsToken&) {
    found = true;
    return false;
  });
  return found;
}

// Also forgets the last sequence value and the packet count, so the next stream may start at any
// sequence.
void PacketStream::reset() { *this = PacketStream(); }

// ---- Client ----

Client::~Client() { close(); }

bool Client::connect(uint16_t port, int timeoutMs) {
  close();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int64_t deadline = nowMs() + std::max(timeoutMs, 0);
  int lastError = 0;
  for (;;) {
    // Each attempt gets a new socket, because the state of one whose connect failed is
    // unspecified.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      error_ = "socket: " + errnoText(errno);
      return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      int one = 1;
      // Sends small command tokens at once instead of holding them back to be joined with later
      // data.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      fd_ = fd;
      error_.clear();
      return true;
    }
    // Saved now because the calls that follow may overwrite errno.
    lastError = errno;
    ::close(fd);
    // Tested after the attempt, so a timeout of 0 still tries once. With 120 ms and quick
    // refusals, the attempts come at about 0, 50, 100 and 150 ms.
    if (nowMs() >= deadline) break;
    usleep(50 * 1000);
  }
  error_ = "nothing listens on 127.0.0.1:" + std::to_string(port) + " (" + errnoText(lastError) + ")";
  return false;
}

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  rxRead_ = rxFill_ = 0;
  // Belongs with the offsets above: left true, it would let the first header of the next
  // connection through unchecked. error_ is kept, so the reason can still be read after closing.
  headerChecked_ = false;
  stream_.reset();
}

void Client::abort() {
  if (fd_ >= 0) {
    // Linger switched on with a time of 0 makes the close discard unsent data and reset the
    // connection.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  }
  close();
}

bool Client::sendToken(uint32_t id, const void* payload, uint32_t size, uint32_t instance) {
  const std::vector<uint8_t> bytes = encodeToken(id, payload, size, instance);
  return sendBytes(bytes.data(), bytes.size());
}

bool Client::sendBytes(const void* bytes, size_t size) {
  if (fd_ < 0) {
    error_ = "not connected";
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
    // into an error instead of a SIGPIPE that would end the process. The call blocks without a
    // deadline.
    ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "send: " + errnoText(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Client::makeRoom() {
  // The extra packet's worth of space guarantees kReceiveBytes free after the move below, as less
  // than one packet is then left over.
  if (rx_.size() < kReceiveBytes + YSTREAM_PACKET_SIZE) rx_.resize(kReceiveBytes + YSTREAM_PACKET_SIZE);
  if (rxRead_ == rxFill_) {
    rxRead_ = rxFill_ = 0;
  } else if (rx_.size() - rxFill_ < kReceiveBytes) {
    // Only the start of a packet is left when a receive is needed, so the move is short.
    memmove(rx_.data(), rx_.data() + rxRead_, rxFill_ - rxRead_);
    rxFill_ -= rxRead_;
    rxRead_ = 0;
  }
}

Status Client::receive(int64_t deadlineMs) {
  if (fd_ < 0) {
    error_ = "not connected";
    return Status::Broken;
  }
  makeRoom();
  // What has arrived already is taken without a poll; the poll waits only when nothing has.
  bool waited = false;
  for (;;) {
    if (waited) {
      const int64_t left = deadlineMs - nowMs();
      // Reached only after a receive found nothing, so even an expired deadline picks up bytes
      // that have already arrived.
      if (left <= 0) return Status::Timeout;
      pollfd p{fd_, POLLIN, 0};
      // Waiting in slices of at most a second keeps the cast to int in range; the loop works out
      // the time left again after each slice.
      int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
      if (ready == 0) continue;
      if (ready < 0) {
        if (errno == EINTR) continue;
        error_ = "poll: " + errnoText(errno);
        return Status::Broken;
      }
    }
    ssize_t n = recv(fd_, rx_.data() + rxFill_, rx_.size() - rxFill_, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      waited = true;
      continue;
    }
    // readPacket() takes every whole packet before it asks for more, so bytes still here are the
    // start of an unfinished one.
    const bool midPacket = rxFill_ > rxRead_;
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      if (midPacket) {
        error_ = "the stream ended inside a packet (" + std::to_string(rxFill_ - rxRead_) + " bytes of it arrived)";
        return Status::Broken;
      }
      error_ = "the library closed the connection";
      return Status::Closed;
    }
    if (n < 0) {
      error_ = "recv: " + errnoText(errno);
      return Status::Broken;
    }
    rxFill_ += static_cast<size_t>(n);
    return Status::Ok;
  }
}

Status Client::readPacket(int timeoutMs) {
  int64_t deadline = -1;  // read only when a receive has to wait
  for (;;) {
    const size_t available = rxFill_ - rxRead_;
    if (available >= kPacketHeader) {
      _YSTREAMPacketHeader header;
      memcpy(&header, rx_.data() + rxRead_, sizeof(header));
      // The check runs once per packet, however many receives the payload needs; a second run
      // would fail on the packet's own sequence value. It also bounds payloadBytes before the
      // length is used.
      if (!headerChecked_) {
        if (!stream_.checkHeader(header)) {
          error_ = stream_.error();
          return Status::Broken;
        }
        headerChecked_ = true;
      }
      const size_t total = kPacketHeader + header.payloadBytes;
      if (available >= total) {
        stream_.appendPayload(rx_.data() + rxRead_ + kPacketHeader, header.payloadBytes);
        rxRead_ += total;
        headerChecked_ = false;
        return Status::Ok;
      }
    }
    if (deadline < 0) deadline = nowMs() + std::max(timeoutMs, 0);
    Status s = receive(deadline);
    // After a timeout the partial packet stays in rx_, and a later call carries on from there.
    if (s != Status::Ok) return s;
  }
}

Status Client::readToken(Y3DToolsToken* token, int timeoutMs) {
  int64_t deadline = -1;
  for (;;) {
    if (stream_.nextToken(token)) return Status::Ok;
    int left = std::max(timeoutMs, 0);
    if (deadline < 0)
      deadline = nowMs() + left;
    else
      left = static_cast<int>(std::max<int64_t>(deadline - nowMs(), 0));
    Status s = readPacket(left);
    if (s != Status::Ok) return s;
  }
}

Status Client::readToken(Token* token, int timeoutMs) {
  Y3DToolsToken view;
  const Status s = readToken(&view, timeoutMs);
  if (s == Status::Ok && token) copyToken(view, token);
  return s;
}

Status Client::waitClosed(int timeoutMs) {
  const int64_t deadline = nowMs() + std::max(timeoutMs, 0);
  for (;;) {
    // Dropping everything before each receive means the end is never taken for one inside a
    // packet. The position in the packet stream is lost, so packets cannot be read afterwards.
    rxRead_ = rxFill_ = 0;
    Status s = receive(deadline);
    if (s == Status::Ok) continue;
    // A socket error on an open connection counts as closed too; Broken remains only for a client
    // that was not connected.
    return s == Status::Broken && fd_ >= 0 ? Status::Closed : s;
  }
}

}  // namespace ycapture

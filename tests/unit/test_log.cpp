// The token log writer through its exported entry points: channel-0 packets (split points, the
// sequence counter, drops while no client is connected), the generic text token, channel 1 and
// concurrent writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hwx_test_control.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_state.h"
#include "y3dtools_token_writer.h"

using ::testing::ElementsAre;
using y3dtest::ChannelZeroCapture;
using y3dtest::PacketStream;
using y3dtest::Token;
using Bytes = std::vector<uint8_t>;

namespace {

// A packet as it went out, with its header taken apart.
struct Packet {
  uint32_t magic = 0;
  uint32_t sequence = 0;
  uint32_t payloadBytes = 0;
  Bytes payload;
};

Packet parse(const Bytes& raw) {
  Packet p;
  if (raw.size() < sizeof(_YSTREAMPacketHeader)) return p;
  _YSTREAMPacketHeader h;
  memcpy(&h, raw.data(), sizeof(h));
  p.magic = h.magic;
  p.sequence = h.sequence;
  p.payloadBytes = h.payloadBytes;
  p.payload.assign(raw.begin() + sizeof(h), raw.end());
  return p;
}

std::vector<Packet> sent(ChannelZeroCapture& capture) {
  std::vector<Packet> out;
  for (const Bytes& raw : capture.packets()) out.push_back(parse(raw));
  return out;
}

Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 131 + i * 7 + (i >> 8));
  return b;
}

Bytes concat(std::initializer_list<const Bytes*> parts) {
  Bytes out;
  for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

Bytes headerBytes(uint32_t id, uint32_t size, uint32_t instance) {
  _YSTREAMHeader h{id, size, instance};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
  return Bytes(p, p + sizeof(h));
}

void log0(const Bytes& b) { y3dToolsLog(nullptr, 0, b.data(), b.size()); }
void flush0() { y3dToolsLogFlushLogBuffer(nullptr, 0); }
uint32_t counter() { return y3dToolsGetLogBufID(1); }

// Every test starts from a fresh writer (counter 0, no packet, no user memory).
class LogWriter : public ::testing::Test {
 protected:
  void SetUp() override { y3dToolsLogInit(); }
  void TearDown() override {
    y3dToolsLogSetUserMemory(nullptr);
    y3dToolsLogRelease(nullptr);
    hwx_test_fail_allocations_after(-1);
  }
};

// ---- channel-0 packets ----

TEST_F(LogWriter, TokenFillingAnEmptyPacketContinuesInTheNext) {
  ChannelZeroCapture capture;
  const Bytes header = headerBytes(0x04050010, 1012, 7);
  const Bytes payload = pattern(1012, 1);
  y3dToolsLogLock();
  log0(header);
  log0(payload);
  y3dToolsLogUnlock();

  // The packet went out while the token was being written: the header and 1000 payload bytes.
  std::vector<Packet> packets = sent(capture);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].magic, YSTREAM_PACKET_MAGIC);
  EXPECT_EQ(packets[0].sequence, 0u);
  EXPECT_EQ(packets[0].payloadBytes, 1012u);
  Bytes first = header;
  first.insert(first.end(), payload.begin(), payload.begin() + 1000);
  EXPECT_EQ(packets[0].payload, first);

  // The last 12 payload bytes start the next packet; its sequence value counts two writes and a restart.
  flush0();
  packets = sent(capture);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].sequence, 2u);
  EXPECT_EQ(packets[1].payload, Bytes(payload.begin() + 1000, payload.end()));
  EXPECT_EQ(counter(), 4u);
  EXPECT_EQ(capture.error(), "");
}

TEST_F(LogWriter, PacketIsSentWhenFewerThanTwelveBytesRemain) {
  struct Case {
    uint32_t held;     // bytes already in the packet
    uint32_t written;  // bytes of the next write
    bool sentAtOnce;
  };
  const Case cases[] = {
      {5, 1000, true},   // 7 bytes left
      {0, 1001, true},   // 11 left
      {0, 1000, false},  // 12 left
      {0, 1012, true},   // full
      {500, 501, true},  // 11 left, two writes
      {500, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " + " << c.written);
    y3dToolsLogInit();
    ChannelZeroCapture capture;
    const Bytes held = pattern(c.held, 2), written = pattern(c.written, 3);
    log0(held);
    log0(written);
    std::vector<Packet> packets = sent(capture);
    if (!c.sentAtOnce) {
      EXPECT_TRUE(packets.empty());
      continue;
    }
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].payloadBytes, c.held + c.written);
    EXPECT_EQ(packets[0].payload, concat({&held, &written}));
    // The next write starts in a new packet.
    const Bytes next = pattern(3, 4);
    log0(next);
    flush0();
    packets = sent(capture);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].payload, next);
    EXPECT_GT(packets[1].sequence, packets[0].sequence);
  }
}

// Many tokens of random sizes, written in random pieces with random flushes: the packets' payloads
// put together are the input byte for byte, and every packet header is right.
TEST_F(LogWriter, PacketPayloadsReassembleToTheInput) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    y3dToolsLogInit();
    ChannelZeroCapture capture;
    std::mt19937 rng(seed);
    auto uniform = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };

    Bytes expected;
    std::vector<Token> tokens;
    uint32_t writes = 0, flushes = 0;
    for (uint32_t i = 0; i < 600; ++i) {
      const uint32_t size = uniform(0, 9) == 0 ? uniform(0, 3000) : uniform(0, 64);
      const Bytes payload = pattern(size, seed * 1000 + i);
      const Bytes header = headerBytes(0x04050000 + i, size, seed);
      y3dToolsLogLock();
      log0(header);
      ++writes;
      // The payload in up to three pieces; empty pieces write nothing.
      uint32_t at = 0;
      for (int piece = 0; piece < 3 && at < size; ++piece) {
        const uint32_t n = piece == 2 ? size - at : uniform(0, size - at);
        y3dToolsLog(nullptr, 0, payload.data() + at, n);
        writes += n ? 1 : 0;
        at += n;
      }
      if (at < size) {
        y3dToolsLog(nullptr, 0, payload.data() + at, size - at);
        ++writes;
      }
      y3dToolsLogUnlock();
      if (uniform(0, 19) == 0) {
        flush0();
        ++flushes;
      }
      expected.insert(expected.end(), header.begin(), header.end());
      expected.insert(expected.end(), payload.begin(), payload.end());
      Token t;
      t.id = 0x04050000 + i;
      t.size = size;
      t.instance = seed;
      t.payload = payload;
      tokens.push_back(t);
    }
    flush0();
    ++flushes;

    ASSERT_EQ(capture.error(), "");
    PacketStream stream;
    uint32_t shortPackets = 0;
    const std::vector<Packet> packets = sent(capture);
    for (const Bytes& raw : capture.packets()) ASSERT_TRUE(stream.addPacket(raw.data(), raw.size())) << stream.error();
    for (const Packet& p : packets) {
      EXPECT_GT(p.payloadBytes, 0u);
      EXPECT_LE(p.payloadBytes, 1012u);
      if (p.payloadBytes < 1001) ++shortPackets;  // only a flush sends a packet with 12 or more bytes free
    }
    EXPECT_LE(shortPackets, flushes);
    EXPECT_EQ(packets.front().sequence, 0u);
    ASSERT_EQ(stream.bytes(), expected);

    size_t leftover = 1;
    const std::vector<Token> got = y3dtest::splitTokens(stream.bytes().data(), stream.bytes().size(), &leftover);
    EXPECT_EQ(leftover, 0u);
    ASSERT_EQ(got.size(), tokens.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, tokens[i].id);
      EXPECT_EQ(got[i].instance, tokens[i].instance);
      EXPECT_EQ(got[i].payload, tokens[i].payload);
    }
    // The counter counts every write call that placed bytes and every packet restart.
    EXPECT_EQ(counter(), writes + packets.size());
  }
}

TEST_F(LogWriter, EmptyWritesAndEmptyFlushesChangeNothing) {
  ChannelZeroCapture capture;
  const uint8_t byte = 1;
  flush0();  // no packet yet
  y3dToolsLog(nullptr, 0, &byte, 0);
  y3dToolsLog(nullptr, 0, nullptr, 10);
  y3dToolsLogMultiple(nullptr, 3, nullptr, 10);
  y3dToolsLog(nullptr, 2, &byte, 1);  // no such channel
  y3dToolsLogFlushMultiple(nullptr, 3);
  EXPECT_EQ(counter(), 0u);
  EXPECT_TRUE(capture.packets().empty());

  log0(pattern(20, 1));
  flush0();
  const uint32_t afterFlush = counter();
  flush0();  // the restarted packet holds nothing
  y3dToolsLogFlushMultiple(nullptr, 1);
  EXPECT_EQ(counter(), afterFlush);
  EXPECT_EQ(capture.packets().size(), 1u);

  // The counter is answered for channel 0 only.
  EXPECT_EQ(y3dToolsGetLogBufID(0), 0u);
  EXPECT_EQ(y3dToolsGetLogBufID(2), 0u);
  EXPECT_EQ(y3dToolsGetLogBufID(3), afterFlush);
}

TEST_F(LogWriter, FlushWithoutClientDropsThePacket) {
  const Bytes dropped = pattern(20, 1);
  log0(dropped);  // packet 0, counter 1
  flush0();       // not connected: dropped, restarted as packet 1, counter 2
  EXPECT_EQ(counter(), 2u);

  ChannelZeroCapture capture;
  const Bytes kept = pattern(5, 2);
  log0(kept);
  flush0();
  const std::vector<Packet> packets = sent(capture);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].sequence, 1u);
  EXPECT_EQ(packets[0].payload, kept);
}

TEST_F(LogWriter, FailedSendLosesOnlyThatPacket) {
  ChannelZeroCapture capture;
  const Bytes a = pattern(30, 1), b = pattern(40, 2), c = pattern(50, 3);
  log0(a);
  flush0();
  capture.setAccepting(false);
  log0(b);
  flush0();
  capture.setAccepting(true);
  log0(c);
  flush0();
  const std::vector<Packet> packets = sent(capture);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].payload, a);
  EXPECT_EQ(packets[1].payload, c);
  // Each flush restarts the packet, sent or not: the lost packet's value (1) is skipped.
  EXPECT_EQ(packets[0].sequence, 0u);
  EXPECT_EQ(packets[1].sequence, 3u);
}

// What the transport does when it accepts a client: whatever the packet holds (here the tail of a
// token whose head was dropped) is discarded, so the client's stream begins at a token boundary.
TEST_F(LogWriter, DiscardAtAcceptStartsTheClientAtATokenBoundary) {
  y3dToolsLogLock();
  log0(headerBytes(0x04050020, 1100, 1));
  log0(pattern(1100, 1));  // the first packet (dropped) holds the head, the current one the tail
  y3dToolsLogUnlock();

  ChannelZeroCapture capture;
  y3dToolsLogDiscardPacket();
  const uint32_t afterDiscard = counter();
  y3dToolsLogDiscardPacket();  // nothing left to discard
  EXPECT_EQ(counter(), afterDiscard);

  const Bytes header = headerBytes(0x04050021, 8, 2), payload = pattern(8, 2);
  y3dToolsLogLock();
  log0(header);
  log0(payload);
  y3dToolsLogUnlock();
  flush0();
  ASSERT_EQ(sent(capture).size(), 1u);
  EXPECT_EQ(sent(capture)[0].payload, concat({&header, &payload}));
  EXPECT_THAT(capture.ids(), ElementsAre(0x04050021u));
}

TEST_F(LogWriter, ReleaseSendsThePendingPacketAndInitRestartsTheCounter) {
  ChannelZeroCapture capture;
  const Bytes a = pattern(30, 1);
  log0(a);
  y3dToolsLogRelease(nullptr);
  ASSERT_EQ(sent(capture).size(), 1u);
  EXPECT_EQ(sent(capture)[0].payload, a);
  y3dToolsLogRelease(nullptr);  // no packet: nothing more
  EXPECT_EQ(sent(capture).size(), 1u);

  // Writes after a release start a packet again, and a new writer counts from 0.
  log0(a);
  flush0();
  EXPECT_EQ(sent(capture).size(), 2u);
  y3dToolsLogInit();
  EXPECT_EQ(counter(), 0u);
  log0(a);
  flush0();
  ASSERT_EQ(sent(capture).size(), 3u);
  EXPECT_EQ(sent(capture)[2].sequence, 0u);
}

// The packet is not allocated: allocation failures cannot cut pieces out of a token.
TEST_F(LogWriter, ChannelZeroNeedsNoAllocation) {
  ChannelZeroCapture capture;
  hwx_test_fail_allocations_after(0);
  const Bytes header = headerBytes(0x04050030, 4, 1), payload = pattern(4, 1);
  y3dToolsLogLock();
  log0(header);
  log0(payload);
  y3dToolsLogUnlock();
  flush0();
  hwx_test_fail_allocations_after(-1);
  EXPECT_THAT(capture.ids(), ElementsAre(0x04050030u));
}

// With a real core state the writer is started with the state and flushed at its release.
TEST_F(LogWriter, CoreStateLifetime) {
  ChannelZeroCapture capture;
  log0(pattern(10, 1));
  _Y3DToolsState* state = y3dToolsInit();
  if (!state) GTEST_SKIP() << "no core state in this build";
  EXPECT_EQ(counter(), 0u);  // the state's creation restarted the writer
  const Bytes a = pattern(30, 2);
  y3dToolsLog(state, 0, a.data(), a.size());
  capture.clear();
  y3dToolsRelease(state);
  bool found = false;
  for (const Packet& p : sent(capture))
    found = found || (p.payload.size() >= a.size() && std::search(p.payload.begin(), p.payload.end(), a.begin(),
                                                                  a.end()) != p.payload.end());
  EXPECT_TRUE(found) << "the pending bytes were not sent at the release";
}

// ---- the generic text token ----

std::string textOf(const Token& t) {
  if (t.payload.size() < sizeof(_YSTREAMTextRecord)) return "<short>";
  return std::string(t.payload.begin() + sizeof(_YSTREAMTextRecord), t.payload.end());
}

TEST_F(LogWriter, TextToken) {
  struct Case {
    const char* name;
    std::string text;
    std::string sent;  // with its NUL
  };
  const std::string longText(200, 'x');
  const Case cases[] = {
      {"short", "frame 12", std::string("frame 12") + '\0'},
      {"empty", "", std::string(1, '\0')},
      {"126 characters fit", std::string(126, 'y'), std::string(126, 'y') + '\0'},
      {"127 characters are cut", std::string(127, 'z'), std::string(126, 'z') + '\0'},
      {"200 characters are cut", longText, std::string(126, 'x') + '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelZeroCapture capture;
    y3dToolsLogText(nullptr, 1, 0x74000007, "%s", c.text.c_str());
    const std::vector<Token> tokens = capture.tokens();
    ASSERT_EQ(tokens.size(), 1u);
    const uint32_t textBytes = static_cast<uint32_t>(c.sent.size());
    EXPECT_EQ(tokens[0].id, YGC_TEXT);
    EXPECT_EQ(tokens[0].size, 12 + textBytes);
    EXPECT_EQ(tokens[0].instance, 0u);
    EXPECT_EQ(tokens[0].word(0), 12u);
    EXPECT_EQ(tokens[0].word(1), 0x74000007u);
    EXPECT_EQ(tokens[0].word(2), textBytes);
    EXPECT_EQ(textOf(tokens[0]), c.sent);
  }
}

TEST_F(LogWriter, TextFormattingFailureSendsAnEmptyText) {
  ChannelZeroCapture capture;
  y3dToolsLogText(nullptr, 0, 1, "%s", "an earlier text");
  // A wide character that has no multibyte form makes the formatting fail.
  const wchar_t unconvertible[] = {static_cast<wchar_t>(0x7FFFFFFF), 0};
  y3dToolsLogText(nullptr, 1, 2, "bad %ls", unconvertible);
  const std::vector<Token> tokens = capture.tokens();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(textOf(tokens[0]), std::string("an earlier text") + '\0');
  EXPECT_EQ(tokens[1].word(1), 2u);
  EXPECT_EQ(tokens[1].word(2), 1u);
  EXPECT_EQ(tokens[1].size, 13u);
  EXPECT_EQ(textOf(tokens[1]), std::string(1, '\0'));
}

TEST_F(LogWriter, TextWithoutFlushWaitsAndNullFormatWritesNothing) {
  ChannelZeroCapture capture;
  y3dToolsLogText(nullptr, 1, 1, nullptr);
  EXPECT_EQ(counter(), 0u);
  y3dToolsLogText(nullptr, 0, 1, "held %d", 1);
  EXPECT_TRUE(capture.packets().empty());
  flush0();
  EXPECT_THAT(capture.ids(), ElementsAre(YGC_TEXT));
}

// ---- whole tokens of pieces ----

TEST_F(LogWriter, TokenOfPiecesIsHeaderThenPiecesWithTheirPadding) {
  const Bytes record = pattern(8, 1), odd = pattern(5, 2), exact = pattern(4, 3);
  const char* name = "abc";
  struct Case {
    const char* name;
    std::vector<Y3DToolsPiece> pieces;
    Bytes payload;
  };
  const Bytes zeros3(3, 0);
  const Bytes nameBytes = {'a', 'b', 'c', 0};
  const Case cases[] = {
      {"header alone", {}, {}},
      {"one record", {y3dPiece(record.data(), 8)}, record},
      {"a padded piece gets zero bytes", {y3dPiece(record.data(), 8), y3dPadded(odd.data(), 5)},
       concat({&record, &odd, &zeros3})},
      {"an unpadded piece is taken as it is", {y3dPiece(odd.data(), 5)}, odd},
      {"a padded piece of whole words gets none", {y3dPadded(exact.data(), 4)}, exact},
      {"a piece without bytes counts for nothing",
       {y3dPadded(nullptr, 12), y3dPiece(nullptr, 4), y3dPiece(odd.data(), 1)},
       Bytes(odd.begin(), odd.begin() + 1)},
      {"a string is its characters, its NUL and padding", {y3dStringPiece(name), y3dStringPiece(nullptr)}, nameBytes},
      {"an empty padded piece writes nothing", {y3dPadded(odd.data(), 0)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelZeroCapture capture;
    const uint32_t count = static_cast<uint32_t>(c.pieces.size());
    EXPECT_EQ(y3dToolsLogToken(nullptr, 1, 0x04050123u, 0xCAFE, c.pieces.data(), count), 1u);
    flush0();
    const std::vector<Token> tokens = capture.tokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].id, 0x04050123u);
    EXPECT_EQ(tokens[0].instance, 0xCAFEu);
    EXPECT_EQ(tokens[0].size, c.payload.size());
    EXPECT_EQ(tokens[0].payload, c.payload);
  }
}

// A whole token goes out exactly as its header and pieces written one by one would: the same
// packets, split at the same bytes, with the same sequence values, whether the token ends well
// inside a packet, leaves fewer than twelve bytes free, fills it or runs into the next.
TEST_F(LogWriter, TokenOfPiecesSendsTheSamePacketsAsItsPiecesWrittenOneByOne) {
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  // Writes the token's pieces as separate writes under the lock (the reference) or as one token.
  auto write = [](bool whole, uint32_t id, const std::vector<Y3DToolsPiece>& pieces) {
    if (whole) {
      y3dToolsLogToken(nullptr, 1, id, 9, pieces.data(), static_cast<uint32_t>(pieces.size()));
      return;
    }
    uint32_t payload = 0;
    for (const Y3DToolsPiece& p : pieces) payload += p.wireSize();
    const Bytes header = headerBytes(id, payload, 9);
    y3dToolsLogLock();
    log0(header);
    for (const Y3DToolsPiece& p : pieces) {
      if (!p.bytes) continue;
      y3dToolsLog(nullptr, 0, p.bytes, p.size);
      y3dToolsLog(nullptr, 0, kZeros, p.wireSize() - p.size);
    }
    y3dToolsLogUnlock();
  };
  const Bytes bytes = pattern(3000, 5);
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<std::vector<Packet>> runs;
    for (bool whole : {false, true}) {
      y3dToolsLogInit();
      ChannelZeroCapture capture;
      std::mt19937 rng(seed);
      auto uniform = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
      for (uint32_t i = 0; i < 400; ++i) {
        // Sizes around the packet's end: small records, odd padded blocks, now and then a large one.
        std::vector<Y3DToolsPiece> pieces;
        for (uint32_t n = uniform(0, 3); n > 0; --n) {
          const uint32_t size = uniform(0, 15) == 0 ? uniform(900, 2500) : uniform(0, 40);
          const uint8_t* at = bytes.data() + uniform(0, 400);
          switch (uniform(0, 3)) {
            case 0: pieces.push_back(y3dPiece(at, size)); break;
            case 1: pieces.push_back(y3dPadded(at, size)); break;
            case 2: pieces.push_back(y3dPiece(nullptr, size)); break;
            default: pieces.push_back(y3dPadded(at, size | 1u)); break;
          }
        }
        write(whole, 0x04050000u + i, pieces);
        if (uniform(0, 49) == 0) flush0();
      }
      flush0();
      ASSERT_EQ(capture.error(), "");
      runs.push_back(sent(capture));
      runs.back().push_back(Packet{0, counter(), 0, {}});  // the counter after the run
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
      SCOPED_TRACE(testing::Message() << "packet " << i);
      EXPECT_EQ(runs[1][i].sequence, runs[0][i].sequence);
      EXPECT_EQ(runs[1][i].payloadBytes, runs[0][i].payloadBytes);
      EXPECT_EQ(runs[1][i].payload, runs[0][i].payload);
    }
  }
}

TEST_F(LogWriter, TokenThatCannotBeSizedIsNotWritten) {
  ChannelZeroCapture capture;
  const Bytes some = pattern(16, 4);
  // Together more than the 32-bit size word holds: nothing of the token goes out.
  const Y3DToolsPiece huge[2] = {y3dPiece(some.data(), 0xFFFFFFF0u), y3dPadded(some.data(), 16)};
  EXPECT_EQ(y3dToolsLogToken(nullptr, 1, 0x04050001u, 1, huge, 2), 0u);
  EXPECT_EQ(y3dToolsLogToken(nullptr, 1, 0x04050001u, 1, nullptr, 3), 0u);
  EXPECT_EQ(counter(), 0u);
  // The next token is whole, on both channels.
  Y3DToolsBuffer buffer;
  y3dToolsLogSetUserMemory(&buffer);
  EXPECT_EQ(y3dToolsLogPieces(nullptr, 3, 0x04050002u, 2, y3dPadded(some.data(), 6)), 1u);
  flush0();
  const Bytes six(some.begin(), some.begin() + 6), two(2, 0);
  const Bytes header = headerBytes(0x04050002u, 8, 2);
  const Bytes whole = concat({&header, &six, &two});
  ASSERT_EQ(sent(capture).size(), 1u);
  EXPECT_EQ(sent(capture)[0].payload, whole);
  EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Size()), whole);
}

// ---- channel 1 ----

TEST_F(LogWriter, ChannelOneAppendsToTheUserMemory) {
  ChannelZeroCapture capture;
  const Bytes a = pattern(12, 1), b = pattern(3000, 2), c = pattern(1, 3);
  EXPECT_EQ(y3dToolsLogGetUserMemory(), nullptr);
  y3dToolsLog(nullptr, 1, a.data(), a.size());  // no buffer: dropped

  Y3DToolsBuffer buffer;
  y3dToolsLogSetUserMemory(&buffer);
  EXPECT_EQ(y3dToolsLogGetUserMemory(), &buffer);
  y3dToolsLog(nullptr, 1, b.data(), b.size());
  y3dToolsLogMultiple(nullptr, 2, c.data(), c.size());
  y3dToolsLogMultiple(nullptr, 3, a.data(), a.size());  // both channels
  y3dToolsLogFlushLogBuffer(nullptr, 1);                // channel 1 has nothing to flush
  EXPECT_TRUE(capture.packets().empty());

  const Bytes expected = concat({&b, &c, &a});
  ASSERT_EQ(buffer.Size(), expected.size());
  EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Size()), expected);
  EXPECT_EQ(counter(), 1u);  // only the channel-0 copy counts

  y3dToolsLogFlushMultiple(nullptr, 3);
  ASSERT_EQ(sent(capture).size(), 1u);
  EXPECT_EQ(sent(capture)[0].payload, a);

  y3dToolsLogInit();  // a new writer starts without user memory
  EXPECT_EQ(y3dToolsLogGetUserMemory(), nullptr);
}

// ---- concurrent writers ----

// Threads write three-piece tokens, texts and flushes at once: every token arrives whole, and each
// thread's tokens arrive in its order.
TEST_F(LogWriter, ConcurrentTokensStayWhole) {
  ChannelZeroCapture capture;
  constexpr uint32_t kThreads = 8, kTokens = 400;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (uint32_t i = 0; i < kTokens; ++i) {
        const uint32_t record[2] = {t, i};
        const Bytes data = pattern((i * 37) % 700, t * 10000 + i);
        const _YSTREAMHeader header{0x04050100 + t, static_cast<uint32_t>(sizeof(record) + data.size()), t};
        y3dToolsLogLock();
        y3dToolsLog(nullptr, 0, &header, sizeof(header));
        y3dToolsLog(nullptr, 0, record, sizeof(record));
        y3dToolsLog(nullptr, 0, data.data(), data.size());
        y3dToolsLogUnlock();
        if (i % 16 == 0) y3dToolsLogText(nullptr, 0, t, "thread %u token %u", t, i);
        if (i % 50 == 0) flush0();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  flush0();

  ASSERT_EQ(capture.error(), "");
  std::vector<uint32_t> nextToken(kThreads, 0), nextText(kThreads, 0);
  for (const Token& tok : capture.tokens()) {
    if (tok.id == YGC_TEXT) {
      const uint32_t t = tok.word(1);
      ASSERT_LT(t, kThreads);
      EXPECT_EQ(textOf(tok), "thread " + std::to_string(t) + " token " + std::to_string(nextText[t]) + '\0');
      nextText[t] += 16;
      continue;
    }
    const uint32_t t = tok.word(0), i = tok.word(1);
    ASSERT_LT(t, kThreads);
    ASSERT_EQ(tok.id, 0x04050100 + t);
    ASSERT_EQ(tok.instance, t);
    ASSERT_EQ(i, nextToken[t]);
    const Bytes data(tok.payload.begin() + 8, tok.payload.end());
    ASSERT_EQ(data, pattern((i * 37) % 700, t * 10000 + i)) << "thread " << t << " token " << i;
    ++nextToken[t];
  }
  for (uint32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(nextToken[t], kTokens);
    EXPECT_EQ(nextText[t], kTokens);
  }
}

}  // namespace

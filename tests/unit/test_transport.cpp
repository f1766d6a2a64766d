// The TCP transport over real loopback sockets, through the exported entry points, with the
// capture client library playing the profiler.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "android_properties.h"
#include "hwx_test_control.h"
#include "recording_modules.h"
#include "y3dtools.h"
#include "y3dtools_state.h"
#include "YXProfilerDrvInterfaceAndroid.h"
#include "capture_client.h"
#include "ystream_gl2.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using ycapture::Client;
using ycapture::Status;

constexpr uint16_t kPort = 20817;
constexpr uint32_t kCounterId = 0x04FF0001;  // what the "application" writes to channel 0

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  const int64_t deadline = ycapture::nowMs() + timeoutMs;
  while (!done()) {
    if (ycapture::nowMs() >= deadline) return false;
    usleep(5000);
  }
  return true;
}

Bytes header(uint32_t id, uint32_t size, uint32_t instance = 0) {
  return ycapture::encodeToken(id, nullptr, size, instance);
}

Bytes token(uint32_t id, uint32_t size, uint8_t fill = 0x5A) {
  Bytes payload(size, fill);
  return ycapture::encodeToken(id, payload.data(), size);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Payload of counter n: n itself, then words derived from it; the size varies so that tokens
// straddle packets at every offset.
Bytes counterPayload(uint32_t n) {
  Bytes p(4 * (1 + n % 61));
  for (size_t i = 0; i < p.size() / 4; ++i) {
    const uint32_t w = i == 0 ? n : n * 2654435761u + uint32_t(i);
    memcpy(p.data() + 4 * i, &w, 4);
  }
  return p;
}

// Application side: one counter token under the log lock, as every writer does.
void writeCounter(_Y3DToolsState* state, uint32_t n) {
  const Bytes payload = counterPayload(n);
  const _YSTREAMHeader h{kCounterId, static_cast<uint32_t>(payload.size()), 0};
  y3dToolsLogLock();
  y3dToolsLog(state, 0, &h, sizeof(h));
  y3dToolsLog(state, 0, payload.data(), payload.size());
  y3dToolsLogUnlock();
}

void writeCounters(_Y3DToolsState* state, uint32_t first, uint32_t count) {
  for (uint32_t n = first; n < first + count; ++n) writeCounter(state, n);
  y3dToolsLogFlushLogBuffer(state, 0);
}

// Reads until `count` counters have arrived; they must be first, first+1, ... with their payloads.
::testing::AssertionResult receiveCounters(Client& client, uint32_t first, uint32_t count, int timeoutMs = 5000) {
  const int64_t deadline = ycapture::nowMs() + timeoutMs;
  uint32_t expected = first;
  while (expected < first + count) {
    ycapture::Token t;
    const int64_t left = deadline - ycapture::nowMs();
    const Status s = client.readToken(&t, static_cast<int>(left > 0 ? left : 0));
    if (s != Status::Ok)
      return ::testing::AssertionFailure() << "waiting for counter " << expected << ": status " << int(s) << " "
                                           << client.error();
    if (t.id != kCounterId) continue;
    if (t.payload != counterPayload(expected))
      return ::testing::AssertionFailure() << "expected counter " << expected << ", got " << t.word(0) << " ("
                                           << t.payload.size() << " bytes)";
    ++expected;
  }
  return ::testing::AssertionSuccess();
}

// The recorded decoder calls of one interface function: the first token id of each call.
std::vector<uint64_t> decoded(const std::string& name) {
  std::vector<uint64_t> ids;
  for (const y3dfake::Call& c : y3dfake::journal())
    if (c.name == name) ids.push_back(c.arg);
  return ids;
}

class Transport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test run keeps profiling off by default in its environment; these tests choose.
    unsetenv("debug.egl.profiler");
    signal(SIGPIPE, SIG_DFL);  // a write to a closed peer must not raise it
  }
  void SetUp() override {
    android_test_property_clear();
    hwx_test_set_panel_profiler_word(0);
    y3dfake::clearJournal();
  }
  void TearDown() override {
    release();
    android_test_property_clear();
    hwx_test_set_panel_profiler_word(0);
  }

  void start(const char* property = "1") {
    android_test_property_set("debug.egl.profiler", property);
    state = y3dToolsInit();
    ASSERT_NE(state, nullptr);
  }
  void release() {
    if (state) y3dToolsRelease(state);
    state = nullptr;
  }
  bool active() const { return yxpIsConnectionActive(state) != 0; }

  // Connects and waits until the transport serves the client.
  void attach(Client& client) {
    ASSERT_TRUE(client.connect(kPort, 5000)) << client.error();
    ASSERT_TRUE(waitFor([&] { return active(); }, 5000)) << "the transport never took the client";
  }
  // A profiler that takes few bytes at a time: its receive buffer is small.
  void attachSlow(Client& client, int receiveBuffer) {
    attach(client);
    setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  void waitInactive() { ASSERT_TRUE(waitFor([&] { return !active(); }, 5000)) << "the connection did not end"; }
  // Once the last connection has ended: the next client gets a clean stream of counters.
  void nextClientGets(uint32_t first, uint32_t count) {
    waitInactive();
    Client next;
    attach(next);
    writeCounters(state, first, count);
    EXPECT_TRUE(receiveCounters(next, first, count));
  }

  _Y3DToolsState* state = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Whether the transport runs.

TEST_F(Transport, PropertyAndPanelDecideWhetherAnythingListens) {
  struct Case {
    const char* what;
    const char* property;  // null: not set
    uint32_t panelWord;
    bool listens;
  } cases[] = {
      {"property 0", "0", 0, false},
      {"default with the panel's profiler bit", nullptr, 1, false},
      {"default", nullptr, 0, true},
      {"property 1 over the panel bit", "1", 1, true},
      {"other panel bits leave the default", nullptr, 0xFFFFFFFE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    android_test_property_clear();
    if (c.property) android_test_property_set("debug.egl.profiler", c.property);
    hwx_test_set_panel_profiler_word(c.panelWord);
    EXPECT_EQ(yxpIsProfilingEnabled(), c.listens);
    state = y3dToolsInit();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
    Client client;
    const bool connected = client.connect(kPort, c.listens ? 5000 : 600);
    EXPECT_EQ(connected, c.listens) << client.error();
    if (c.listens) {
      EXPECT_TRUE(waitFor([&] { return active(); }, 5000));
    } else {
      EXPECT_EQ(yxpIsConnectionActive(state), 0u);
      EXPECT_EQ(yxpSendData(state, "x", 1), 0u);
    }
    client.close();
    yxpDeregisterCB(state, Y3D_CATEGORY_GLES2);
    release();
  }
}

// The answer holds for the core state's life: a module that starts after the property changed
// must not bring up a transport whose core registration was skipped (its attach would be dropped).
TEST_F(Transport, ProfilingIsDecidedOncePerCoreState) {
  start("0");
  android_test_property_set("debug.egl.profiler", "1");
  EXPECT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  Client client;
  EXPECT_FALSE(client.connect(kPort, 600));
  yxpDeregisterCB(state, Y3D_CATEGORY_GLES2);
  release();

  start("1");
  android_test_property_set("debug.egl.profiler", "0");
  EXPECT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  attach(client);
  yxpDeregisterCB(state, Y3D_CATEGORY_GLES2);
}

TEST_F(Transport, ListensOnLoopbackOnly) {
  std::string other;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i && other.empty(); i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof(text));
      other = text;
    }
    freeifaddrs(list);
  }
  if (other.empty()) GTEST_SKIP() << "no IPv4 address besides loopback";
  start();
  Client client;
  attach(client);  // the listener is up on 127.0.0.1
  client.close();
  waitInactive();
  usleep(300000);  // the next listener is bound
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  inet_pton(AF_INET, other.c_str(), &a.sin_addr);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << "reachable on " << other;
  close(fd);
}

// Descriptor 0 is a socket like any other (a process may have closed its standard input).
TEST_F(Transport, ClientOnDescriptorZeroIsServed) {
  if (fcntl(0, F_GETFD) < 0) open("/dev/null", O_RDONLY);  // so that the listener does not take 0
  start();
  usleep(300000);  // the listener exists and holds a descriptor above 0
  const int client = socket(AF_INET, SOCK_STREAM, 0);  // made first, so it is not the one on 0
  const int savedStdin = dup(0);
  ASSERT_GE(client, 0);
  ASSERT_GE(savedStdin, 0);
  close(0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  const bool served = connected && waitFor([&] { return active(); }, 3000);
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  const bool onZero = getsockname(0, reinterpret_cast<sockaddr*>(&local), &len) == 0 && ntohs(local.sin_port) == kPort;
  const uint32_t nonBlocking = served ? yxpSetBlockingMode(state, 0) : 0;
  _YSTREAMPacketHeader packet{};
  if (served) {
    writeCounters(state, 0, 1);
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 3000) == 1) recv(client, &packet, sizeof(packet), MSG_WAITALL);
  }
  close(client);
  if (served) waitInactive();
  release();
  dup2(savedStdin, 0);
  close(savedStdin);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(onZero) << "the accepted client did not get descriptor 0; the case was not exercised";
  EXPECT_TRUE(served) << "a client on descriptor 0 was never served";
  EXPECT_EQ(nonBlocking, 1u);
  EXPECT_EQ(packet.magic, uint32_t(YSTREAM_PACKET_MAGIC));
}

TEST_F(Transport, RegistrationCountsKeepTheThreadAndTheLastDeregistrationStopsIt) {
  start();
  EXPECT_EQ(yxpRegisterCB(state, 0x05000000), 0u);  // not a module family
  EXPECT_EQ(yxpRegisterCB(state, 0x04000001), 0u);
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  Client client;
  attach(client);

  // The core's own registration and one of the two GL ES 2/3 ones go; one is left.
  yxpDeregisterCB(state, Y3D_CATEGORY_CORE);
  yxpDeregisterCB(state, Y3D_CATEGORY_GLES2);
  yxpDeregisterCB(state, Y3D_CATEGORY_EGL);  // never registered: stays at 0
  EXPECT_EQ(client.waitClosed(1500), Status::Timeout) << "an idle client with a live registration stays connected";
  EXPECT_TRUE(active());

  const int64_t t0 = ycapture::nowMs();
  yxpDeregisterCB(state, Y3D_CATEGORY_GLES2);
  EXPECT_EQ(client.waitClosed(3000), Status::Closed);
  EXPECT_LT(ycapture::nowMs() - t0, 200) << "the stop wakes the socket thread";
  EXPECT_FALSE(active());
  Client late;
  EXPECT_FALSE(late.connect(kPort, 600)) << "nothing listens after the last deregistration";

  // A later registration starts the transport again.
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_CORE), 1u);
  Client again;
  attach(again);
  writeCounters(state, 0, 50);
  EXPECT_TRUE(receiveCounters(again, 0, 50));
}

// A stop wakes the socket thread at once, whatever it waits on: a client's next bytes, the next
// client, or a port another program holds.
TEST_F(Transport, ReleaseJoinsTheSocketThreadAtOnce) {
  start();
  Client client;
  attach(client);
  EXPECT_EQ(client.waitClosed(1300), Status::Timeout);  // idle past the 1 s receive timeout
  int64_t t0 = ycapture::nowMs();
  release();
  EXPECT_LT(ycapture::nowMs() - t0, 200) << "with a client";
  EXPECT_EQ(client.waitClosed(1000), Status::Closed);

  start();
  Client probe;
  ASSERT_TRUE(probe.connect(kPort, 5000)) << "the transport listens";
  probe.close();
  waitInactive();
  t0 = ycapture::nowMs();
  release();
  EXPECT_LT(ycapture::nowMs() - t0, 200) << "listening";

  // The port held by another listener: the thread is in its bind retry.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));  // past the probe's TIME_WAIT
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << strerror(errno);
  ASSERT_EQ(listen(holder, 1), 0);
  start();
  usleep(100 * 1000);
  t0 = ycapture::nowMs();
  release();
  EXPECT_LT(ycapture::nowMs() - t0, 200) << "retrying the bind";
  close(holder);
}

// Instances made while attached get the attach's selection only while the connection the attach
// came over lasts: not after that client has gone, nor for a later client that has not attached.
TEST_F(Transport, AnAttachLastsAsLongAsItsConnection) {
  start();
  auto attachAsked = [&] {
    Y3DToolsCriticalSection cs;
    return state->attached != 0;
  };
  struct Fake {
    char tag = 3;
  } first, second, third;
  auto selectsFor = [&](Fake& f) {
    y3dfake::clearJournal();
    Y3DToolsCriticalSection cs;
    y3dToolsAddYGL2ToolsStateEntry(state, reinterpret_cast<_YGL2ToolsState*>(&f));
    size_t n = 0;
    for (const y3dfake::Call& c : y3dfake::journal()) n += c.name == "ygl2ToolsLayerJumpTableSelectTarget";
    return n;
  };
  Client client;
  attach(client);
  ASSERT_TRUE(client.sendToken(YGC_CLIENT_REPORT_REQUEST, nullptr, 0));
  ASSERT_TRUE(waitFor(attachAsked, 5000));
  EXPECT_EQ(selectsFor(first), 1u);
  client.close();
  waitInactive();
  EXPECT_EQ(selectsFor(second), 0u);
  Client later;
  attach(later);
  EXPECT_EQ(selectsFor(third), 0u);
  for (Fake* f : {&first, &second, &third})
    y3dToolsRemoveYGL2ToolsStateEntry(state, reinterpret_cast<_YGL2ToolsState*>(f));
}

// ---------------------------------------------------------------------------------------------
// Incoming tokens.

TEST_F(Transport, EachDecoderGetsWholeTokensOfItsFamilyAndOthersAreReadAndDropped) {
  start();
  for (uint32_t c : {Y3D_CATEGORY_EGL, Y3D_CATEGORY_GLES1, Y3D_CATEGORY_GLES2, Y3D_CATEGORY_PLAYBACK})
    ASSERT_EQ(yxpRegisterCB(state, c), 1u);
  Client client;
  attach(client);
  y3dfake::clearJournal();

  const Bytes run = concat({
      token(0x10000001, 24, 0x04),        // ping, its payload looks like GL ES 2/3 ids
      token(0x04020005, 0),               // GL ES 2/3
      token(0x20000002, 7, 0x02),         // acknowledge
      token(0x0402000A, 8, 0x10),         // GL ES 2/3, right behind the next one
      token(0x04020007, 3),               // odd payload size
      token(0x08020001, 4),               // OpenCL: nobody registered it
      token(0x02020001, 16),              // EGL
      token(0x03020002, 1000),            // GL ES 1
      token(0x06020003, 40000, 0x06),     // playback; past the receive buffer's trim size
      token(0x04020009, 12),              // after the trim
  });
  // In small pieces, so that headers and payloads arrive split.
  for (size_t at = 0; at < run.size(); at += 7) ASSERT_TRUE(client.sendBytes(run.data() + at, std::min<size_t>(7, run.size() - at)));

  ASSERT_TRUE(waitFor([] { return decoded("ygl2ToolsYXDecodeStream").size() == 4; }, 5000));
  ASSERT_TRUE(waitFor([] { return decoded("yplaybackToolsYXDecodeStream").size() == 1; }, 5000));
  EXPECT_EQ(decoded("ygl2ToolsYXDecodeStream"), (std::vector<uint64_t>{0x04020005, 0x0402000A, 0x04020007, 0x04020009}));
  EXPECT_EQ(decoded("yeglToolsYXDecodeStream"), (std::vector<uint64_t>{0x02020001}));
  EXPECT_EQ(decoded("yglToolsYXDecodeStream"), (std::vector<uint64_t>{0x03020002}));
  EXPECT_EQ(decoded("yplaybackToolsYXDecodeStream"), (std::vector<uint64_t>{0x06020003}));
  EXPECT_TRUE(decoded("yclToolsYXDecodeStream").empty());
  EXPECT_TRUE(active());

  // Once OpenCL registers, its tokens reach its decoder.
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_OPENCL), 1u);
  ASSERT_TRUE(client.sendBytes(token(0x08020001, 4).data(), 16));
  EXPECT_TRUE(waitFor([] { return decoded("yclToolsYXDecodeStream") == std::vector<uint64_t>{0x08020001}; }, 5000));
  yxpDeregisterCB(state, Y3D_CATEGORY_OPENCL);
}

// ---------------------------------------------------------------------------------------------
// Whatever the profiler sends, a capture's brackets stay whole and commands apply in their order.

Bytes apiStart(uint32_t frames) {
  const uint32_t words[2] = {0, frames};
  return ycapture::encodeToken(YGC_API_START, words, sizeof(words));
}

// The frame and capture tokens of the core that reach a client, as (id, frame number) pairs.
std::vector<std::pair<uint32_t, uint32_t>> brackets(Client& client, int timeoutMs) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  ycapture::Token t;
  while (client.readToken(&t, timeoutMs) == Status::Ok) {
    if (t.id == YGC_FRAME_START || t.id == YGC_FRAME_STOP) out.emplace_back(t.id, t.word(1));
    if (t.id == YGC_API_START || t.id == YGC_API_STOP || t.id == YGC_CLIENT_RESET) out.emplace_back(t.id, 0);
  }
  return out;
}

TEST_F(Transport, ResetAndTheCommandsAfterItInOneWriteGiveTheCaptureAskedFor) {
  start();
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_EGL), 1u);
  char eglTag = 1;
  y3dToolsSetYEGLToolsPtr(state, reinterpret_cast<_YEGLToolsState*>(&eglTag));
  Client client;
  attach(client);
  y3dfake::clearJournal();
  const Bytes run = concat({token(YGC_CLIENT_RESET, 0), token(0x02020001, 16), apiStart(2)});
  ASSERT_TRUE(client.sendBytes(run.data(), run.size()));
  // The commands after the reset wait for it: none is decoded before the boundary runs it.
  ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->heldCommands.size() == 16 + 12 + 20; }, 5000));
  EXPECT_TRUE(decoded("yeglToolsYXDecodeStream").empty());
  const uint32_t n = state->frameNumber;
  for (int boundary = 0; boundary < 4; ++boundary) y3dToolsNewFrame(state);
  std::vector<std::string> order;
  for (const y3dfake::Call& c : y3dfake::journal())
    if (c.name == "yeglToolsReset" || c.name == "yeglToolsYXDecodeStream" || c.name == "yeglToolsSync") order.push_back(c.name);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "yeglToolsReset");
  EXPECT_EQ(order[1], "yeglToolsYXDecodeStream") << "the EGL command lands on the reset settings";
  EXPECT_EQ(order[2], "yeglToolsSync");
  using P = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(brackets(client, 300), (std::vector<P>{{YGC_CLIENT_RESET, 0}, {YGC_API_START, 0}, {YGC_FRAME_START, n + 2},
                                                   {YGC_FRAME_STOP, n + 2}, {YGC_FRAME_START, n + 3},
                                                   {YGC_FRAME_STOP, n + 3}, {YGC_API_STOP, 0}}));
  y3dToolsSetYEGLToolsPtr(state, nullptr);
}

TEST_F(Transport, CapturesStayWholeWhateverElseComesAndEndWithTheirClient) {
  start();
  using P = std::pair<uint32_t, uint32_t>;
  {
    // An unrelated command mid-capture, then a stop: every frame has its stop, the capture its end.
    Client client;
    attach(client);
    ASSERT_TRUE(client.sendBytes(apiStart(Y3D_FRAMES_ENDLESS).data(), 20));
    ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->syncPending != 0; }, 5000));
    const uint32_t n = state->frameNumber;
    y3dToolsNewFrame(state);
    const uint32_t resolveOn = 1;
    ASSERT_TRUE(client.sendToken(YGC_RESOLVE_REPORT, &resolveOn, 4));
    ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->syncPending != 0; }, 5000));
    y3dToolsNewFrame(state);
    ASSERT_TRUE(client.sendToken(YGC_API_STOP, nullptr, 0));
    ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->syncPending != 0; }, 5000));
    y3dToolsNewFrame(state);
    y3dToolsNewFrame(state);
    EXPECT_EQ(brackets(client, 300), (std::vector<P>{{YGC_API_START, 0}, {YGC_FRAME_START, n + 1}, {YGC_FRAME_STOP, n + 1},
                                                     {YGC_FRAME_START, n + 2}, {YGC_FRAME_STOP, n + 2}, {YGC_API_STOP, 0}}));
    // A capture whose client vanishes mid-frame stops with it.
    ASSERT_TRUE(client.sendBytes(apiStart(Y3D_FRAMES_ENDLESS).data(), 20));
    ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->syncPending != 0; }, 5000));
    y3dToolsNewFrame(state);
    EXPECT_EQ(y3dToolsGetLogFlags(state) & 1u, 1u);
    client.close();
    waitInactive();
  }
  y3dToolsNewFrame(state);
  EXPECT_EQ(y3dToolsGetLogFlags(state) & 1u, 0u) << "the capture ended with its client";
  {
    // A client that sends a reset and a capture and goes at once: the next client's capture is its own.
    Client gone;
    attach(gone);
    const Bytes run = concat({token(YGC_CLIENT_RESET, 0), apiStart(5)});
    ASSERT_TRUE(gone.sendBytes(run.data(), run.size()));
    ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return !state->heldCommands.empty(); }, 5000));
    gone.close();
    waitInactive();
  }
  Client next;
  attach(next);
  const uint32_t resolveOn = 1;
  ASSERT_TRUE(next.sendToken(YGC_RESOLVE_REPORT, &resolveOn, 4));
  ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->heldCommands.size() == 20 + 16; }, 5000));
  for (int boundary = 0; boundary < 3; ++boundary) y3dToolsNewFrame(state);
  EXPECT_EQ(state->active.channel[0].driverProfileReports, 1u) << "the next client's command applies after the reset";
  ASSERT_TRUE(next.sendBytes(apiStart(1).data(), 20));
  ASSERT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->syncPending != 0; }, 5000));
  const uint32_t n = state->frameNumber;
  for (int boundary = 0; boundary < 3; ++boundary) y3dToolsNewFrame(state);
  EXPECT_EQ(brackets(next, 300), (std::vector<P>{{YGC_CLIENT_RESET, 0}, {YGC_API_START, 0}, {YGC_FRAME_START, n + 1},
                                                 {YGC_FRAME_STOP, n + 1}, {YGC_API_STOP, 0}}))
      << "the gone client's capture is dropped, never started for the next one";
}

TEST_F(Transport, PeersThatConnectCommandAndVanishInALoopAgainstFrameBoundaries) {
  start();
  std::atomic<bool> stop{false};
  std::thread boundaries([&] {
    uint32_t n = 0;
    while (!stop.load()) {
      writeCounter(state, n++);
      y3dToolsNewFrame(state);
    }
  });
  for (int round = 0; round < 30; ++round) {
    Client peer;
    ASSERT_TRUE(peer.connect(kPort, 5000)) << peer.error();
    const uint32_t on = round & 1;
    const Bytes run = concat({token(YGC_CLIENT_REPORT_REQUEST, 0), round % 3 == 0 ? token(YGC_CLIENT_RESET, 0) : Bytes{},
                              apiStart(round % 4 == 0 ? uint32_t(Y3D_FRAMES_ENDLESS) : 3u),
                              ycapture::encodeToken(YGC_RESOLVE_REPORT, &on, 4)});
    peer.sendBytes(run.data(), run.size());
    ycapture::Token t;
    peer.readToken(&t, 20);
    peer.close();
  }
  ASSERT_TRUE(waitFor([&] { return !active(); }, 5000));
  ASSERT_TRUE(waitFor([&] { return (y3dToolsGetLogFlags(state) & 1u) == 0; }, 5000))
      << "a capture outlived its client";
  stop = true;
  boundaries.join();
}

TEST_F(Transport, AClientThatStopsInsideATokenIsDroppedAndQueuedOnesAreClosedCleanly) {
  start();
  Client stalled;
  attach(stalled);
  // Connected while the first is served: refused or closed, never left waiting.
  Client queued;
  if (queued.connect(kPort, 200)) {
    ycapture::Token t;
    EXPECT_NE(queued.readToken(&t, 2000), Status::Ok);
  }
  const Bytes whole = apiStart(3);
  ASSERT_TRUE(stalled.sendBytes(whole.data(), 7));  // a header begun, then nothing
  ASSERT_TRUE(waitFor([&] { return !active(); }, YXP_TOKEN_DEADLINE_MS + 5000)) << "the stalled client keeps the slot";
  Client next;
  attach(next);
  ASSERT_TRUE(next.sendBytes(whole.data(), whole.size()));
  EXPECT_TRUE(waitFor([&] { Y3DToolsCriticalSection cs; return state->syncPending != 0; }, 5000));
}

TEST_F(Transport, LargestPayloadIsReadAndDecoded) {
  // 128 MiB go through the socket: loopback takes well under a second.
  start();
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  Client client;
  attach(client);
  y3dfake::clearJournal();
  const Bytes big = token(0x04020011, YXPROFILERCOM_MAX_IN_TOKEN_SIZE, 0);
  ASSERT_TRUE(client.sendBytes(big.data(), big.size())) << client.error();
  ASSERT_TRUE(client.sendBytes(token(0x04020012, 4).data(), 16));
  EXPECT_TRUE(waitFor([] { return decoded("ygl2ToolsYXDecodeStream").size() == 2; }, 20000));
  EXPECT_EQ(decoded("ygl2ToolsYXDecodeStream"), (std::vector<uint64_t>{0x04020011, 0x04020012}));
  EXPECT_TRUE(active());
}

// Each bad input ends the connection; a new listener comes up and the next client gets every
// packet the application writes, in order.
TEST_F(Transport, BadInputEndsTheConnectionAndTheNextClientLosesNothing) {
  std::string garbage;
  for (int i = 0; i < 64; ++i) garbage += "GET / HTTP/1.1\r\n";
  struct Case {
    const char* what;
    Bytes bytes;
    bool clientLeaves;  // the client goes away itself after sending
    bool reset;         // and with a reset
  } cases[] = {
      {"family 0x05", header(0x05020001, 0), false, false},
      {"family 0x07 with a payload", token(0x07000001, 4), false, false},
      {"family 0x00", header(0x00000001, 0), false, false},
      {"payload one byte over the limit", header(0x04020001, YXPROFILERCOM_MAX_IN_TOKEN_SIZE + 1), false, false},
      {"good token, then family 0xFF", concat({token(0x10000001, 4), header(0xFF000000, 0)}), false, false},
      {"garbage text", Bytes(garbage.begin(), garbage.end()), false, false},
      {"truncated header", Bytes(7, 0x01), true, false},
      {"client vanishes mid-token", concat({header(0x04020001, 100), Bytes(40, 1)}), true, true},
      {"client closes mid-token", concat({header(0x01020006, 8), Bytes(3, 1)}), true, false},
  };
  start();
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  uint32_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client bad;
    attach(bad);
    ASSERT_TRUE(bad.sendBytes(c.bytes.data(), c.bytes.size()));
    if (c.clientLeaves) {
      if (c.reset)
        bad.abort();
      else
        bad.close();
    } else {
      EXPECT_EQ(bad.waitClosed(3000), Status::Closed) << "the transport keeps a client that sent bad input";
    }
    waitInactive();
    writeCounters(state, 1000000, 10);  // written while nobody listens: dropped

    Client good;
    attach(good);
    writeCounters(state, next, 300);
    EXPECT_TRUE(receiveCounters(good, next, 300));
    next += 300;
  }
}

// ---------------------------------------------------------------------------------------------
// Clients.

TEST_F(Transport, IdleClientStaysAndASecondClientWaitsForTheFirstToLeave) {
  start();
  Client first;
  attach(first);
  Client second;
  EXPECT_FALSE(second.connect(kPort, 600)) << "a second client was accepted";
  EXPECT_EQ(first.waitClosed(1500), Status::Timeout);  // sends nothing, stays connected past 1 s
  EXPECT_TRUE(active());
  writeCounters(state, 0, 20);
  EXPECT_TRUE(receiveCounters(first, 0, 20));

  first.close();
  waitInactive();
  attach(second);
  writeCounters(state, 20, 20);
  EXPECT_TRUE(receiveCounters(second, 20, 20));
}

TEST_F(Transport, ConnectAndDisconnectAreLoggedWhenTheDebugMaskAsks) {
  const uint32_t mask = g_alogDebugMask;
  g_alogDebugMask = mask | OS_ALOG_DEBUG_BIT;
  android_test_log_clear();
  android_test_log_capture(1);
  start();
  Client client;
  attach(client);
  client.close();
  waitInactive();
  release();
  android_test_log_capture(0);
  g_alogDebugMask = mask;
  char text[4096] = {0};
  android_test_log_read(text, sizeof(text));
  const std::string log = text;
  const size_t a = log.find("Ombrel-Prof: SocketThreadFunc: YXProfiler: Connecting to client");
  const size_t b = log.find("YXProfiler: Connected to client");
  const size_t c = log.find("YXProfiler: Disconnected from client");
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(b, std::string::npos) << log;
  ASSERT_NE(c, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(Transport, NewClientStreamStartsAtATokenBoundary) {
  start();
  // Without a client, a token that straddles two packets leaves its tail in the current packet.
  {
    Bytes payload(1500, 0xC3);
    const _YSTREAMHeader h{kCounterId + 1, static_cast<uint32_t>(payload.size()), 0};
    y3dToolsLogLock();
    y3dToolsLog(state, 0, &h, sizeof(h));
    y3dToolsLog(state, 0, payload.data(), payload.size());
    y3dToolsLogUnlock();
  }
  Client client;
  attach(client);
  writeCounters(state, 0, 3);
  ycapture::Token t;
  ASSERT_EQ(client.readToken(&t, 5000), Status::Ok) << client.error();
  EXPECT_EQ(t.id, kCounterId) << "the first token is a leftover";
  EXPECT_EQ(t.payload, counterPayload(0));
  EXPECT_TRUE(receiveCounters(client, 1, 2));
}

TEST_F(Transport, SendWithoutClientOrToAGonePeerFailsQuietly) {
  start();
  EXPECT_EQ(yxpSendData(state, "abc", 3), 0u);
  EXPECT_EQ(yxpSetBlockingMode(state, 1), 0u);  // no client socket
  EXPECT_EQ(yxpSendData(nullptr, "abc", 3), 0u);
  EXPECT_EQ(yxpIsConnectionActive(nullptr), 0u);

  Client client;
  attach(client);
  EXPECT_EQ(yxpSendData(state, "abc", 0), 1u);
  client.abort();
  // The application goes on writing; the writes fail without a signal and the client is dropped.
  for (int round = 0; round < 50 && active(); ++round) {
    writeCounters(state, 0, 200);
    usleep(10000);
  }
  nextClientGets(7, 30);
}

// The connection changes only under the log lock: a writer that holds it hands its packets to the
// client it saw connected, and the descriptor is not closed (and its number handed out again)
// meanwhile.
TEST_F(Transport, ClientIsClosedOnlyUnderTheLogLock) {
  start();
  Client client;
  attach(client);
  y3dToolsLogLock();
  client.abort();
  usleep(300000);
  const bool stillOpen = active();
  y3dToolsLogUnlock();
  EXPECT_TRUE(stillOpen) << "the transport closed the client while a sender could be using it";
  waitInactive();
}

TEST_F(Transport, ProfilerThatStopsReadingIsDroppedAfterTheSendTimeout) {
  start();
  Client client;
  attachSlow(client, 4096);
  const int64_t t0 = ycapture::nowMs();
  uint32_t n = 0;
  while (active() && ycapture::nowMs() - t0 < 30000) {
    writeCounters(state, n, 500);
    n += 500;
  }
  EXPECT_FALSE(active());
  const int64_t elapsed = ycapture::nowMs() - t0;
  EXPECT_GE(elapsed, YXP_SEND_TIMEOUT_MS - 100) << "dropped before the send timeout";
  EXPECT_LT(elapsed, YXP_SEND_TIMEOUT_MS + 4000) << "a stalled profiler held the writers too long";

  Client next;
  attach(next);
  writeCounters(state, 0, 10);
  EXPECT_TRUE(receiveCounters(next, 0, 10));
}

TEST_F(Transport, BlockingModeSwitchesAndANonBlockingClientStillGetsEverything) {
  start();
  Client client;
  attach(client);
  EXPECT_EQ(yxpSetBlockingMode(state, 0), 1u);
  EXPECT_EQ(yxpSetBlockingMode(state, 0), 1u);  // already so
  std::atomic<bool> ok{false};
  std::thread reader([&] { ok = static_cast<bool>(receiveCounters(client, 0, 20000, 20000)); });
  writeCounters(state, 0, 20000);
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(yxpSetBlockingMode(state, 1), 1u);
  writeCounters(state, 20000, 10);
  EXPECT_TRUE(receiveCounters(client, 20000, 10));
}

// Writers flush from several threads while clients come and go (abruptly or not): every client
// gets a stream of whole tokens. Run it under ThreadSanitizer too.
TEST_F(Transport, FlushingThreadsAgainstDisconnectingClients) {
  start();
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      uint32_t n = 0;
      while (!stop.load()) {
        writeCounter(state, uint32_t(w) << 24 | (n & 0xFFFFFF));
        if (++n % 16 == 0) y3dToolsLogFlushLogBuffer(state, 0);
      }
    });
  }
  // The rounds run in a function of their own so that a failed assertion still stops the threads.
  auto rounds = [&] {
    for (int round = 0; round < 12; ++round) {
      Client client;
      ASSERT_TRUE(client.connect(kPort, 5000)) << client.error();
      // Each token must be a whole counter of one of the writers.
      size_t tokens = 0;
      const int64_t until = ycapture::nowMs() + 150;
      while (ycapture::nowMs() < until) {
        ycapture::Token t;
        const Status s = client.readToken(&t, 100);
        if (s == Status::Timeout) continue;
        ASSERT_EQ(s, Status::Ok) << client.error();
        ASSERT_EQ(t.id, kCounterId);
        ASSERT_EQ(t.payload, counterPayload(t.word(0)));
        ++tokens;
      }
      EXPECT_GT(tokens, 0u);
      if (round % 2)
        client.abort();
      else
        client.close();
      ASSERT_TRUE(waitFor([&] { return !active(); }, 5000));
    }
  };
  rounds();
  stop = true;
  for (std::thread& t : writers) t.join();
}

// A frame of a million small calls, each a token of its own number: the application writes it and
// ends the frame with a flush; the profiler reads it through a small receive buffer, pausing now
// and then. The writer is held back by the full send queue (nothing is dropped) and the frame
// arrives whole and in order.
constexpr uint32_t kCallId = kCounterId + 2;
constexpr uint32_t kFrameCalls = 1000000;

void writeCall(_Y3DToolsState* state, uint32_t n) {
  const _YSTREAMHeader h{kCallId, sizeof(n), 0};
  y3dToolsLogLock();
  y3dToolsLog(state, 0, &h, sizeof(h));
  y3dToolsLog(state, 0, &n, sizeof(n));
  y3dToolsLogUnlock();
}

TEST_F(Transport, MillionCallFrameArrivesWholeAndInOrderUnderASlowReader) {
  start();
  Client client;
  // A receive buffer well under the stream yet above loopback's segment size: below it the
  // receiver can leave its window shut between the sender's zero-window probes, whose backoff
  // then outlasts the send deadline although the reader keeps reading.
  attachSlow(client, 128 * 1024);
  const uint64_t waitsBefore = state->transport->sendQueue.fullWaits();
  std::atomic<uint32_t> received{0};
  std::string failure;
  std::thread reader([&] {
    uint32_t expected = 0;
    while (expected < kFrameCalls) {
      ycapture::Token t;
      const Status s = client.readToken(&t, 20000);
      if (s != Status::Ok) {
        failure = "status " + std::to_string(int(s)) + " at call " + std::to_string(expected) + ": " + client.error();
        return;
      }
      if (t.id != kCallId) continue;
      if (t.payload.size() != 4 || t.word(0) != expected) {
        failure = "call " + std::to_string(expected) + " came as " + std::to_string(t.word(0));
        return;
      }
      received.store(++expected, std::memory_order_relaxed);
      if (expected % 8192 == 0) usleep(2000);  // the profiler is busy elsewhere
    }
  });
  for (uint32_t n = 0; n < kFrameCalls; ++n) writeCall(state, n);
  y3dToolsLogFlushLogBuffer(state, 0);  // the frame end
  reader.join();
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(received.load(), kFrameCalls);
  EXPECT_GT(state->transport->sendQueue.fullWaits(), waitsBefore) << "the reader never held the writer back";
  EXPECT_TRUE(active());
}

// The profiler goes away in the middle of a long frame: the connection ends well within the send
// deadline, and the application never waits on it meanwhile (no call takes anywhere near the
// deadline); its writes are dropped once the connection is gone, and the next profiler gets a
// clean stream.
TEST_F(Transport, ProfilerVanishingMidFrameLeavesTheApplicationGoingOn) {
  start();
  Client client;
  attach(client);
  std::atomic<bool> aborted{false}, stop{false};
  std::atomic<int64_t> longestCallMs{0};
  std::thread application([&] {
    for (uint32_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      const int64_t t0 = ycapture::nowMs();
      writeCall(state, n);
      if (aborted.load(std::memory_order_relaxed) && ycapture::nowMs() - t0 > longestCallMs.load())
        longestCallMs.store(ycapture::nowMs() - t0);
    }
    y3dToolsLogFlushLogBuffer(state, 0);
  });
  // Read a part of the frame, then vanish (a reset, as when the profiler is killed).
  uint32_t got = 0;
  while (got < 50000) {
    ycapture::Token t;
    if (client.readToken(&t, 10000) != Status::Ok) break;
    if (t.id == kCallId) ++got;
  }
  EXPECT_EQ(got, 50000u);
  const int64_t abortedAt = ycapture::nowMs();
  aborted = true;
  client.abort();
  const bool ended = waitFor([&] { return !active(); }, YXP_SEND_TIMEOUT_MS);
  const int64_t endedAfter = ycapture::nowMs() - abortedAt;
  usleep(200000);  // the application goes on writing without a connection
  stop = true;
  application.join();
  EXPECT_TRUE(ended) << "the connection outlived the send deadline";
  EXPECT_LT(endedAfter, int64_t(YXP_SEND_TIMEOUT_MS));
  EXPECT_LT(longestCallMs.load(), int64_t(YXP_SEND_TIMEOUT_MS) / 2) << "the application waited on a gone profiler";
  nextClientGets(0, 10);
}

// A core released right after a frame end still gets its queued packets out to the profiler.
TEST_F(Transport, ReleaseSendsWhatIsQueued) {
  start();
  Client client;
  attach(client);
  for (uint32_t n = 0; n < 20000; ++n) writeCall(state, n);
  y3dToolsLogFlushLogBuffer(state, 0);
  release();
  uint32_t expected = 0;
  ycapture::Token t;
  while (expected < 20000 && client.readToken(&t, 5000) == Status::Ok)
    if (t.id == kCallId && t.word(0) == expected) ++expected;
  EXPECT_EQ(expected, 20000u);
}

// ---------------------------------------------------------------------------------------------
// The capture client library against a scripted server on an ephemeral port.

class ScriptedServer {
 public:
  ScriptedServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(listener_, 4);
    socklen_t len = sizeof(a);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~ScriptedServer() { close(listener_); }
  uint16_t port() const { return port_; }
  // Accepts one client, sends the bytes (in sends of at most `cut` bytes, 0: as many as the socket
  // takes) and closes.
  void serve(const Bytes& bytes, size_t cut = 0) {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t n0 = cut ? std::min(cut, bytes.size() - at) : bytes.size() - at;
      ssize_t n = send(c, bytes.data() + at, n0, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(c);
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
};

Bytes packet(uint32_t sequence, const Bytes& payload, uint32_t magic = YSTREAM_PACKET_MAGIC, int32_t claimed = -1) {
  Bytes p;
  const _YSTREAMPacketHeader h{magic, sequence, claimed < 0 ? uint32_t(payload.size()) : uint32_t(claimed)};
  p.resize(sizeof(h));
  memcpy(p.data(), &h, sizeof(h));
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

TEST(CaptureClient, ChecksEveryPacketHeaderAndJoinsTokensAcrossPackets) {
  const Bytes stream = concat({token(0x01020004, 12), token(0x04050011, 2000, 0x77), token(0x01020005, 12)});
  // The stream cut into packets of at most 1012 payload bytes.
  auto packets = [&](std::vector<uint32_t> sequences) {
    Bytes out;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
      const size_t n = std::min<size_t>(YSTREAM_PACKET_PAYLOAD, stream.size() - at);
      out = concat({out, packet(sequences[i], Bytes(stream.begin() + at, stream.begin() + at + n))});
      at += n;
    }
    return out;
  };
  const Bytes good = packets({5, 9, 40});
  struct Case {
    const char* what;
    Bytes bytes;
    Status end;
    size_t tokens;
    const char* error;
  } cases[] = {
      {"good stream, closed at a packet boundary", good, Status::Closed, 3, "closed"},
      {"sequence repeats", packets({5, 5, 40}), Status::Broken, 1, "sequence"},
      {"sequence goes back", packets({5, 9, 8}), Status::Broken, 1, "sequence"},
      {"wrong magic", concat({packet(1, token(0x01020004, 12)), packet(2, {}, 0xABCD0002)}), Status::Broken, 1, "magic"},
      {"payload over 1012 bytes", packet(1, Bytes(1013, 0)), Status::Broken, 0, "payload"},
      {"stream ends inside a packet", Bytes(good.begin(), good.end() - 5), Status::Broken, 1, "inside a packet"},
      {"empty packets are fine", concat({packet(1, {}), packet(2, token(0x01020003, 0)), packet(3, {})}), Status::Closed, 1,
       "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server;
    std::thread serving([&] { server.serve(c.bytes); });
    Client client;
    ASSERT_TRUE(client.connect(server.port(), 2000)) << client.error();
    std::vector<ycapture::Token> tokens;
    Status s;
    for (;;) {
      ycapture::Token t;
      s = client.readToken(&t, 3000);
      if (s != Status::Ok) break;
      tokens.push_back(t);
    }
    serving.join();
    EXPECT_EQ(s, c.end);
    EXPECT_EQ(tokens.size(), c.tokens);
    EXPECT_NE(client.error().find(c.error), std::string::npos) << client.error();
    if (c.tokens == 3) {
      EXPECT_EQ(tokens[1].id, 0x04050011u);
      EXPECT_EQ(tokens[1].payload, Bytes(2000, 0x77));
    }
  }
}

// Token i of a stream: id 0x04050000 + i, instance i, payload bytes counting from i.
Bytes numberedTokens(const std::vector<uint32_t>& sizes) {
  Bytes out;
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    Bytes payload(sizes[i]);
    for (uint32_t b = 0; b < sizes[i]; ++b) payload[b] = static_cast<uint8_t>(i + b);
    const Bytes t = ycapture::encodeToken(0x04050000u + i, payload.data(), sizes[i], i);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

// Whether a token read (in place or copied) is token i of numberedTokens.
::testing::AssertionResult isNumbered(uint32_t i, uint32_t size, uint32_t id, uint32_t instance, const uint8_t* payload,
                                      size_t payloadSize) {
  if (id != 0x04050000u + i || instance != i || payloadSize != size)
    return ::testing::AssertionFailure() << "token " << i << ": id 0x" << std::hex << id << std::dec << ", instance "
                                         << instance << ", " << payloadSize << " payload bytes";
  for (uint32_t b = 0; b < size; ++b)
    if (payload[b] != static_cast<uint8_t>(i + b)) return ::testing::AssertionFailure() << "token " << i << " byte " << b;
  return ::testing::AssertionSuccess();
}

// The tokens arrive whole and in order, read in place (the view points into the client's stream)
// or copied into a token object, however the stream is cut into packets and the packets into
// receives, tokens bigger than one receive included.
TEST(CaptureClient, TokensArriveWholeInPlaceOrCopiedHoweverTheBytesAreCut) {
  const struct {
    const char* what;
    std::vector<uint32_t> sizes;  // payload bytes of each token
    size_t packetPayload;         // stream bytes per packet
    size_t cut;                   // bytes per send (0: all at once)
  } cases[] = {
      {"small tokens, whole packets at once", std::vector<uint32_t>(20000, 28), YSTREAM_PACKET_PAYLOAD, 0},
      {"a byte at a time", std::vector<uint32_t>(300, 4), YSTREAM_PACKET_PAYLOAD, 1},
      {"odd cuts and short packets", {0, 3, 1000, 17, 2048, 5, 0, 640}, 100, 7},
      {"cuts inside packet headers", std::vector<uint32_t>(2000, 40), YSTREAM_PACKET_PAYLOAD, 1030},
      {"tokens larger than a receive", {8, 600000, 8, 300000}, YSTREAM_PACKET_PAYLOAD, 4093},
  };
  for (const auto& c : cases) {
    const Bytes stream = numberedTokens(c.sizes);
    Bytes wire;
    uint32_t sequence = 0;
    for (size_t at = 0; at < stream.size(); at += c.packetPayload) {
      const size_t n = std::min(c.packetPayload, stream.size() - at);
      const Bytes p = packet(++sequence, Bytes(stream.begin() + at, stream.begin() + at + n));
      wire.insert(wire.end(), p.begin(), p.end());
    }
    for (const bool inPlace : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (inPlace ? ", in place" : ", copied"));
      ScriptedServer server;
      std::thread serving([&] { server.serve(wire, c.cut); });
      Client client;
      ASSERT_TRUE(client.connect(server.port(), 2000)) << client.error();
      Y3DToolsToken view{};
      ycapture::Token copy;
      for (uint32_t i = 0; i < c.sizes.size(); ++i) {
        if (inPlace) {
          ASSERT_EQ(client.readToken(&view, 5000), Status::Ok) << client.error();
          ASSERT_TRUE(isNumbered(i, c.sizes[i], view.id, view.instance, view.payload, view.size));
          ASSERT_EQ(view.payload, view.header + sizeof(_YSTREAMHeader));
          ASSERT_EQ(view.length, sizeof(_YSTREAMHeader) + c.sizes[i]);
        } else {
          ASSERT_EQ(client.readToken(&copy, 5000), Status::Ok) << client.error();
          ASSERT_TRUE(isNumbered(i, c.sizes[i], copy.id, copy.instance, copy.payload.data(), copy.payload.size()));
          ASSERT_EQ(copy.size, c.sizes[i]);
        }
      }
      EXPECT_EQ(client.readToken(&view, 5000), Status::Closed);
      serving.join();
    }
  }
}

// Bytes that have arrived are taken even when no time is left; a timeout only when nothing came.
TEST(CaptureClient, ArrivedBytesAreTakenWithNoTimeLeftAndATimeoutOnlyWhenNothingCame) {
  ScriptedServer server;
  std::mutex gate;
  gate.lock();
  std::thread serving([&] {
    std::lock_guard<std::mutex> wait(gate);
    server.serve(packet(1, numberedTokens({4})));
  });
  Client client;
  ASSERT_TRUE(client.connect(server.port(), 2000)) << client.error();
  Y3DToolsToken view{};
  EXPECT_EQ(client.readToken(&view, 30), Status::Timeout);
  gate.unlock();
  ASSERT_TRUE(waitFor([&] {
    pollfd p{client.fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }, 5000));
  ASSERT_EQ(client.readToken(&view, 0), Status::Ok) << client.error();
  EXPECT_TRUE(isNumbered(0, 4, view.id, view.instance, view.payload, view.size));
  serving.join();
}

TEST(CaptureClient, TokenFilesRoundTripAndATruncatedFileIsAnError) {
  char path[] = "/tmp/y3d-tokens-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const Bytes bytes = concat({token(0x01020004, 12, 1), token(0x04050011, 0), token(0x01020005, 33, 3)});
  std::vector<ycapture::Token> tokens = ycapture::splitTokens(bytes.data(), bytes.size());
  ASSERT_EQ(tokens.size(), 3u);
  std::string error;
  ASSERT_TRUE(ycapture::writeTokenFile(path, tokens, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, bytes) << "tokens back to back, no file header";
  std::vector<ycapture::Token> back;
  ASSERT_TRUE(ycapture::readTokenFile(path, &back, &error)) << error;
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].payload, Bytes(33, 3));

  ASSERT_EQ(truncate(path, static_cast<off_t>(bytes.size() - 1)), 0);
  EXPECT_FALSE(ycapture::readTokenFile(path, &back, &error));
  EXPECT_NE(error.find("inside a token"), std::string::npos) << error;
  unlink(path);
}

// ---------------------------------------------------------------------------------------------
// The capture program.

struct ProgramRun {
  int status = -1;
  std::string out, err;
  long maxRssKiB = 0;  // the program's peak resident memory
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the capture program to its end; `during` (when given) runs beside it with its process id.
ProgramRun runProgram(const char* program, std::vector<std::string> args,
                      const std::function<void(pid_t)>& during = nullptr) {
  char outPath[] = "/tmp/y3d-capture-out-XXXXXX";
  char errPath[] = "/tmp/y3d-capture-err-XXXXXX";
  int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ProgramRun r;
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0) {
    std::thread beside;
    if (during) beside = std::thread(during, pid);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (beside.joinable()) beside.join();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKiB = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  unlink(outPath);
  unlink(errPath);
  return r;
}

ProgramRun runCapture(std::vector<std::string> args, const std::function<void(pid_t)>& during = nullptr) {
  return runProgram(Y3D_CAPTURE_PROGRAM, std::move(args), during);
}

// The listing program reads a capture far larger than the memory it may take: 128 MiB of 64 KiB
// tokens and one of 8 MiB (larger than what it reads at a time). It lists every token, and a file
// cut inside a token is still an error.
TEST(ListProgram, ListsALargeCaptureInLittleMemory) {
  char path[] = "/tmp/y3d-list-large-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  const Bytes small = token(0x04050011, 65536 - 12, 0), big = token(0x04050012, 8 << 20, 0);
  uint64_t bytes = 0;
  for (int i = 0; i < 2048; ++i) {
    if (i == 1000) bytes += fwrite(big.data(), 1, big.size(), f);
    bytes += fwrite(small.data(), 1, small.size(), f);
  }
  fclose(f);
  ProgramRun r = runProgram(Y3D_LIST_PROGRAM, {path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2049 tokens, " + std::to_string(bytes) + " bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("size 8388608"), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(r.maxRssKiB, 48 * 1024) << "the listing held the capture in memory";
#endif
  ASSERT_EQ(truncate(path, static_cast<off_t>(bytes - 5)), 0);
  r = runProgram(Y3D_LIST_PROGRAM, {path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("claims 65524 payload bytes, only 65519 remain"), std::string::npos) << r.err;
  unlink(path);
}

TEST_F(Transport, CaptureProgramSaysWhenNothingListensOrTheArgumentsAreWrong) {
  ProgramRun r = runCapture({"--timeout", "1", "--out", "/tmp/y3d-never-written"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nothing listens on 127.0.0.1:20817"), std::string::npos) << r.err;
  EXPECT_NE(access("/tmp/y3d-never-written", F_OK), 0);

  for (std::vector<std::string> bad : {std::vector<std::string>{"--frames", "0"}, {"--command", "0x01020003:abc"},
                                       {"--port"}, {"--bogus"}}) {
    r = runCapture(bad);
    EXPECT_EQ(r.status, 1) << bad[0];
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
}

TEST_F(Transport, CaptureProgramCapturesFramesToATokenFile) {
  start();
  std::atomic<bool> stop{false};
  // The application: a frame every 5 ms.
  std::thread app([&] {
    while (!stop.load()) {
      y3dToolsNewFrame(state);
      usleep(5000);
    }
  });
  char path[] = "/tmp/y3d-capture-XXXXXX";
  close(mkstemp(path));
  // An extra command: the resolve report switch, a core command of 4 bytes.
  ProgramRun r = runCapture({"--frames", "2", "--out", path, "--timeout", "20", "--command", "0x0102000C:01000000"});
  stop = true;
  app.join();
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<ycapture::Token> tokens;
  std::string error;
  ASSERT_TRUE(ycapture::readTokenFile(path, &tokens, &error)) << error;
  unlink(path);
  std::vector<uint32_t> ids;
  for (const auto& t : tokens) ids.push_back(t.id);
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(ids.front(), YGC_CLIENT_INTERFACE_VERSIONS) << "registration comes first";
  const std::vector<uint32_t> tail(ids.end() - 6, ids.end());
  EXPECT_EQ(tail, (std::vector<uint32_t>{YGC_API_START, YGC_FRAME_START, YGC_FRAME_STOP, YGC_FRAME_START, YGC_FRAME_STOP,
                                         YGC_API_STOP}));
  const uint32_t first = tokens[ids.size() - 5].word(1);
  EXPECT_EQ(tokens[ids.size() - 3].word(1), first + 1);
  std::ostringstream expected;
  expected << "frame " << first << ": 0 calls (0 GL ES, 0 EGL), 2 tokens, 48 bytes\n"
           << "frame " << first + 1 << ": 0 calls (0 GL ES, 0 EGL), 2 tokens, 48 bytes\n";
  EXPECT_EQ(r.out.substr(0, expected.str().size()), expected.str());
  EXPECT_NE(r.out.find("captured 2 frames: " + std::to_string(tokens.size()) + " tokens"), std::string::npos) << r.out;
}

// An application of our own on the core: a frame every 5 ms; once a client is connected it
// registers a GL ES 2/3 context (the init report), and while capturing it makes `glCalls` GL ES
// calls (glClear tokens) a frame.
class FakeApplication {
 public:
  FakeApplication(_Y3DToolsState* state, uint32_t glCalls) {
    thread_ = std::thread([=] {
      bool registered = false;
      while (!stop_.load()) {
        if (!registered && yxpIsConnectionActive(state)) {
          writeToken(state, YGL2_REPORT_INIT, 0x77);
          registered = true;
        }
        if (y3dToolsGetLogFlags(state) & 1)
          for (uint32_t i = 0; i < glCalls; ++i) writeToken(state, 0x04050011u, 0x77);
        y3dToolsNewFrame(state);
        usleep(5000);
      }
    });
  }
  ~FakeApplication() {
    stop_ = true;
    thread_.join();
  }

 private:
  static void writeToken(_Y3DToolsState* state, uint32_t id, uint32_t instance) {
    const uint32_t payload[2] = {8, 0x4000};
    const _YSTREAMHeader h{id, sizeof payload, instance};
    y3dToolsLogLock();
    y3dToolsLog(state, 0, &h, sizeof(h));
    y3dToolsLog(state, 0, payload, sizeof payload);
    y3dToolsLogUnlock();
    y3dToolsLogFlushLogBuffer(state, 0);
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

size_t wholeFrames(const std::vector<ycapture::Token>& tokens) {
  size_t frames = 0;
  bool open = false;
  for (const auto& t : tokens) {
    if (t.id == YGC_FRAME_START) open = true;
    if (t.id == YGC_FRAME_STOP && open) {
      ++frames;
      open = false;
    }
  }
  return frames;
}

// The frames a run of the capture program says it kept ("kept N whole frames").
long keptFrames(const std::string& err) {
  const size_t at = err.find("kept ");
  return at == std::string::npos ? -1 : strtol(err.c_str() + at + 5, nullptr, 10);
}

// A capture cut short keeps in its file every token that arrived: when the application goes
// (the connection closes), when the client is interrupted, when the timeout passes.
TEST_F(Transport, CaptureProgramKeepsWhatArrivedWhenTheCaptureIsCutShort) {
  char path[] = "/tmp/y3d-capture-XXXXXX";
  close(mkstemp(path));
  const std::vector<std::string> endless = {"--frames", "100000", "--out", path, "--timeout", "20"};
  struct Case {
    const char* what;
    int status;
    const char* says;
  } cases[] = {
      {"the application goes", 3, "the connection closed"},
      {"SIGINT", 7, "interrupted"},
      {"SIGTERM", 7, "interrupted"},
      {"the timeout", 4, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path);
    start();
    std::unique_ptr<FakeApplication> app(new FakeApplication(state, 0));
    std::vector<std::string> args = endless;
    if (std::string(c.what) == "the timeout") args[5] = "2";
    ProgramRun r = runCapture(args, [&](pid_t pid) {
      // Once a few frames are in the file, cut the capture.
      waitFor([&] { return slurp(path).size() > 600; }, 10000);
      const std::string what = c.what;
      if (what == "the application goes") {
        app.reset();
        release();
      } else if (what == "SIGINT" || what == "SIGTERM") {
        kill(pid, what == "SIGINT" ? SIGINT : SIGTERM);
      }
    });
    app.reset();
    release();
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::vector<ycapture::Token> tokens;
    std::string error;
    ASSERT_TRUE(ycapture::readTokenFile(path, &tokens, &error)) << error;
    EXPECT_GE(wholeFrames(tokens), 2u);
    EXPECT_EQ(keptFrames(r.err), static_cast<long>(wholeFrames(tokens))) << r.err;
  }
  unlink(path);
}

// --delimiters sets the frame delimiters before the capture starts; --gl2 with frames that hold
// no GL ES call is a warning and a failure, with GL ES calls it is not.
TEST_F(Transport, CaptureProgramSetsTheDelimitersAndSaysWhenFramesHoldNoGlCalls) {
  char path[] = "/tmp/y3d-capture-XXXXXX";
  close(mkstemp(path));
  for (uint32_t glCalls : {0u, 3u}) {
    SCOPED_TRACE(glCalls);
    start();
    {
      FakeApplication app(state, glCalls);
      ProgramRun r = runCapture({"--frames", "2", "--out", path, "--timeout", "20", "--delimiters", "finish,clear,swap",
                                 "--gl2", "0x04020003:01000000"});
      EXPECT_EQ(r.status, glCalls ? 0 : 6) << r.err;
      EXPECT_EQ(r.err.find("no frame holds a GL ES call") != std::string::npos, glCalls == 0) << r.err;
      EXPECT_NE(r.out.find(std::to_string(glCalls) + " calls (" + std::to_string(glCalls) + " GL ES, 0 EGL)"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(y3dToolsGetFrameDelimiters(state),
              uint32_t(Y3D_DELIMIT_GL_FINISH | Y3D_DELIMIT_GL_CLEAR | Y3D_DELIMIT_EGL_SWAP_BUFFERS));
    release();
  }
  unlink(path);
  for (const char* bad : {"finish,", "present", ""}) {
    ProgramRun r = runCapture({"--delimiters", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
}

// --override sends each context, after its --gl2 requests, the use-override-programs switch and
// the program override; --revert-after N sends the revert once N frames are in the file. Bad
// values are refused before anything is sent.
TEST_F(Transport, CaptureProgramSendsProgramOverridesAndTheirRevert) {
  char path[] = "/tmp/y3d-capture-XXXXXX", vertex[] = "/tmp/y3d-vertex-XXXXXX", fragment[] = "/tmp/y3d-fragment-XXXXXX";
  close(mkstemp(path));
  for (char* file : {vertex, fragment}) {
    const int fd = mkstemp(file);
    ASSERT_EQ(write(fd, "void main() {}\n", 15), 15);
    close(fd);
  }
  const std::string override = std::string("7:") + vertex + ":" + fragment;
  start();
  ASSERT_EQ(yxpRegisterCB(state, Y3D_CATEGORY_GLES2), 1u);
  {
    FakeApplication app(state, 1);
    ProgramRun r = runCapture({"--frames", "6", "--out", path, "--timeout", "20", "--gl2", "0x04020003:01000000",
                               "--override", override, "--revert-after", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("reverted the overrides after 3 frames"), std::string::npos) << r.out;
    EXPECT_TRUE(waitFor([] { return decoded("ygl2ToolsYXDecodeStream").size() >= 4; }, 5000));
  }
  EXPECT_EQ(decoded("ygl2ToolsYXDecodeStream"), (std::vector<uint64_t>{0x04020003, 0x04020035, 0x04020036, 0x04020036}));
  yxpDeregisterCB(state, Y3D_CATEGORY_GLES2);
  release();

  const std::string missing = std::string("7:/nonexistent/shader.vert:") + fragment;
  for (std::vector<std::string> bad : {std::vector<std::string>{"--override", missing},
                                       {"--override", std::string("0:") + vertex + ":" + fragment},
                                       {"--override", std::string("7:") + vertex},
                                       {"--revert-after", "3"}}) {
    ProgramRun r = runCapture(bad);
    EXPECT_EQ(r.status, 1) << bad[1];
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
  for (const char* file : {path, vertex, fragment}) unlink(file);
}

}  // namespace

// The profiler transport: the TCP server of the profiler connection, per-family callback
// registration, the socket thread that reads and dispatches incoming command tokens, and the send
// path of the outgoing channel-0 packets.
//
// Locking:
// - Registration and deregistration run inside the core critical section (the modules call them
//   there); `life` orders them against the socket thread deciding to end.
// - The client socket and the connected flag change under the log lock, which every writer holds
//   while it hands a packet over, so a new client's stream starts with a fresh packet and an empty
//   queue.
// - Only the connection's send thread writes to the client socket. The socket thread joins it
//   before it closes the descriptor, so nothing is ever written to a descriptor that was closed
//   (and perhaps reused) meanwhile. The send thread takes no lock but the queue's own.
// - The socket thread is joined by yxpDestroyOSState, outside the core critical section: the
//   decoders it may be running wait for that section.
#include "YXProfilerDrvInterfaceAndroid.h"
#include "y3dtools_testing.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "android_properties.h"
#include "hwx.h"
#include "y3dtools_state.h"

namespace {

const char kLogTag[] = "Ombrel-Prof";
const char kThreadFunc[] = "SocketThreadFunc";

// Categories in the order of the transport state's table.
constexpr uint32_t kCategories[YXP_CATEGORY_COUNT] = {
    Y3D_CATEGORY_CORE, Y3D_CATEGORY_EGL, Y3D_CATEGORY_GLES1, Y3D_CATEGORY_GLES2, Y3D_CATEGORY_OPENCL,
    Y3D_CATEGORY_PLAYBACK,
};

int categoryIndex(uint32_t category) {
  for (int i = 0; i < YXP_CATEGORY_COUNT; ++i)
    if (kCategories[i] == category) return i;
  return -1;
}

// The transport's own copies of the module interface tables. Each copy is written only while
// its flag is false (under g_tablesMutex) and read by the socket thread only once the flag is
// true, so the copies never change under a reader; the flags drop only while no thread runs.
struct TransportTables {
  std::atomic<bool> graphics{false};
  std::atomic<bool> cl{false};
  _Y3DToolsYEGLInterface egl{};
  _Y3DToolsYGLInterface gl1{};
  _Y3DToolsYGL2Interface gl2{};
  _Y3DToolsYPlaybackInterface playback{};
  _yclLibFunctions clFunctions{};
};
TransportTables g_tables;
pthread_mutex_t g_tablesMutex = PTHREAD_MUTEX_INITIALIZER;

// Copies the tables that are not loaded yet; answers whether any table is usable.
bool loadTables() {
  pthread_mutex_lock(&g_tablesMutex);
  if (!g_tables.graphics.load(std::memory_order_relaxed)) {
    _Y3DToolsYEGLInterface egl{};
    _Y3DToolsYGLInterface gl1{};
    _Y3DToolsYGL2Interface gl2{};
    _Y3DToolsYPlaybackInterface playback{};
    if (y3dToolsDrvGetDependenciesGraphics(&egl, &gl1, &gl2, &playback)) {
      g_tables.egl = egl;
      g_tables.gl1 = gl1;
      g_tables.gl2 = gl2;
      g_tables.playback = playback;
      g_tables.graphics.store(true, std::memory_order_release);
    }
  }
  if (!g_tables.cl.load(std::memory_order_relaxed)) {
    _yclLibFunctions cl{};
    if (y3dToolsDrvGetDependenciesCL(&cl)) {
      g_tables.clFunctions = cl;
      g_tables.cl.store(true, std::memory_order_release);
    }
  }
  bool any = g_tables.graphics.load(std::memory_order_relaxed) || g_tables.cl.load(std::memory_order_relaxed);
  pthread_mutex_unlock(&g_tablesMutex);
  return any;
}

// What the socket thread does with a token of each family byte.
enum class FamilyRule { Decode, Drop, Reject };

FamilyRule familyRule(uint32_t family) {
  switch (family) {
    case YSTREAM_FAMILY_GENERIC:
    case YSTREAM_FAMILY_EGL:
    case YSTREAM_FAMILY_GLES1:
    case YSTREAM_FAMILY_GLES2:
    case YSTREAM_FAMILY_PLAYBACK:
    case YSTREAM_FAMILY_OPENCL:
      return FamilyRule::Decode;
    case YSTREAM_FAMILY_PING:
    case YSTREAM_FAMILY_ACK:
      return FamilyRule::Drop;
    default:
      return FamilyRule::Reject;
  }
}

// Hands one whole token to the decoder of its family.
void decodeToken(uint32_t family, const void* token, uint64_t count) {
  const bool graphics = g_tables.graphics.load(std::memory_order_acquire);
  switch (family) {
    case YSTREAM_FAMILY_GENERIC:
      y3dToolsYXDecodeStream(token, count);
      break;
    case YSTREAM_FAMILY_EGL:
      if (graphics && g_tables.egl.yeglToolsYXDecodeStream) g_tables.egl.yeglToolsYXDecodeStream(token, count);
      break;
    case YSTREAM_FAMILY_GLES1:
      if (graphics && g_tables.gl1.yglToolsYXDecodeStream) g_tables.gl1.yglToolsYXDecodeStream(token, count);
      break;
    case YSTREAM_FAMILY_GLES2:
      if (graphics && g_tables.gl2.ygl2ToolsYXDecodeStream) g_tables.gl2.ygl2ToolsYXDecodeStream(token, count);
      break;
    case YSTREAM_FAMILY_PLAYBACK:
      if (graphics && g_tables.playback.yplaybackToolsYXDecodeStream)
        g_tables.playback.yplaybackToolsYXDecodeStream(token, count);
      break;
    case YSTREAM_FAMILY_OPENCL:
      if (g_tables.cl.load(std::memory_order_acquire) && g_tables.clFunctions.yclToolsYXDecodeStream)
        g_tables.clFunctions.yclToolsYXDecodeStream(token, count);
      break;
    default:
      break;
  }
}

void closeSocket(int fd) {
  if (fd >= 0) close(fd);
}

sockaddr_in listenAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(YXP_PORT);
#ifdef Y3D_LISTEN_ANY_ADDRESS
  address.sin_addr.s_addr = htonl(INADDR_ANY);
#else
  // The profiler reaches the device through a forwarded port; nothing else may connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
#endif
  return address;
}

// A non-blocking listener with SO_REUSEADDR, or -1.
int makeListener() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  int one = 1;
  int flags = fcntl(fd, F_GETFL);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 || flags < 0 ||
      fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool setTimeout(int fd, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0;
}

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The transport of the process, for the exit hook below (under g_liveMutex).
pthread_mutex_t g_liveMutex = PTHREAD_MUTEX_INITIALIZER;
Y3DToolsOSState* g_live = nullptr;

// A process that ends without releasing the core (exit() after its last frame) still gets its
// queued packets out, as when the application thread wrote them itself, within the send deadline.
struct ExitDrain {
  ~ExitDrain() {
    Y3DToolsMutexGuard lock(g_liveMutex);
    if (g_live && g_live->connected.load(std::memory_order_acquire)) g_live->sendQueue.waitEmpty(YXP_SEND_TIMEOUT_MS);
  }
} g_exitDrain;

// Whether profiling runs for this transport state: decided at its first registration, so that
// every module of one core-state life sees the same answer.
bool profilingEnabled(Y3DToolsOSState* transport) {
  if (transport->profiling < 0) transport->profiling = yxpIsProfilingEnabled() ? 1 : 0;
  return transport->profiling == 1;
}

}  // namespace

// ---- Y3DToolsSendQueue ----

void Y3DToolsSendQueue::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = tail_ = urgentTail_ = 0;
  closed_ = false;
}

void Y3DToolsSendQueue::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  head_ = tail_ = urgentTail_ = 0;
  data_.notify_all();
  room_.notify_all();
}

bool Y3DToolsSendQueue::push(const void* bytes, uint64_t size, bool urgent) {
  auto* at = static_cast<const uint8_t*>(bytes);
  std::unique_lock<std::mutex> lock(mutex_);
  while (size > 0) {
    if (closed_) return false;
    if (tail_ - head_ == kSlots) {
      // Full: the send thread is busy with a batch already (it was woken at kWakeBatch).
      fullWaits_.fetch_add(1, std::memory_order_relaxed);
      ++writersWaiting_;
      room_.wait(lock, [&] { return closed_ || tail_ - head_ < kSlots; });
      --writersWaiting_;
      continue;
    }
    const uint32_t n = size < kSlotBytes ? static_cast<uint32_t>(size) : uint32_t(kSlotBytes);
    const uint32_t slot = static_cast<uint32_t>(tail_ % kSlots);
    memcpy(slots_[slot], at, n);
    sizes_[slot] = n;
    ++tail_;
    at += n;
    size -= n;
  }
  if (urgent) urgentTail_ = tail_;
  if (senderWaiting_ && (urgent || tail_ - head_ >= kWakeBatch)) data_.notify_one();
  return true;
}

bool Y3DToolsSendQueue::waitEmpty(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  urgentTail_ = tail_;
  if (senderWaiting_) data_.notify_one();
  ++writersWaiting_;
  const bool out = room_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return closed_ || head_ == tail_; });
  --writersWaiting_;
  return out && head_ == tail_;
}

// Writes slots [first, first + count) to fd. The slots are the send thread's until head passes
// them: writers fill only the slots past tail.
bool Y3DToolsSendQueue::sendBatch(int fd, uint64_t first, uint32_t count, int timeoutMs) {
  iovec iov[kBatchSlots];
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = static_cast<uint32_t>((first + i) % kSlots);
    iov[i].iov_base = slots_[slot];
    iov[i].iov_len = sizes_[slot];
  }
  uint32_t at = 0;
  int64_t deadline = monotonicMs() + timeoutMs;
  while (at < count) {
    msghdr message{};
    message.msg_iov = iov + at;
    message.msg_iovlen = count - at;
    const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A profiler that takes anything keeps its connection: the deadline counts from here.
      deadline = monotonicMs() + timeoutMs;
      size_t left = static_cast<size_t>(n);
      while (left > 0 && left >= iov[at].iov_len) left -= iov[at++].iov_len;
      if (left > 0) {
        iov[at].iov_base = static_cast<uint8_t*>(iov[at].iov_base) + left;
        iov[at].iov_len -= left;
      }
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (errno == EINTR) continue;
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready == 0) return false;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

void Y3DToolsSendQueue::run(int fd, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool lingered = false;
  while (!closed_) {
    const uint64_t queued = tail_ - head_;
    if (queued == 0 || (queued < kWakeBatch && urgentTail_ <= head_ && !lingered)) {
      // A few packets that nobody flushed wait a little for company, then go anyway.
      senderWaiting_ = true;
      if (queued == 0)
        data_.wait(lock);
      else
        lingered = data_.wait_for(lock, std::chrono::milliseconds(kLingerMs)) == std::cv_status::timeout;
      senderWaiting_ = false;
      continue;
    }
    lingered = false;
    const uint64_t first = head_;
    const uint32_t count = static_cast<uint32_t>(queued < kBatchSlots ? queued : uint64_t(kBatchSlots));
    lock.unlock();
    const bool sent = sendBatch(fd, first, count, timeoutMs);
    lock.lock();
    if (closed_) break;  // closed meanwhile: what was queued is dropped already
    if (!sent) {
      // The peer is mid-packet or gone: the connection ends. The socket thread sees the shut-down
      // socket, closes it and listens again.
      closed_ = true;
      head_ = tail_ = urgentTail_ = 0;
      room_.notify_all();
      shutdown(fd, SHUT_RDWR);
      break;
    }
    head_ += count;
    if (writersWaiting_) room_.notify_all();
  }
}

// ---- Y3DToolsOSState ----

Y3DToolsOSState::Y3DToolsOSState()
    : connected(0),
      clientSocket(-1),
      socketThread(),
      sendThread(),
      stop(0),
      connection(0),
      wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      receiveBuffer(nullptr),
      threadCreated(0),
      threadExited(0),
      profiling(-1) {
  for (int i = 0; i < YXP_CATEGORY_COUNT; ++i) {
    categories[i].category = kCategories[i];
    categories[i].count.store(0, std::memory_order_relaxed);
  }
  pthread_mutex_init(&life, nullptr);
}

Y3DToolsOSState::~Y3DToolsOSState() {
  closeSocket(wakeFd);
  pthread_mutex_destroy(&life);
}

void Y3DToolsOSState::requestStop() {
  stop.store(1, std::memory_order_release);
  if (wakeFd >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = write(wakeFd, &one, sizeof(one));
    (void)ignored;
  }
}

void Y3DToolsOSState::cancelStop() {
  stop.store(0, std::memory_order_release);
  drainWake();
}

void Y3DToolsOSState::drainWake() {
  if (wakeFd < 0) return;
  uint64_t count = 0;
  ssize_t ignored = read(wakeFd, &count, sizeof(count));  // non-blocking: empties the counter
  (void)ignored;
}

int Y3DToolsOSState::waitFor(int fd, short events, int ms) {
  const int64_t deadline = monotonicMs() + ms;
  for (;;) {
    if (stopRequested()) return 0;
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) return 0;
    pollfd p[2];
    nfds_t count = 0;
    if (fd >= 0) p[count++] = pollfd{fd, events, 0};
    const nfds_t wake = count;
    if (wakeFd >= 0) p[count++] = pollfd{wakeFd, POLLIN, 0};
    // Without an eventfd the wait is cut into slices short enough to see a stop soon.
    const int slice = static_cast<int>(wakeFd >= 0 || left < 10 ? left : 10);
    const int n = poll(p, count, slice);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fd >= 0 && p[0].revents) return 1;
    // A wake-up without a stop is one that was taken back: empty the counter and wait on (the
    // loop looks at stop first, so a stop asked meanwhile is not lost).
    if (wakeFd >= 0 && p[wake].revents) drainWake();
  }
}

bool Y3DToolsOSState::ReadSocket(int socket, void* bytes, int size, int64_t deadline) {
  auto* at = static_cast<uint8_t*>(bytes);
  int left = size;
  while (left > 0) {
    if (stopRequested()) return false;
    // An idle client stays connected; a stop wakes the wait at once; a token begun and not
    // finished in time ends the connection.
    int wait = YXP_RECEIVE_TIMEOUT_MS;
    if (deadline) {
      const int64_t remaining = deadline - monotonicMs();
      if (remaining <= 0) {
        os_alog(OS_ALOG_INFO, kLogTag, kThreadFunc, "YXProfiler: token not received whole in time");
        return false;
      }
      if (remaining < wait) wait = static_cast<int>(remaining);
    }
    const int ready = waitFor(socket, POLLIN, wait);
    if (ready == 0) continue;
    if (ready < 0) return false;
    ssize_t n = read(socket, at, static_cast<size_t>(left));
    if (n == 0) return false;  // the peer closed the connection
    if (n < 0) {
      if (retryable(errno)) continue;
      return false;  // a hard error ends the connection
    }
    at += n;
    left -= static_cast<int>(n);
  }
  return true;
}

void Y3DToolsOSState::disconnect() {
  // On a stop, what is queued still goes out (within the send deadline); a peer that went or sent
  // bad input gets nothing more. Waiting writers return, a send in progress ends at once, and the
  // send thread is gone before the descriptor is closed. Only this thread changes clientSocket.
  if (stopRequested()) sendQueue.waitEmpty(YXP_SEND_TIMEOUT_MS);
  sendQueue.close();
  {
    // The send thread takes no log lock: it ends (and is joined) while this thread holds it.
    Y3DToolsLogLockGuard lock;
    connected.store(0, std::memory_order_release);
    shutdown(clientSocket, SHUT_RDWR);
    pthread_join(sendThread, nullptr);
    closeSocket(clientSocket);
    clientSocket = -1;
  }
  os_alog(OS_ALOG_INFO, kLogTag, kThreadFunc, "YXProfiler: Disconnected from client");
}

// A whole command token to its family's decoder, when the family's category is registered.
void dispatchCommand(Y3DToolsOSState* transport, const void* token, uint64_t count) {
  if (!transport || count < YSTREAM_HEADER_SIZE) return;
  _YSTREAMHeader header;
  memcpy(&header, token, sizeof(header));
  const uint32_t family = YSTREAM_TOKEN_FAMILY(header.id);
  if (familyRule(family) != FamilyRule::Decode) return;
  const int index = categoryIndex(family << 24);
  if (index >= 0 && transport->categories[index].count.load(std::memory_order_acquire) > 0)
    decodeToken(family, token, count);
}

// A command as it comes: while a reset waits for its frame boundary, what comes after it waits
// too, so commands take effect in the order they came, whatever connection they came over.
void receiveCommand(Y3DToolsOSState* transport, const void* token, uint64_t count) {
  Y3DToolsCriticalSection cs;
  _Y3DToolsState* state = y3dToolsGetStateList();
  if (!y3dToolsHoldCommand(state, token, count)) dispatchCommand(transport, token, count);
}

void Y3DToolsOSState::receiveLoop(int client) {
  Y3DToolsBuffer* buffer = receiveBuffer;
  while (!stopRequested()) {
    _YSTREAMHeader header;
    auto* headerBytes = reinterpret_cast<uint8_t*>(&header);
    if (!ReadSocket(client, headerBytes, 1)) return;
    const int64_t deadline = monotonicMs() + YXP_TOKEN_DEADLINE_MS;
    if (!ReadSocket(client, headerBytes + 1, sizeof(header) - 1, deadline)) return;
    const uint32_t family = YSTREAM_TOKEN_FAMILY(header.id);
    const FamilyRule rule = familyRule(family);
    if (rule == FamilyRule::Reject || header.size > YXPROFILERCOM_MAX_IN_TOKEN_SIZE) return;

    buffer->Reset();
    buffer->AppendChunk(&header, sizeof(header));
    if (buffer->Size() != sizeof(header)) return;  // no memory
    if (header.size) {
      void* payload = buffer->Lock(header.size);
      if (!payload) return;
      if (!ReadSocket(client, payload, static_cast<int>(header.size), deadline)) {
        buffer->Unlock(0);
        return;
      }
      buffer->Unlock(header.size);
    }

    if (rule == FamilyRule::Decode && !stopRequested()) receiveCommand(this, buffer->Data(), buffer->Size());
    if (buffer->Size() >= YXP_RECEIVE_TRIM_BYTES) buffer->Clear();
  }
}

bool Y3DToolsOSState::serveOneClient() {
  // Listener, bound with a retry every 250 ms until stop.
  const sockaddr_in address = listenAddress();
  int listener = -1;
  while (!stopRequested()) {
    if (listener < 0) listener = makeListener();
    if (listener >= 0 && bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
    waitFor(-1, 0, YXP_RETRY_MS);
  }
  if (stopRequested()) {
    closeSocket(listener);
    return true;
  }
  if (listen(listener, YXP_LISTEN_BACKLOG) != 0) {
    closeSocket(listener);
    return false;
  }

  // Accept one client; a stop wakes the wait at once.
  int client = -1;
  while (!stopRequested()) {
    client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) break;
    if (waitFor(listener, POLLIN, YXP_RECEIVE_TIMEOUT_MS) < 0) break;
  }
  if (client < 0) {
    closeSocket(listener);
    return true;
  }

  os_alog(OS_ALOG_INFO, kLogTag, kThreadFunc, "YXProfiler: Connecting to client");
  // One client at a time: nobody else can connect while this one is served. Those already queued
  // are closed cleanly (closing the listener would reset them); later ones are refused.
  for (int queued; (queued = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    shutdown(queued, SHUT_RDWR);
    closeSocket(queued);
  }
  closeSocket(listener);
  if (!setTimeout(client, SO_RCVTIMEO, YXP_RECEIVE_TIMEOUT_MS) || !setTimeout(client, SO_SNDTIMEO, YXP_SEND_TIMEOUT_MS)) {
    closeSocket(client);
    return false;
  }
  // Small packets (a frame end, a reply) go out at once rather than after the peer's ACK.
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  os_alog(OS_ALOG_INFO, kLogTag, kThreadFunc, "YXProfiler: Connected to client");
  {
    // The new client's stream begins with a fresh packet at a token boundary, and an empty queue.
    Y3DToolsLogLockGuard lock;
    y3dToolsLogDiscardPacket();
    sendQueue.open();
    clientSocket = client;
    if (pthread_create(&sendThread, nullptr, yxpSendThreadEntry, this) != 0) {
      sendQueue.close();
      clientSocket = -1;
      closeSocket(client);
      return false;
    }
    connection.fetch_add(1, std::memory_order_acq_rel);
    connected.store(1, std::memory_order_release);
  }

  receiveLoop(client);
  disconnect();
  return true;
}

bool Y3DToolsOSState::finish() {
  Y3DToolsMutexGuard lock(life);
  if (!stopRequested()) return false;
  threadExited = 1;
  return true;
}

void Y3DToolsOSState::SocketThreadFunc() {
  for (;;) {
    if (stopRequested() && finish()) return;
    if (!serveOneClient()) {
      // A failed listen or timeout setting ends the thread; a later registration starts another.
      Y3DToolsMutexGuard lock(life);
      threadExited = 1;
      return;
    }
  }
}

void yxpDispatchCommand(_Y3DToolsState* state, const void* token, uint64_t count) {
  if (state && token) dispatchCommand(state->transport, token, count);
}

#ifdef Y3D_TESTING
void y3dToolsTestReceiveCommand(const void* token, uint64_t count) {
  _Y3DToolsState* state = y3dToolsGetStateList();
  if (state && token) receiveCommand(state->transport, token, count);
}
#endif
uint32_t yxpQueuePacket(_Y3DToolsState* state, const void* bytes, uint64_t size, uint8_t urgent) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  if (!transport || !transport->connected.load(std::memory_order_acquire)) return 0;
  if (size == 0) return 1;
  if (!bytes) return 0;
  // Under the log lock (re-entrant: the flushing thread holds it already): the bytes of one call
  // lie together in the stream, and the connection cannot change meanwhile. A failed send is the
  // send thread's to handle: it closes the queue, which turns this and every later packet away.
  Y3DToolsLogLockGuard lock;
  if (!transport->connected.load(std::memory_order_acquire)) return 0;
  return transport->sendQueue.push(bytes, size, urgent != 0) ? 1 : 0;
}

uint32_t yxpWaitUntilSent(_Y3DToolsState* state) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  if (!transport || !transport->connected.load(std::memory_order_acquire)) return 0;
  return transport->sendQueue.waitEmpty(YXP_SEND_TIMEOUT_MS) ? 1 : 0;
}

uint32_t y3dToolsConnectionNumber(_Y3DToolsState* state) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  return transport ? transport->connection.load(std::memory_order_acquire) : 0;
}

extern "C" {

void* yxpSocketThreadEntry(void* osState) {
  auto* transport = static_cast<Y3DToolsOSState*>(osState);
  pthread_setname_np(pthread_self(), "YXProfiler");
  try {
    transport->SocketThreadFunc();
  } catch (...) {
    Y3DToolsMutexGuard lock(transport->life);
    transport->threadExited = 1;
  }
  return nullptr;
}

void* yxpSendThreadEntry(void* osState) {
  auto* transport = static_cast<Y3DToolsOSState*>(osState);
  pthread_setname_np(pthread_self(), "YXProfilerSend");
  transport->sendQueue.run(transport->clientSocket, YXP_SEND_TIMEOUT_MS);
  return nullptr;
}

void yxpCreateOSState(_Y3DToolsState* state) {
  if (!state || state->transport) return;
  state->transport = new (std::nothrow) Y3DToolsOSState();
  if (state->transport) {
    Y3DToolsMutexGuard live(g_liveMutex);
    g_live = state->transport;
  }
  // A new core state copies the module tables afresh at its first registration: the libraries
  // they point into may have been closed and opened again since the last state. The last state's
  // socket thread was joined when that state went.
  Y3DToolsMutexGuard lock(g_tablesMutex);
  g_tables.graphics.store(false, std::memory_order_relaxed);
  g_tables.cl.store(false, std::memory_order_relaxed);
}

void yxpDestroyOSState(_Y3DToolsState* state) {
  if (!state || !state->transport) return;
  Y3DToolsOSState* transport = state->transport;
  bool join;
  {
    Y3DToolsMutexGuard lock(transport->life);
    join = transport->threadCreated != 0;
    transport->requestStop();
  }
  if (join) pthread_join(transport->socketThread, nullptr);
  {
    Y3DToolsMutexGuard live(g_liveMutex);
    if (g_live == transport) g_live = nullptr;
  }
  delete transport->receiveBuffer;
  transport->receiveBuffer = nullptr;
  delete transport;
  state->transport = nullptr;
}

bool yxpIsProfilingEnabled(void) {
  const char* fallback = "1";
  if (const auto* panel = static_cast<const uint8_t*>(get_panel_settings())) {
    uint32_t word = 0;
    memcpy(&word, panel + HWX_PANEL_PROFILER_WORD_OFFSET, sizeof(word));
    if (word & 1u) fallback = "0";
  }
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get("debug.egl.profiler", value, fallback);
  return atoi(value) != 0;
}

uint32_t yxpRegisterCB(_Y3DToolsState* state, uint32_t category) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  if (!transport) return yxpIsProfilingEnabled() ? 0 : 1;
  Y3DToolsMutexGuard lock(transport->life);
  if (!profilingEnabled(transport)) return 1;
  const int index = categoryIndex(category);
  if (index < 0) return 0;
  if (!loadTables()) return 0;

  if (transport->threadCreated && transport->threadExited) {
    // That thread has ended or is about to return; it holds nothing we could wait for.
    pthread_join(transport->socketThread, nullptr);
    transport->threadCreated = 0;
  }
  if (transport->threadCreated) {
    // The thread still runs; a stop asked by a full deregistration is taken back.
    transport->cancelStop();
  } else {
    transport->cancelStop();
    if (!transport->receiveBuffer) transport->receiveBuffer = new (std::nothrow) Y3DToolsBuffer();
    transport->threadExited = 0;
    if (!transport->receiveBuffer ||
        pthread_create(&transport->socketThread, nullptr, yxpSocketThreadEntry, transport) != 0) {
      delete transport->receiveBuffer;
      transport->receiveBuffer = nullptr;
      return 0;
    }
    transport->threadCreated = 1;
  }
  transport->categories[index].count.fetch_add(1, std::memory_order_acq_rel);
  return 1;
}

void yxpDeregisterCB(_Y3DToolsState* state, uint32_t category) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  const int index = categoryIndex(category);
  if (!transport || index < 0) return;
  Y3DToolsMutexGuard lock(transport->life);
  std::atomic<uint32_t>& count = transport->categories[index].count;
  if (count.load(std::memory_order_relaxed) > 0) count.fetch_sub(1, std::memory_order_acq_rel);
  for (const Y3DToolsOSState::Category& c : transport->categories)
    if (c.count.load(std::memory_order_relaxed) != 0) return;
  // The thread wakes and ends at once; yxpDestroyOSState joins it.
  if (transport->threadCreated) transport->requestStop();
}

uint8_t yxpIsConnectionActive(_Y3DToolsState* state) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  return transport ? transport->connected.load(std::memory_order_acquire) : 0;
}

uint32_t yxpSendData(_Y3DToolsState* state, const void* bytes, uint64_t size) {
  return yxpQueuePacket(state, bytes, size, 1);
}

uint32_t yxpSetBlockingMode(_Y3DToolsState* state, uint8_t blocking) {
  Y3DToolsOSState* transport = state ? state->transport : nullptr;
  if (!transport) return 0;
  Y3DToolsLogLockGuard lock;
  const int fd = transport->clientSocket;
  if (fd < 0) return 0;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted == flags) return 1;
  return fcntl(fd, F_SETFL, wanted) == 0 ? 1 : 0;
}

void DebugPrint(const char*, const char*, ...) {}

}  // extern "C"

// The profiler transport: one TCP server socket, one client at a time, one socket thread per
// process that reads the profiler's command tokens and hands each whole token to the decoder of
// its module family. Outgoing packets are handed over by the log writer (yxpSendData) into a
// bounded queue that a send thread of the connection writes to the socket, so no application
// thread ever waits on the socket itself.
#ifndef YXPROFILERDRVINTERFACEANDROID_H
#define YXPROFILERDRVINTERFACEANDROID_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Y3DToolsBuffer.h"
#include "y3dtools_export.h"

// Largest payload the socket thread accepts in one incoming token.
#define YXPROFILERCOM_MAX_IN_TOKEN_SIZE 0x8000000u

enum {
  YXP_PORT = 20817,
  YXP_LISTEN_BACKLOG = 128,
  YXP_RETRY_MS = 250,           // bind retry
  YXP_RECEIVE_TIMEOUT_MS = 1000,
  YXP_SEND_TIMEOUT_MS = 1000,   // a profiler that takes no byte for this long is dropped
  YXP_TOKEN_DEADLINE_MS = 10000,  // a token begun must arrive whole within this long
  YXP_RECEIVE_TRIM_BYTES = 32768,
  YXP_CATEGORY_COUNT = 6,
};

// The outgoing packets of one connection, in order: writers copy each packet into a free slot and
// wait while every slot is taken (nothing is ever dropped or reordered while the connection
// holds); the send thread writes the queued slots to the socket in batches and frees them once
// they are out. Closing the queue (a disconnect, a failed send) drops what it holds and turns away
// every later packet.
class Y3D_EXPORT Y3DToolsSendQueue {
 public:
  enum : uint32_t {
    kSlots = 256,        // 256 KiB of packets in flight beside the socket's own buffer
    kSlotBytes = 1024,   // one channel-0 packet
    kWakeBatch = 16,     // a packet that is not urgent wakes the send thread only from this many
    kLingerMs = 2,       // how long fewer packets wait for company before they go anyway
    kBatchSlots = 64,    // slots written by one sendmsg
  };

  Y3DToolsSendQueue() = default;
  Y3DToolsSendQueue(const Y3DToolsSendQueue&) = delete;
  Y3DToolsSendQueue& operator=(const Y3DToolsSendQueue&) = delete;

  // Empties the queue and takes packets again (a new connection).
  void open();
  // Drops what is queued, turns later packets away and wakes everyone waiting.
  void close();
  // Queues size bytes (in slots of kSlotBytes), waiting for room while the queue is full; urgent
  // bytes wake the send thread at once. False when the queue is closed (before or meanwhile).
  bool push(const void* bytes, uint64_t size, bool urgent);
  // Waits up to ms until everything queued is out (or the queue closed); true when it is out.
  bool waitEmpty(int ms);
  // The send thread's body: writes queued packets to fd until the queue closes; a send that makes
  // no progress for timeoutMs, or fails, closes the queue and shuts fd down.
  void run(int fd, int timeoutMs);
  // Number of times a writer had to wait for room (for tests and benchmarks).
  uint64_t fullWaits() const { return fullWaits_.load(std::memory_order_relaxed); }

 private:
  bool sendBatch(int fd, uint64_t first, uint32_t count, int timeoutMs);

  std::mutex mutex_;
  std::condition_variable data_;   // the send thread waits for packets
  std::condition_variable room_;   // writers wait for a free slot or for the queue to empty
  uint64_t head_ = 0;              // first slot not yet sent
  uint64_t tail_ = 0;              // next slot to fill
  uint64_t urgentTail_ = 0;        // the queue up to here goes out without lingering
  bool closed_ = true;
  bool senderWaiting_ = false;
  uint32_t writersWaiting_ = 0;
  std::atomic<uint64_t> fullWaits_{0};
  uint32_t sizes_[kSlots] = {};
  alignas(64) uint8_t slots_[kSlots][kSlotBytes];
};

class Y3D_EXPORT Y3DToolsOSState {
 public:
  struct Category {
    uint32_t category;
    std::atomic<uint32_t> count;  // live registrations
  };

  Y3DToolsOSState();
  ~Y3DToolsOSState();
  Y3DToolsOSState(const Y3DToolsOSState&) = delete;
  Y3DToolsOSState& operator=(const Y3DToolsOSState&) = delete;

  // The socket thread's body: listen, accept, receive, disconnect, listen again until stop.
  void SocketThreadFunc();
  // Reads exactly size bytes; false when the peer closed, a read failed or stop was set.
  // Reads size bytes; with a deadline (monotonic ms, 0 for none) gives up once it has passed.
  bool ReadSocket(int socket, void* bytes, int size, int64_t deadline = 0);
  // Asks the socket thread to end and wakes it from whatever it waits on.
  void requestStop();
  // Takes a stop back (under `life`), before the thread has acted on it.
  void cancelStop();

  // 0x01000000 core, 0x02000000 EGL, 0x03000000 GL ES 1, 0x04000000 GL ES 2/3,
  // 0x08000000 OpenCL, 0x06000000 playback.
  Category categories[YXP_CATEGORY_COUNT];
  std::atomic<uint8_t> connected;  // 1 while a client connection is established
  int32_t clientSocket;            // -1 when there is none; changed under the log lock only
  pthread_t socketThread;          // valid while threadCreated is 1
  pthread_t sendThread;            // the connection's send thread, while clientSocket >= 0
  Y3DToolsSendQueue sendQueue;     // open while a connection is served
  std::atomic<uint8_t> stop;       // 1 asks the socket thread to end; set with requestStop()
  std::atomic<uint32_t> connection;  // counts the clients served; the current one while connected
  int wakeFd;                      // eventfd the socket thread waits on beside its sockets, or -1
  Y3DToolsBuffer* receiveBuffer;   // the token being received; owned by the socket thread

  // Thread bookkeeping. `life` guards the decision of the socket thread to end against a
  // registration that wants it to keep running.
  pthread_mutex_t life;
  uint8_t threadCreated;   // a thread was created and not yet joined
  uint8_t threadExited;    // that thread has decided to end (it touches nothing afterwards)
  int8_t profiling;        // -1 until the first registration decides it for this state's life

 private:
  // Ends the thread unless a registration asked it to go on; true when it must end.
  bool finish();
  // One connection: accept one client and receive from it until it goes; false when the
  // thread must end.
  bool serveOneClient();
  void receiveLoop(int client);
  void disconnect();
  bool stopRequested() const { return stop.load(std::memory_order_acquire) != 0; }
  // Waits up to ms for fd (when >= 0) to be ready for events, or for a stop; answers what poll
  // did for fd: 1 ready, 0 not (timeout or stop), -1 an error other than EINTR.
  int waitFor(int fd, short events, int ms);
  // Empties the wake-up counter.
  void drainWake();
};

extern "C" {
// Thread entry of the socket thread; takes the transport state.
Y3D_EXPORT void* yxpSocketThreadEntry(void* osState);
// Thread entry of a connection's send thread; takes the transport state.
Y3D_EXPORT void* yxpSendThreadEntry(void* osState);
}

#endif

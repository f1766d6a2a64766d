// The profiler transport: one TCP server socket, one client at a time, one socket thread per
// process that reads the profiler's command tokens and hands each whole token to the decoder of
// its module family. Outgoing packets are written by the log writer through yxpSendData.
#ifndef YXPROFILERDRVINTERFACEANDROID_H
#define YXPROFILERDRVINTERFACEANDROID_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "Y3DToolsBuffer.h"
#include "y3dtools_export.h"

// Largest payload the socket thread accepts in one incoming token.
#define YXPROFILERCOM_MAX_IN_TOKEN_SIZE 0x8000000u

enum {
  YXP_PORT = 20817,
  YXP_LISTEN_BACKLOG = 128,
  YXP_RETRY_MS = 250,           // bind retry
  YXP_RECEIVE_TIMEOUT_MS = 1000,
  YXP_SEND_TIMEOUT_MS = 5000,   // a profiler that stops reading is dropped after this long
  YXP_TOKEN_DEADLINE_MS = 10000,  // a token begun must arrive whole within this long
  YXP_RECEIVE_TRIM_BYTES = 32768,
  YXP_CATEGORY_COUNT = 6,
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
}

#endif

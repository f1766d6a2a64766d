// Buffer and image read-back. After a transfer command the contents of the memory object it wrote
// are read back to the host: a non-blocking read of the whole object is enqueued behind the
// command, its completion hands the contents to the controller, and a flush sends them as a data
// record (buffers 0x08040003, images 0x08040005). The buffer controller also sends a new buffer's
// initial contents and makes buffer flags readable; the image controller sends the image formats
// a context supports (0x08030001).
#ifndef YCLTOOLS_MEMORY_H
#define YCLTOOLS_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools_export.h"
#include "y3dtools_list.h"

enum : uint32_t {
  YCL_BUFFER_DATA = 0x08040003u,
  YCL_IMAGE_DATA = 0x08040005u,
  YCL_IMAGE_FORMATS = 0x08030001u,
};

// One read-back: the memory object's description and its contents. Zero-filled when made; the
// controller owns it from its completion until it is sent or discarded.
struct _ReadBufferCallBackData {
  cl_mem memory;
  uint32_t loggingId;  // of the call that caused the read-back
  uint32_t type;       // CL_MEM_TYPE
  uint64_t flags;      // CL_MEM_FLAGS
  uint64_t size;       // CL_MEM_SIZE
  uint64_t hostPointer;
  uint32_t mapCount;
  uint32_t referenceCount;
  uint64_t context;
  void* owner;  // the controller's link (it outlives the controller while reads are in flight)
  cl_event event;
  void* data;  // the contents
};

// An image's read-back: the memory object's description followed by the image's.
struct _ReadImageCallBackData {
  _ReadBufferCallBackData object;
  uint64_t format;  // the channel order in the low word, the channel data type in the high word
  uint64_t elementSize;
  uint64_t rowPitch;
  uint64_t slicePitch;
  uint64_t width;
  uint64_t height;
  uint64_t depth;
  uint64_t arraySize;
  uint64_t buffer;
  uint32_t mipLevels;
  uint32_t samples;
};

// What both controllers do, for their description type: the completed read-backs in completion
// order, the events of the reads still outstanding, the bytes completed and not yet sent, and the
// controller lock, held by the completion, the flush and the pending test.
template <class Description>
class YCLToolsReadBack {
 public:
  YCLToolsReadBack(const YCLToolsReadBack&) = delete;
  YCLToolsReadBack& operator=(const YCLToolsReadBack&) = delete;

  // The completion callback of every read (its user data is the read's description).
  static void CL_CALLBACK readCallBack(cl_event event, cl_int status, void* description);

 protected:
  YCLToolsReadBack();
  ~YCLToolsReadBack();

  // Starts a read of the whole object on queue behind the command's event; answers the read's
  // event (one reference, the caller's) or null when nothing was read back.
  cl_event enqueue(cl_command_queue queue, cl_mem object, uint32_t loggingId, cl_event command);
  // Sends the completed read-backs (discards them while the OpenCL capture does not log).
  void flush();
  // True while reads are outstanding.
  bool outstanding() const;
  // The description of object from the driver; null when a query fails or memory is short.
  static Description* describe(cl_mem object);
  // The data record of d to the channels the OpenCL capture logs to; frees d, and its contents
  // when ownsData.
  static void transmit(Description* d, bool ownsData);

 private:
  struct Link;
  void complete(Description* d, cl_event event, cl_int status);
  // Takes room for a read of size bytes among the bytes read back and not yet sent: flushes the
  // completed ones when the read would take them past the flush threshold, and waits (bounded) for
  // earlier reads to complete and go out; false when no room came.
  bool makeRoom(cl_command_queue queue, uint64_t size);

  Y3DToolsList<Description*> completed_;
  Y3DToolsList<cl_event> outstanding_;
  uint64_t pendingBytes_ = 0;  // under the controller lock
  uint64_t inFlightBytes_ = 0;  // of the outstanding reads, under the controller lock
  Link* link_;
};

class Y3D_EXPORT YCLToolsBuffer : public YCLToolsReadBack<_ReadBufferCallBackData> {
 public:
  YCLToolsBuffer();
  ~YCLToolsBuffer();

  cl_event enqueueBufferCallback(cl_command_queue queue, cl_mem buffer, uint32_t loggingId, cl_event command);
  void flushPendingBuffers();
  bool bufferObjectsPending() const;
  static _ReadBufferCallBackData* getBufferInformation(cl_mem buffer);
  static void transmitBufferObject(_ReadBufferCallBackData* d, bool ownsData);
  // A new buffer's initial contents, straight from the application's host memory (size bytes).
  static void sendBufferObjectWithoutCommandQueue(cl_mem buffer, uint32_t loggingId, const void* host, size_t size);
  // The flags a buffer is created with so that it can be read back: write-only becomes
  // read-write, and flags without an access mode gain read-write.
  static cl_mem_flags getProfilerFriendlyMemFlag(cl_mem_flags flags);
};

class Y3D_EXPORT YCLToolsImage : public YCLToolsReadBack<_ReadImageCallBackData> {
 public:
  YCLToolsImage();
  ~YCLToolsImage();

  cl_event enqueueImageCallback(cl_command_queue queue, cl_mem image, uint32_t loggingId, cl_event command);
  void flushPendingImages();
  bool imageObjectsPending() const;
  static _ReadImageCallBackData* getImageInformation(cl_mem image);
  static void transmitImageObject(_ReadImageCallBackData* d, bool ownsData);
  // The read-write image formats of context for 2D and then 3D images, one record each.
  static void sendSupportedImageObjects(cl_context context);
};

#endif

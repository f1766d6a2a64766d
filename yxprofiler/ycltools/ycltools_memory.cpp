// Buffer and image read-back (see ycltools_memory.h).
#include "ycltools_memory.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "hwx.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

// Objects the host may not read (CL_MEM_HOST_WRITE_ONLY, CL_MEM_HOST_NO_ACCESS).
constexpr cl_mem_flags kHostUnreadable = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS;
// Completed bytes that a further read-back may join without a flush first.
constexpr uint64_t kFlushThreshold = 1023;
// The bytes read back and not yet sent: a program that enqueues transfers faster than they run
// waits for earlier read-backs before a further one takes memory, so they never grow without end.
// One read-back is always allowed, whatever its size.
constexpr uint64_t kMaxBytesHeld = 256ull << 20;
// How long a read-back waits for that room before it is left out (its command may wait for
// something the application does only later). Real time, in tests too: reads of this size take it.
constexpr uint32_t kRoomWaitMs = 1000;

_ReadBufferCallBackData& objectOf(_ReadBufferCallBackData& d) { return d; }
_ReadBufferCallBackData& objectOf(_ReadImageCallBackData& d) { return d.object; }

constexpr uint32_t tokenOf(const _ReadBufferCallBackData&) { return YCL_BUFFER_DATA; }
constexpr uint32_t tokenOf(const _ReadImageCallBackData&) { return YCL_IMAGE_DATA; }

// ---- the description: one query per field, each asked with the width of its OpenCL type ----

struct Query {
  cl_uint info;
  size_t offset;
  size_t bytes;
};
using QueryFn = cl_int (YCLDriver::*)(cl_mem, cl_uint, size_t, void*, size_t*) const;

#define YCL_QUERY(record, info, field, type) {info, offsetof(record, field), sizeof(type)}
const Query kMemoryQueries[] = {
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_TYPE, type, cl_mem_object_type),
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_FLAGS, flags, cl_mem_flags),
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_SIZE, size, size_t),
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_HOST_PTR, hostPointer, void*),
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_MAP_COUNT, mapCount, cl_uint),
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_REFERENCE_COUNT, referenceCount, cl_uint),
    YCL_QUERY(_ReadBufferCallBackData, CL_MEM_CONTEXT, context, cl_context),
};
const Query kImageQueries[] = {
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_FORMAT, format, cl_image_format),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_ELEMENT_SIZE, elementSize, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_ROW_PITCH, rowPitch, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_SLICE_PITCH, slicePitch, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_WIDTH, width, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_HEIGHT, height, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_DEPTH, depth, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_ARRAY_SIZE, arraySize, size_t),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_BUFFER, buffer, cl_mem),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_NUM_MIP_LEVELS, mipLevels, cl_uint),
    YCL_QUERY(_ReadImageCallBackData, CL_IMAGE_NUM_SAMPLES, samples, cl_uint),
};
#undef YCL_QUERY
static_assert(sizeof(cl_image_format) == 8, "the format is two words");

// Fills the fields of record (zeroed, little-endian: a narrower answer fills the low bytes).
template <size_t N>
bool ask(const YCLDriver& drv, QueryFn fn, cl_mem object, const Query (&table)[N], void* record) {
  for (const Query& q : table)
    if ((drv.*fn)(object, q.info, q.bytes, static_cast<uint8_t*>(record) + q.offset, nullptr) != CL_SUCCESS) return false;
  return true;
}

bool fill(const YCLDriver& drv, cl_mem object, _ReadBufferCallBackData& d) {
  return ask(drv, &YCLDriver::clGetMemObjectInfo, object, kMemoryQueries, &d);
}
bool fill(const YCLDriver& drv, cl_mem object, _ReadImageCallBackData& d) {
  return fill(drv, object, d.object) && ask(drv, &YCLDriver::clGetImageInfo, object, kImageQueries, &d);
}

// ---- the record ----

std::array<uint32_t, 10> descriptionRecord(const _ReadBufferCallBackData& d) {
  return y3dSizedRecord(d.memory, d.loggingId, d.type, d.flags, d.size, d.hostPointer, d.mapCount, d.referenceCount,
                        d.context);
}

struct ImageRecord {
  std::array<uint32_t, 10> object;
  uint32_t image[12];
};
static_assert(sizeof(ImageRecord) == 88, "the image description is 88 bytes");

ImageRecord descriptionRecord(const _ReadImageCallBackData& d) {
  ImageRecord r{descriptionRecord(d.object),
                {y3dWord(d.format), y3dWord(d.format >> 32), y3dWord(d.elementSize), y3dWord(d.rowPitch),
                 y3dWord(d.slicePitch), y3dWord(d.width), y3dWord(d.height), y3dWord(d.depth), y3dWord(d.arraySize),
                 y3dWord(d.buffer), d.mipLevels, d.samples}};
  r.object[0] = sizeof(ImageRecord);
  return r;
}
static_assert(sizeof(descriptionRecord(_ReadBufferCallBackData{})) == 40, "the buffer description is 40 bytes");

// The most contents a record's u32 payload size holds beside the ids and the description.
template <class D>
constexpr uint64_t maxContents() {
  return 0xFFFFFFFFull - 8 - sizeof(descriptionRecord(D{}));
}

// ---- what is read: the whole buffer, or the image's region by its type ----

bool contents(const _ReadBufferCallBackData& d, size_t*, uint64_t* bytes) {
  *bytes = d.size;
  return true;
}

bool contents(const _ReadImageCallBackData& d, size_t* region, uint64_t* bytes) {
  const size_t w = d.width, h = d.height, depth = d.depth, layers = d.arraySize;
  size_t r[3];
  switch (d.object.type) {
    case CL_MEM_OBJECT_IMAGE2D: r[0] = w, r[1] = h, r[2] = 1; break;
    case CL_MEM_OBJECT_IMAGE3D: r[0] = w, r[1] = h, r[2] = depth; break;
    case CL_MEM_OBJECT_IMAGE2D_ARRAY: r[0] = w, r[1] = h, r[2] = layers; break;
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_BUFFER: r[0] = w, r[1] = 1, r[2] = 1; break;
    case CL_MEM_OBJECT_IMAGE1D_ARRAY: r[0] = w, r[1] = layers, r[2] = 1; break;
    default: return false;
  }
  // A read with pitch 0 writes the region packed, whatever CL_MEM_SIZE says: the contents hold
  // the larger of the two.
  uint64_t packed = d.elementSize;
  for (size_t v : r)
    if (__builtin_mul_overflow(packed, static_cast<uint64_t>(v), &packed)) return false;
  memcpy(region, r, sizeof r);
  *bytes = packed > d.object.size ? packed : d.object.size;
  return true;
}

cl_int read(const YCLDriver& drv, cl_command_queue queue, _ReadBufferCallBackData& d, const size_t*, cl_uint waits,
            const cl_event* wait, cl_event* event) {
  return drv.clEnqueueReadBuffer(queue, d.memory, CL_FALSE, 0, d.size, d.data, waits, wait, event);
}

cl_int read(const YCLDriver& drv, cl_command_queue queue, _ReadImageCallBackData& d, const size_t* region,
            cl_uint waits, const cl_event* wait, cl_event* event) {
  const size_t origin[3] = {0, 0, 0};
  return drv.clEnqueueReadImage(queue, d.object.memory, CL_FALSE, origin, region, 0, 0, d.object.data, waits, wait,
                                event);
}

// A read-back whose read may still write into its contents: kept for the life of the process.
template <class D>
void keep(D* d) {
  static Y3DToolsList<D*>* const kept = new Y3DToolsList<D*>();
  DebugPrint(__FILE__, "YCLTools: a read-back without its completion keeps its contents");
  kept->Insert(d);
}

// Whether the read of event has ended (completed or failed), asked for at most 100 ms.
bool readEnded(const YCLDriver& drv, cl_command_queue queue, cl_event event) {
  drv.clFlush(queue);
  for (int i = 0; i < 100; ++i) {
    cl_int status = CL_QUEUED;
    if (drv.clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr) == CL_SUCCESS &&
        status <= CL_COMPLETE)
      return true;
    y3dToolsDrvSleep(1);
  }
  return false;
}

template <class D>
void discard(D* d) {
  if (!d) return;
  free(objectOf(*d).data);
  free(d);
}

}  // namespace

// ---- the shared controller ----

// What a read in flight holds of its controller: the controller lock and the controller while it
// lives. A completion after the controller is gone frees its read-back through the link alone.
template <class D>
struct YCLToolsReadBack<D>::Link {
  explicit Link(YCLToolsReadBack* owner) : lock(y3dToolsDrvAllocCritSect()), controller(owner) {}
  void hold() { references.fetch_add(1, std::memory_order_relaxed); }
  void drop() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    y3dToolsDrvFreeCritSect(lock);
    delete this;
  }
  void* lock;
  YCLToolsReadBack* controller;  // under the lock; null once the controller is destroyed
  std::atomic<uint32_t> references{1};
};

template <class D>
YCLToolsReadBack<D>::YCLToolsReadBack() : link_(new (std::nothrow) Link(this)) {
  if (link_ && !link_->lock) {
    delete link_;
    link_ = nullptr;
  }
}

template <class D>
YCLToolsReadBack<D>::~YCLToolsReadBack() {
  if (!link_) return;
  {
    Y3DToolsCritSectGuard held(link_->lock);
    link_->controller = nullptr;
    completed_.ForEach([](D* d) { discard(d); });
    completed_.Reset();
    outstanding_.Reset();
  }
  link_->drop();
}

template <class D>
D* YCLToolsReadBack<D>::describe(cl_mem object) {
  auto* d = static_cast<D*>(calloc(1, sizeof(D)));
  if (!d) return nullptr;
  if (!fill(YCLDriver::get(), object, *d)) {
    free(d);
    return nullptr;
  }
  objectOf(*d).memory = object;
  return d;
}

template <class D>
cl_event YCLToolsReadBack<D>::enqueue(cl_command_queue queue, cl_mem object, uint32_t loggingId, cl_event command) {
  if (!link_) return nullptr;
  D* d = describe(object);
  if (!d) return nullptr;
  _ReadBufferCallBackData& m = objectOf(*d);
  size_t region[3] = {0, 0, 0};
  uint64_t bytes = 0;
  if ((m.flags & kHostUnreadable) || m.size > maxContents<D>() || !contents(*d, region, &bytes) || bytes == 0 ||
      bytes > SIZE_MAX) {
    discard(d);
    return nullptr;
  }
  m.loggingId = loggingId;
  if (!makeRoom(queue, m.size)) {
    os_alog(OS_ALOG_ERROR, "Ombrel-Prof", "YCLToolsReadBack", "a read-back is left out: earlier ones still wait for their reads");
    discard(d);
    return nullptr;
  }
  const auto giveBack = [&] {
    Y3DToolsCritSectGuard held(link_->lock);
    inFlightBytes_ -= m.size;
  };
  m.data = calloc(1, static_cast<size_t>(bytes));
  if (!m.data) {
    giveBack();
    discard(d);
    return nullptr;
  }
  const YCLDriver drv = YCLDriver::get();
  cl_event event = nullptr;
  if (read(drv, queue, *d, region, command ? 1 : 0, command ? &command : nullptr, &event) != CL_SUCCESS || !event) {
    giveBack();
    discard(d);
    return nullptr;
  }
  m.event = event;
  m.owner = link_;
  link_->hold();
  const bool listed = outstanding_.Insert(event);
  const bool retained = listed && drv.clRetainEvent(event) == CL_SUCCESS;
  // From here the callback may run at any time and free d.
  if (retained && drv.clSetEventCallback(event, CL_COMPLETE, &readCallBack, d) == CL_SUCCESS) return event;
  // Undone: no completion will come, and the event is nobody's once both references are
  // released. The read may still write into the contents: they are freed once it has ended, and
  // kept when it has not ended soon (its command may wait for something the application does only
  // after this call, so it is not waited for without bound).
  if (listed) outstanding_.Remove(event);
  giveBack();
  const bool ended = readEnded(drv, queue, event);
  if (retained) drv.clReleaseEvent(event);
  drv.clReleaseEvent(event);
  link_->drop();
  if (ended)
    discard(d);
  else
    keep(d);
  return nullptr;
}

template <class D>
void CL_CALLBACK YCLToolsReadBack<D>::readCallBack(cl_event event, cl_int status, void* description) {
  D* d = static_cast<D*>(description);
  if (!d) return;
  Link* link = static_cast<Link*>(objectOf(*d).owner);
  {
    Y3DToolsCritSectGuard held(link->lock);
    if (link->controller)
      link->controller->complete(d, event, status);
    else
      discard(d);
  }
  YCLDriver::get().clReleaseEvent(event);
  link->drop();
}

template <class D>
void YCLToolsReadBack<D>::complete(D* d, cl_event event, cl_int status) {
  outstanding_.Remove(event);
  inFlightBytes_ -= objectOf(*d).size;
  // A read that failed (its command failed, for one) has no contents to send.
  if (status < 0 || !completed_.Insert(d)) {
    discard(d);
    return;
  }
  pendingBytes_ += objectOf(*d).size;
}

template <class D>
bool YCLToolsReadBack<D>::makeRoom(cl_command_queue queue, uint64_t size) {
  {
    Y3DToolsCritSectGuard held(link_->lock);
    if (pendingBytes_ + size > kFlushThreshold) flush();
  }
  for (uint32_t waited = 0;; ++waited) {
    {
      Y3DToolsCritSectGuard held(link_->lock);
      const uint64_t heldBytes = inFlightBytes_ + pendingBytes_;
      if (heldBytes == 0 || heldBytes + size <= kMaxBytesHeld) {
        inFlightBytes_ += size;
        return true;
      }
      // The completed ones go out now, and their memory with them.
      if (pendingBytes_ != 0) {
        flush();
        continue;
      }
    }
    if (waited >= kRoomWaitMs) return false;
    if (waited == 0) YCLDriver::get().clFlush(queue);
    y3dToolsDrvSleep(1);
  }
}

template <class D>
void YCLToolsReadBack<D>::flush() {
  if (!link_) return;
  Y3DToolsCritSectGuard held(link_->lock);
  YCLToolsState* s = yclToolsGetInstancePtr();
  const bool logging = s && y3dToolsGetLogFlagsCL(s->core) != 0;
  completed_.ForEach([&](D* d) {
    if (logging)
      transmit(d, true);
    else
      discard(d);
  });
  completed_.Reset();
  pendingBytes_ = 0;
}

template <class D>
bool YCLToolsReadBack<D>::outstanding() const {
  if (!link_) return false;
  Y3DToolsCritSectGuard held(link_->lock);
  return outstanding_.Count() > 0;
}

template <class D>
void YCLToolsReadBack<D>::transmit(D* d, bool ownsData) {
  if (!d) return;
  const _ReadBufferCallBackData& m = objectOf(*d);
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (s && m.size <= maxContents<D>()) {
    s->updateLastApiTime();
    const uint32_t ids[2] = {s->getUniqueLoggingID(), static_cast<uint32_t>(y3dToolsDrvGetThreadID())};
    const uint32_t flags = y3dToolsGetLogFlagsCL(s->core);
    if (flags) {
      const auto record = descriptionRecord(*d);
      y3dToolsLogPieces(s->core, flags, tokenOf(*d), YCL_INSTANCE_WORD, y3dPiece(ids), y3dPiece(record),
                        y3dPiece(m.data, static_cast<uint32_t>(m.size)));
    }
  }
  if (ownsData) free(m.data);
  free(d);
}

template class YCLToolsReadBack<_ReadBufferCallBackData>;
template class YCLToolsReadBack<_ReadImageCallBackData>;

// ---- buffers ----

YCLToolsBuffer::YCLToolsBuffer() = default;
YCLToolsBuffer::~YCLToolsBuffer() = default;

cl_event YCLToolsBuffer::enqueueBufferCallback(cl_command_queue queue, cl_mem buffer, uint32_t loggingId,
                                               cl_event command) {
  return enqueue(queue, buffer, loggingId, command);
}
void YCLToolsBuffer::flushPendingBuffers() { flush(); }
bool YCLToolsBuffer::bufferObjectsPending() const { return outstanding(); }
_ReadBufferCallBackData* YCLToolsBuffer::getBufferInformation(cl_mem buffer) { return describe(buffer); }
void YCLToolsBuffer::transmitBufferObject(_ReadBufferCallBackData* d, bool ownsData) { transmit(d, ownsData); }

void YCLToolsBuffer::sendBufferObjectWithoutCommandQueue(cl_mem buffer, uint32_t loggingId, const void* host,
                                                         size_t size) {
  if (!host || !yclToolsGetInstancePtr()) return;
  _ReadBufferCallBackData* d = getBufferInformation(buffer);
  if (!d) return;
  d->loggingId = loggingId;
  // Never more than the application's host memory holds.
  if (d->size > size) d->size = size;
  d->data = const_cast<void*>(host);
  transmitBufferObject(d, false);
}

cl_mem_flags YCLToolsBuffer::getProfilerFriendlyMemFlag(cl_mem_flags flags) {
  if (flags & CL_MEM_WRITE_ONLY) return (flags & ~static_cast<cl_mem_flags>(CL_MEM_WRITE_ONLY)) | CL_MEM_READ_WRITE;
  if (!(flags & (CL_MEM_READ_WRITE | CL_MEM_READ_ONLY))) return flags | CL_MEM_READ_WRITE;
  return flags;
}

// ---- images ----

YCLToolsImage::YCLToolsImage() = default;
YCLToolsImage::~YCLToolsImage() = default;

cl_event YCLToolsImage::enqueueImageCallback(cl_command_queue queue, cl_mem image, uint32_t loggingId,
                                             cl_event command) {
  return enqueue(queue, image, loggingId, command);
}
void YCLToolsImage::flushPendingImages() { flush(); }
bool YCLToolsImage::imageObjectsPending() const { return outstanding(); }
_ReadImageCallBackData* YCLToolsImage::getImageInformation(cl_mem image) { return describe(image); }
void YCLToolsImage::transmitImageObject(_ReadImageCallBackData* d, bool ownsData) { transmit(d, ownsData); }

void YCLToolsImage::sendSupportedImageObjects(cl_context context) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return;
  s->updateLastApiTime();
  const uint32_t id = s->getUniqueLoggingID();
  const YCLDriver drv = YCLDriver::get();
  for (cl_mem_object_type type : {CL_MEM_OBJECT_IMAGE2D, CL_MEM_OBJECT_IMAGE3D}) {
    cl_uint n = 0;
    bool answered = drv.clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, type, 0, nullptr, &n) == CL_SUCCESS;
    cl_image_format* formats = nullptr;
    if (answered && n) {
      formats = new (std::nothrow) cl_image_format[n]();
      answered = formats && drv.clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, type, n, formats, nullptr) ==
                                CL_SUCCESS;
    }
    // Only formats the driver answered are sent.
    if (!answered) n = 0;
    // Sent while the OpenCL capture or a core channel logs: a capture of OpenCL alone sets only
    // the former.
    const uint32_t flags = y3dToolsGetLogFlagsCL(s->core) | y3dToolsGetLogFlags(s->core);
    const uint64_t bytes = uint64_t(n) * sizeof(cl_image_format);
    if (flags && bytes <= 0xFFFFFFFFull - 28) {
      const uint32_t head[7] = {id, static_cast<uint32_t>(y3dToolsDrvGetThreadID()), 20, y3dWord(context), type, n,
                                answered ? 1u : 0u};
      y3dToolsLogPieces(s->core, flags, YCL_IMAGE_FORMATS, YCL_INSTANCE_WORD, y3dPiece(head),
                        y3dPiece(formats, static_cast<uint32_t>(bytes)));
    }
    delete[] formats;
  }
}

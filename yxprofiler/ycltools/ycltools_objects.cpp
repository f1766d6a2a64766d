// Kernel overrides and the kernel analyzer (see ycltools_objects.h).
#include "ycltools_objects.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>

#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

// Keeps, for each application kernel and program, an entry that may hold a replacement built from
// source the profiler sends, and also builds kernels on request to report how they compile.
// Requests are queued as whole stream messages; a later drain takes them one by one, builds or
// switches the replacement, and answers with a revert record when that cannot be done. Calls that
// acquire a kernel or program then get the active replacement, while argument calls are remembered
// so that a replacement built later starts with the same arguments. Entry fields are shared under
// one mutex, and OpenCL references are released outside it. The analyzer needs its builder
// initialised first, because it builds nothing without a context.
constexpr uint32_t kTableBuckets = 256;
// The request: {u32 not read, mode, context, kernel id, source length, char[256] name}, source.
constexpr uint32_t kRequestHead = 276;
// The name field fills the rest of the request head: five 32-bit words take 20 bytes, and 20 + 256
// gives the 276 of kRequestHead.
constexpr uint32_t kNameBytes = 256;

// Every entry's fields, and the making of entries.
std::mutex g_entries;

// Table keys and the kernel ids in requests are this low half: a handle 0x7F0012345678 gives
// 0x12345678.
uint32_t low32(const void* handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

struct FindContext {
  const void* handle;
  YCLToolsObjectEntry* found;
};

// Visitor of the lookup: the entry keyed by the handle's low 32 bits, or whose replacement it is.
bool HelperFindObject(uint64_t, void* value, void* context) {
  auto* find = static_cast<FindContext*>(context);
  auto* entry = static_cast<YCLToolsObjectEntry*>(value);
  if (find->found) return false;
  // The replacement test is what the walk adds to the keyed lookup: a handle that is itself a
  // replacement leads back to the entry of the original object instead of getting an entry of its
  // own.
  if (entry->key == low32(find->handle) || entry->replacement == find->handle) {
    find->found = entry;
    return false;
  }
  return true;
}

// Visitor of the revert of every kernel: collects the entries.
bool HelperRevertKernel(uint64_t, void* value, void* context) {
  static_cast<std::vector<YCLToolsObjectEntry*>*>(context)->push_back(static_cast<YCLToolsObjectEntry*>(value));
  return true;
}

// Destroys an entry of the kernel table (context: true) or of the program table (false), with
// its replacement.
void HelperDeleteObject(uint64_t, void* value, void* context) {
  auto* entry = static_cast<YCLToolsObjectEntry*>(value);
  // An entry holds one reference on its replacement, given back here. The table does not record
  // which kind of object it holds, so the context flag picks the release call; the application's
  // own handle is not released.
  if (entry->replacement) {
    const YCLDriver drv = YCLDriver::get();
    if (*static_cast<const bool*>(context))
      drv.clReleaseKernel(static_cast<cl_kernel>(entry->replacement));
    else
      drv.clReleaseProgram(static_cast<cl_program>(entry->replacement));
  }
  delete entry;
}

// The entry of handle by key alone; makes none.
YCLToolsObjectEntry* entryOf(_Y3DToolsTable* table, const void* handle) {
  // Unlike yclToolsObjectsFindObject, this neither matches replacement handles nor adds an entry,
  // so asking about an object that was never overridden leaves the table as it was.
  return handle ? static_cast<YCLToolsObjectEntry*>(y3dToolsTableFindEntry(table, low32(handle))) : nullptr;
}

// Takes null for either handle, so callers can pass whatever they hold after a partial failure or
// before a first replacement. Call it without g_entries held where possible, as the driver does
// the work.
void releaseReplacement(const YCLDriver& drv, cl_kernel kernel, cl_program program) {
  if (kernel) drv.clReleaseKernel(kernel);
  if (program) drv.clReleaseProgram(program);
}

// The revert record, between two flushes of channel 0.
void sendRevert(_Y3DToolsState* core, uint32_t kernelId, const char* text) {
  if (!core) return;
  // A null text gives length 0 and a record that is only its three-word head. The scan is bounded,
  // so the length fits the 32-bit word.
  const size_t length = text ? strnlen(text, 0x7FFFFFFFu) : 0;
  const uint32_t head[3] = {0, kernelId, static_cast<uint32_t>(length)};
  y3dToolsLogFlushLogBuffer(core, 0);
  y3dToolsLogPieces(core, 1, YCL_KERNEL_REVERT, YCL_INSTANCE_WORD, y3dPiece(head),
                    y3dPiece(text, static_cast<uint32_t>(length)));
  y3dToolsLogFlushLogBuffer(core, 0);
}

// Under g_entries: the kernel's kept arguments on its replacement.
void replayArgs(const YCLDriver& drv, const YCLToolsObjectEntry& entry, cl_kernel replacement) {
  // A local argument has a size but no bytes, and OpenCL expects a null value for it; the kept
  // flag tells it apart from an argument whose bytes were copied.
  for (const YCLToolsKernelArg& a : entry.args)
    drv.clSetKernelArg(replacement, a.index, a.size, a.local ? nullptr : a.value.data());
}

// Takes g_entries itself, and std::mutex is not recursive, so a caller must not hold it. The
// replacement stays in the entry, which lets a later request switch it on again without a build.
void deactivate(YCLToolsObjectEntry* entry) {
  std::lock_guard<std::mutex> held(g_entries);
  entry->active = 0;
  if (entry->program) entry->program->active = 0;
}

// Answers null when there is no owner, and sendRevert then sends nothing.
_Y3DToolsState* coreOf(const _YCLToolsObjectsState* objects) { return objects->owner ? objects->owner->core : nullptr; }

// The revert of the one kernel keyed kernelId (0 included: a handle's low 32 bits may be 0). An id
// the profiler names makes no entry: only one that exists is switched off.
void revertKernel(_YCLToolsObjectsState* objects, uint32_t kernelId, const char* text) {
  if (auto* entry = static_cast<YCLToolsObjectEntry*>(y3dToolsTableFindEntry(objects->kernels, kernelId)))
    deactivate(entry);
  // Sent even when no entry was found, so the profiler gets an answer for an id that is not known
  // here.
  sendRevert(coreOf(objects), kernelId, text);
}

// A text the driver answers for an object (its size asked first), NUL-terminated; reported is
// the size the driver gave. Empty when it cannot be had.
template <class Query>
std::vector<char> textOf(Query query, size_t* reported = nullptr) {
  size_t size = 0;
  if (reported) *reported = 0;
  if (query(0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  // One byte more than the driver reported, zeroed, so the text ends in NUL even if the driver did
  // not write one. A reported size of 10 gives a vector of 11, and reported stays 10.
  std::vector<char> text(size + 1, '\0');
  if (query(size, text.data(), nullptr) != CL_SUCCESS) return {};
  // Set only after the second query succeeds, so a non-zero size goes with a filled text.
  if (reported) *reported = size;
  return text;
}

// A program has a separate log for each device, so the device must be one the program is
// associated with.
std::vector<char> buildLog(const YCLDriver& drv, cl_program program, cl_device_id device, size_t* reported = nullptr) {
  return textOf(
      [&](size_t n, void* v, size_t* r) { return drv.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, n, v, r); },
      reported);
}

// The first non-empty build log of the program's devices.
std::string firstBuildLog(const YCLDriver& drv, cl_program program) {
  cl_uint count = 0;
  if (drv.clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof count, &count, nullptr) != CL_SUCCESS) return {};
  std::vector<cl_device_id> devices(count);
  if (count == 0 || drv.clGetProgramInfo(program, CL_PROGRAM_DEVICES, count * sizeof(cl_device_id), devices.data(),
                                         nullptr) != CL_SUCCESS)
    return {};
  for (cl_device_id device : devices) {
    const std::vector<char> log = buildLog(drv, program, device);
    // A log may hold just its terminator, which counts as empty here, so the search goes on to the
    // next device. The text is copied into the returned string before the vector goes.
    if (!log.empty() && log[0] != '\0') return log.data();
  }
  return {};
}

// The source is not copied: it points into the queued payload, so a request is valid only until
// its bytes are freed from the queue. It has no terminator and must be used with sourceLength.
struct OverrideRequest {
  uint32_t mode = 0;
  uint32_t kernelId = 0;
  uint32_t sourceLength = 0;
  char name[kNameBytes] = {};
  const char* source = nullptr;
};

// False when the source does not lie inside the payload.
bool readRequest(const uint8_t* payload, uint32_t size, OverrideRequest* r) {
  // The words are copied with memcpy because the payload need not be aligned for them. The caller
  // has checked that the whole head is present; the context word at offset 8 is skipped.
  memcpy(&r->mode, payload + 4, 4);
  memcpy(&r->kernelId, payload + 12, 4);
  memcpy(&r->sourceLength, payload + 16, 4);
  memcpy(r->name, payload + 20, kNameBytes);
  // A name that fills all 256 bytes is cut to 255 characters, so it can be passed as a C string.
  r->name[kNameBytes - 1] = '\0';
  r->source = reinterpret_cast<const char*>(payload + kRequestHead);
  // The fields are filled even when this is false, so the caller can still name the kernel in its
  // revert. With a size of 300, a source of 24 bytes fits (276 + 24) and one of 25 does not. The
  // sum is 64-bit, so a huge length cannot wrap round to a small one.
  return uint64_t(kRequestHead) + r->sourceLength <= size;
}

// One request: the kernel named by its id gets the request's mode or a replacement built from its
// source; whatever cannot be done is reverted.
void processRequest(YCLToolsState* owner, _YCLToolsObjectsState* objects, const uint8_t* payload, uint32_t size) {
  // Too short to hold a kernel id, so there is nothing a revert could name and the request is
  // dropped without an answer.
  if (size < kRequestHead) return;
  OverrideRequest r;
  // Captures r by reference and reads the id when called, so it works only after readRequest has
  // filled it. It locks g_entries through deactivate and must be called outside the locked blocks
  // below.
  const auto revert = [&](const char* text) { revertKernel(objects, r.kernelId, text); };
  if (!readRequest(payload, size, &r)) return revert(nullptr);
  // The id is just the low half of a handle, so the full handle has to come from the kernels
  // already sent to the profiler.
  const cl_kernel kernel = owner->programs.findSentKernel(r.kernelId);
  if (!kernel) return revert(nullptr);
  const YCLDriver drv = YCLDriver::get();
  cl_program program = nullptr;
  cl_context context = nullptr;
  if (drv.clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof program, &program, nullptr) != CL_SUCCESS) program = nullptr;
  // The request's own context word is only the low half of a handle: never used as one.
  if (drv.clGetKernelInfo(kernel, CL_KERNEL_CONTEXT, sizeof context, &context, nullptr) != CL_SUCCESS) context = nullptr;
  YCLToolsObjectEntry* k = yclToolsObjectsFindObject(objects->kernels, kernel);
  if (!k) return revert(nullptr);
  YCLToolsObjectEntry* p = program ? yclToolsObjectsFindObject(objects->programs, program) : nullptr;
  {
    std::lock_guard<std::mutex> held(g_entries);
    // Links the kernel to its program, so that a later deactivate switches off both.
    k->program = p;
  }

  if (r.mode != 1) {
    if (!p) return;
    // Mode 1 brings new source; other modes switch what is already built. Mode 0 turns the
    // replacement off, and mode 2, for example, stores 2 in active, which counts as on.
    const uint8_t on = static_cast<uint8_t>(r.mode);
    bool switched;
    {
      // Only a replacement that was built can be switched on.
      std::lock_guard<std::mutex> held(g_entries);
      switched = !on || k->replacement;
      // The arguments are set again before the replacement comes into use, so it starts from the
      // latest kept values.
      if (on && k->replacement) replayArgs(drv, *k, static_cast<cl_kernel>(k->replacement));
      if (switched) {
        k->active = on;
        // The program follows the kernel only if it has a replacement of its own; otherwise it
        // stays off.
        p->active = p->replacement ? on : 0;
      }
    }
    // The revert waits until the block above has released g_entries, since it takes that mutex
    // itself.
    if (!switched) revert(nullptr);
    return;
  }
  if (r.sourceLength == 0) return revert(nullptr);
  if (!p) return;
  if (!context) return revert(nullptr);

  cl_int error = CL_SUCCESS;
  const char* source = r.source;
  const size_t length = r.sourceLength;
  // The length is passed explicitly because the source in the queue is not NUL-terminated.
  cl_program built = drv.clCreateProgramWithSource(context, 1, &source, &length, &error);
  if (!built || error != CL_SUCCESS) {
    releaseReplacement(drv, nullptr, built);
    return revert(nullptr);
  }
  if (drv.clBuildProgram(built, 0, nullptr, nullptr, nullptr, nullptr) != CL_SUCCESS) {
    // The log belongs to the program, so it is copied out before the release; the revert then
    // carries it to the profiler as the reason.
    const std::string log = firstBuildLog(drv, built);
    drv.clReleaseProgram(built);
    return revert(log.c_str());
  }
  cl_kernel replacement = drv.clCreateKernel(built, r.name, &error);
  if (!replacement || error != CL_SUCCESS) {
    releaseReplacement(drv, replacement, built);
    // Room for a name of up to 255 characters plus the fixed wording and the error number.
    char message[kNameBytes + 96];
    snprintf(message, sizeof message, "The kernel \"%s\" cannot be made from the new source (error %d)", r.name,
             static_cast<int>(error));
    return revert(message);
  }
  // The old pair is carried out of the lock and released afterwards, so nothing is released while
  // acquire may be retaining it.
  cl_kernel oldKernel;
  cl_program oldProgram;
  {
    std::lock_guard<std::mutex> held(g_entries);
    oldKernel = static_cast<cl_kernel>(k->replacement);
    oldProgram = static_cast<cl_program>(p->replacement);
    replayArgs(drv, *k, replacement);
    k->replacement = replacement;
    // The program entry holds the newest build only. If kernels A and B of one program are both
    // overridden, B's build takes the place of A's here, but A's replacement kernel keeps its own
    // program alive through OpenCL's reference.
    p->replacement = built;
    k->active = 1;
    p->active = 1;
  }
  // Commands already enqueued with them keep their own references.
  releaseReplacement(drv, oldKernel, oldProgram);
}

}  // namespace

// ---- the objects state ----

_YCLToolsObjectsState* yclToolsObjectsInit(const YCLToolsState* owner) {
  auto* objects = new (std::nothrow) _YCLToolsObjectsState;
  if (!objects) return nullptr;
  objects->owner = owner;
  // Both tables are attempted before either is checked, so a single test covers both and the
  // release function cleans up whatever was made.
  objects->kernels = y3dToolsTableCreateTable(kTableBuckets);
  objects->programs = y3dToolsTableCreateTable(kTableBuckets);
  if (!objects->kernels || !objects->programs) {
    yclToolsObjectsRelease(owner, objects);
    return nullptr;
  }
  return objects;
}

void yclToolsObjectsRelease(const YCLToolsState*, _YCLToolsObjectsState* objects) {
  if (!objects) return;
  // The flag tells HelperDeleteObject which release call fits: true for the kernel table, then
  // false for the program table. It is passed by address, so it must stay in scope during both
  // calls.
  bool kernels = true;
  y3dToolsTableDestroyTable(objects->kernels, HelperDeleteObject, &kernels);
  kernels = false;
  y3dToolsTableDestroyTable(objects->programs, HelperDeleteObject, &kernels);
  delete objects;
}

// The queue lives inside the objects state, so the pointer is valid only until
// yclToolsObjectsRelease.
Y3DToolsBuffer* yclToolsObjectsGetKernelOverrideQueue(_YCLToolsObjectsState* objects) {
  return objects ? &objects->kernelOverrideQueue : nullptr;
}

Y3DToolsBuffer* yclToolsObjectsGetShaderStatsQueue(_YCLToolsObjectsState* objects) {
  return objects ? &objects->shaderStatsQueue : nullptr;
}

// Looks by key first, then for an entry that has the handle as its replacement, and otherwise
// makes an inactive entry. The whole search and insertion run under g_entries, so two threads
// asking for the same handle cannot both add one. Null comes back for a null argument, or when the
// entry cannot be allocated or inserted.
YCLToolsObjectEntry* yclToolsObjectsFindObject(_Y3DToolsTable* table, const void* handle) {
  if (!table || !handle) return nullptr;
  std::lock_guard<std::mutex> held(g_entries);
  if (YCLToolsObjectEntry* entry = entryOf(table, handle)) return entry;
  FindContext find{handle, nullptr};
  y3dToolsTableIterate(table, HelperFindObject, &find);
  if (find.found) return find.found;
  auto* entry = new (std::nothrow) YCLToolsObjectEntry{low32(handle), 0, nullptr, nullptr, {}};
  if (!entry) return nullptr;
  // The table did not take the entry, so it is still owned here and is deleted.
  if (!y3dToolsTableInsertEntry(table, entry->key, entry)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

namespace {

// The replacement in use for handle, retained with retain; null when there is none.
template <class Handle, class Retain>
Handle acquire(_Y3DToolsTable* table, Handle handle, Retain retain) {
  YCLToolsObjectEntry* entry = entryOf(table, handle);
  if (!entry) return nullptr;
  std::lock_guard<std::mutex> held(g_entries);
  // A replacement that was switched off or reverted is still stored, so both conditions are needed
  // before it is handed out.
  if (!entry->active || !entry->replacement) return nullptr;
  Handle replacement = static_cast<Handle>(entry->replacement);
  // Retained under the lock: a replacement being overwritten is released only after it.
  return retain(replacement) == CL_SUCCESS ? replacement : nullptr;
}

}  // namespace

// The caller owns one reference on the result and must release it. Null means that no replacement
// is in use and the application's kernel applies.
cl_kernel yclToolsObjectsAcquireKernel(_YCLToolsObjectsState* objects, cl_kernel kernel) {
  if (!objects) return nullptr;
  const YCLDriver drv = YCLDriver::get();
  return acquire(objects->kernels, kernel, [&](cl_kernel k) { return drv.clRetainKernel(k); });
}

cl_program yclToolsObjectsAcquireProgram(_YCLToolsObjectsState* objects, cl_program program) {
  if (!objects) return nullptr;
  const YCLDriver drv = YCLDriver::get();
  return acquire(objects->programs, program, [&](cl_program p) { return drv.clRetainProgram(p); });
}

// Forgets the override and the kept arguments but leaves the entry in the table, so pointers to it
// stay valid.
void yclToolsObjectsResetKernel(_YCLToolsObjectsState* objects, cl_kernel kernel) {
  YCLToolsObjectEntry* entry = objects ? entryOf(objects->kernels, kernel) : nullptr;
  if (!entry) return;
  cl_kernel replacement;
  {
    std::lock_guard<std::mutex> held(g_entries);
    replacement = static_cast<cl_kernel>(entry->replacement);
    entry->replacement = nullptr;
    entry->active = 0;
    entry->args.clear();
  }
  // Released after the lock, once the entry no longer points to it and acquire cannot find it.
  releaseReplacement(YCLDriver::get(), replacement, nullptr);
}

// Arguments are kept even while no replacement exists, because one built later needs those set
// earlier. The lookup also accepts a replacement's handle and then updates the original's entry.
void yclToolsObjectsSetKernelArg(_YCLToolsObjectsState* objects, cl_kernel kernel, cl_uint index, size_t size,
                                 const void* value) {
  YCLToolsObjectEntry* entry = objects ? yclToolsObjectsFindObject(objects->kernels, kernel) : nullptr;
  if (!entry) return;
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::lock_guard<std::mutex> held(g_entries);
  YCLToolsKernelArg* kept = nullptr;
  for (YCLToolsKernelArg& a : entry->args)
    if (a.index == index) kept = &a;
  try {
    if (!kept) {
      // One record is kept for each index; setting an index again overwrites it, so the list does
      // not grow with repeated calls.
      entry->args.push_back(YCLToolsKernelArg{index, 0, false, {}});
      kept = &entry->args.back();
    }
    kept->size = size;
    // OpenCL marks a local-memory argument by a null value with a size, so the size alone is kept
    // for it.
    kept->local = !bytes;
    if (bytes)
      kept->value.assign(bytes, bytes + size);
    else
      kept->value.clear();
  } catch (const std::bad_alloc&) {
    return;
  }
  // Passed on even while the replacement is switched off, so it stays in step with the
  // application's kernel.
  if (entry->replacement)
    YCLDriver::get().clSetKernelArg(static_cast<cl_kernel>(entry->replacement), index, size, value);
}

// Here id 0 means every kernel, while in revertKernel it is an ordinary key. For example, id 0
// sends one record without text for each entry, including those that never had a replacement, and
// id 0x12345678 sends a single record with the text.
void yclToolsObjectsRevertKernelOverride(_YCLToolsObjectsState* objects, uint32_t kernelId, const char* text) {
  if (!objects) return;
  if (kernelId == 0) {
    std::vector<YCLToolsObjectEntry*> all;
    {
      // Only the collecting is done under the lock. Deactivating inside the walk would lock
      // g_entries a second time and hang.
      std::lock_guard<std::mutex> held(g_entries);
      y3dToolsTableIterate(objects->kernels, HelperRevertKernel, &all);
    }
    for (YCLToolsObjectEntry* entry : all) {
      deactivate(entry);
      sendRevert(coreOf(objects), entry->key, nullptr);
    }
    return;
  }
  revertKernel(objects, kernelId, text);
}

// The bytes must be a whole request with its stream header, since the drain finds the next request
// from the size in that header. False means nothing was queued.
bool yclToolsObjectsQueueKernelOverride(_YCLToolsObjectsState* objects, const void* token, uint64_t length) {
  Y3DToolsBuffer* queue = yclToolsObjectsGetKernelOverrideQueue(objects);
  if (!queue || !token || length == 0) return false;
  void* room = queue->Lock(length);
  if (!room) return false;
  memcpy(room, token, length);
  queue->Unlock(length);
  return true;
}

void yclToolsObjectsKernelOverride(YCLToolsState* owner) {
  if (!owner || !owner->objects) return;
  _YCLToolsObjectsState* objects = owner->objects;
  {
    Y3DToolsCriticalSection cs;
    Y3DToolsBuffer& queue = objects->kernelOverrideQueue;
    // A header without payload is not worth processing, so the loop needs more than the header's
    // size. The header is copied out because the queue's bytes need not be aligned for it.
    while (queue.Size() > YSTREAM_HEADER_SIZE) {
      _YSTREAMHeader header;
      memcpy(&header, queue.Data(), sizeof header);
      const uint64_t whole = YSTREAM_HEADER_SIZE + uint64_t(header.size);
      // A request that claims more than the queue holds ends the drain, since its end and the
      // start of the next cannot be found.
      if (whole > queue.Size()) break;
      processRequest(owner, objects, queue.Data() + YSTREAM_HEADER_SIZE, header.size);
      // Freed only after processing, because the request's source still points into the queue
      // until then.
      queue.Free(whole);
    }
    // Only whole requests are queued: anything left is no request.
    queue.Reset();
  }
  // Settings a begin or end of capture left pending take effect now.
  yclToolsNewFrame();
}

// ---- the kernel analyzer ----

namespace {

constexpr char kAnalyzerVendor[] = "TESSAVAR";

// Sent as raw memory, so field order and widths are the record's layout. The size field counts
// what follows the two ids: 48 - 8 = 40. The statistics and then the log come after it, with their
// lengths in the last two words.
struct AnalyzerResult {
  uint32_t loggingId;
  uint32_t threadId;
  uint32_t size;  // 40
  uint32_t word1;
  uint32_t word2;
  uint32_t deviceIndex;
  uint32_t deviceType;
  int32_t status;
  uint32_t kernelCount;
  uint32_t binarySize;
  uint32_t logLength;
  uint32_t statsLength;
};
static_assert(sizeof(AnalyzerResult) == 48, "the analyzer result's head is 48 bytes");

}  // namespace

YCLToolsKernel::~YCLToolsKernel() {
  if (context_) YCLDriver::get().clReleaseContext(context_);
}

void YCLToolsKernel::initBuilder() {
  // Set before anything can fail, so it also reads 1 after an attempt that left no context.
  initialised_ = 1;
  fputs("\nInitiating Kernel Analyzer, please wait...\n", stderr);
  const YCLDriver drv = YCLDriver::get();
  cl_uint platforms = 0;
  if (drv.clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0) return;
  std::vector<cl_platform_id> all(platforms);
  if (drv.clGetPlatformIDs(platforms, all.data(), nullptr) != CL_SUCCESS || !all[0]) return;
  // Only the first platform is considered. If its vendor text is not an exact match, no context is
  // made and buildKernel returns at once.
  platform_ = all[0];
  char vendor[1024] = {};
  // One byte is held back from the driver, so the zeroed array always ends in NUL for strcmp.
  if (drv.clGetPlatformInfo(platform_, CL_PLATFORM_VENDOR, sizeof vendor - 1, vendor, nullptr) != CL_SUCCESS ||
      strcmp(vendor, kAnalyzerVendor) != 0)
    return;
  // The same device type for the count and the list.
  cl_uint count = 0;
  if (drv.clGetDeviceIDs(platform_, CL_DEVICE_TYPE_GPU, 0, nullptr, &count) != CL_SUCCESS || count == 0) return;
  std::vector<cl_device_id> devices(count);
  if (drv.clGetDeviceIDs(platform_, CL_DEVICE_TYPE_GPU, count, devices.data(), nullptr) != CL_SUCCESS) return;
  cl_int error = CL_SUCCESS;
  context_ = drv.clCreateContext(nullptr, count, devices.data(), nullptr, nullptr, &error);
  // The device list is filled only together with a context, so its indexes match the devices that
  // buildKernel's programs are built for.
  if (context_) devices_ = std::move(devices);
}

void YCLToolsKernel::buildKernel(const uint32_t head[5], const char* source, uint32_t sourceLength,
                                 const char* options, uint32_t optionsLength) {
  YCLToolsState* instance = yclToolsGetInstancePtr();
  if (!instance || !context_ || !head) return;
  _Y3DToolsState* core = instance->core;
  // One id is shared by the records of all devices in this build; deviceIndex tells them apart.
  const uint32_t loggingId = instance->getUniqueLoggingID();
  const YCLDriver drv = YCLDriver::get();
  // The driver reads both as terminated texts.
  const std::string text(source ? source : "", source ? sourceLength : 0);
  const std::string flags(options ? options : "", options ? optionsLength : 0);
  const char* strings[] = {text.c_str()};
  cl_int error = CL_SUCCESS;
  cl_program program = drv.clCreateProgramWithSource(context_, 1, strings, nullptr, &error);
  if (!program) return;
  // The result is not tested because each device is asked for its own status below, and a failed
  // build still has a log to report. Null options stay null rather than becoming an empty text.
  drv.clBuildProgram(program, 0, nullptr, options ? flags.c_str() : nullptr, nullptr, nullptr);
  for (uint32_t i = 0; i < devices_.size(); ++i) {
    const cl_device_id device = devices_[i];
    AnalyzerResult result = {};
    result.loggingId = loggingId;
    result.threadId = static_cast<uint32_t>(y3dToolsDrvGetThreadID());
    result.size = 40;
    result.word1 = head[1];
    result.word2 = head[2];
    result.deviceIndex = i;
    cl_device_type type = 0;
    drv.clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
    result.deviceType = static_cast<uint32_t>(type);
    // This is the value of CL_BUILD_ERROR, so a status query that fails is reported as a failed
    // build.
    cl_build_status status = -2;
    drv.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr);
    result.status = status;
    size_t logSize = 0;
    const std::vector<char> log = buildLog(drv, program, device, &logSize);
    // Declared outside the branch because statsPart is taken from this text and is still needed
    // when the record is sent.
    std::vector<char> stats;
    const char* statsPart = nullptr;
    if (status != CL_BUILD_SUCCESS) {
      result.logLength = static_cast<uint32_t>(logSize);
    } else {
      // After a successful build, a log of size 1 is just its terminator and is sent as length 0.
      // After a failed one the size is sent as it is.
      result.logLength = logSize >= 2 ? static_cast<uint32_t>(logSize) : 0;
      // These two stay 0 if the driver does not answer, since the result was zeroed first.
      drv.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR, 4, &result.kernelCount, nullptr);
      drv.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_BINARY_SIZE_TSVR, 4, &result.binarySize, nullptr);
      size_t statsSize = 0;
      stats = textOf(
          [&](size_t n, void* v, size_t* r) {
            return drv.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATISTICS_TSVR, n, v, r);
          },
          &statsSize);
      size_t length = 0;
      // fullStatistics_ chooses how much of the statistics is wanted; length receives the size of
      // that part, which can be less than the whole text.
      statsPart = yclToolsStatisticsPart(stats.empty() ? nullptr : stats.data(), statsSize, fullStatistics_ != 0, &length);
      result.statsLength = static_cast<uint32_t>(length);
    }
    if (!core) continue;
    y3dToolsLogFlushMultiple(core, 1);
    y3dToolsLogPieces(core, 1, YCL_ANALYZER_RESULT, YCL_INSTANCE_WORD, y3dPiece(result),
                      y3dPiece(statsPart, result.statsLength), y3dPiece(log.data(), result.logLength));
    y3dToolsLogFlushMultiple(core, 1);
  }
  drv.clReleaseProgram(program);
}

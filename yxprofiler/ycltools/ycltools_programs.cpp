// Program and kernel tracking (see ycltools_programs.h).
#include "ycltools_programs.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>

#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"
#include "ycltools_objects.h"
#include "ycltools_state.h"

namespace {

// The senders add lengths up in 64 bits and compare the sum with this limit before they narrow any
// length to 32 bits, so a size word cannot wrap.
constexpr uint64_t kMaxPayload = 0xFFFFFFFFull;
const char kInstructionStats[] = "- Instruction stats";

uint32_t threadWord() { return static_cast<uint32_t>(y3dToolsDrvGetThreadID()); }

// A text or array of the driver, asked size first and kept with a NUL after the size the driver
// reported (the driver's own bytes need not end with one).
struct Text {
  char* bytes = nullptr;
  size_t size = 0;
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { free(bytes); }

  // ask(size, value, size_ret) answers a cl_int; false (and nothing kept) when either call fails.
  template <class Ask>
  bool fetch(Ask ask) {
    size_t n = 0;
    // SIZE_MAX is refused because n + 1 below would wrap to 0.
    if (ask(0, nullptr, &n) != CL_SUCCESS || n == SIZE_MAX) return false;
    // The zeroed extra byte is the closing NUL, so an empty answer (n of 0) still yields a valid
    // empty string rather than null, and the second call is skipped for it.
    char* b = static_cast<char*>(calloc(1, n + 1));
    if (!b) return false;
    if (n && ask(n, b, nullptr) != CL_SUCCESS) {
      free(b);
      return false;
    }
    // The previous text goes only after both calls have succeeded. size leaves out the added NUL
    // but includes one that the driver counted itself.
    free(bytes);
    bytes = b;
    size = n;
    return true;
  }
};

// Asks for the count first, then for that many handles. A program with no devices is a success
// with an empty list; after false the list may hold null handles and must not be used.
bool programDevices(const YCLDriver& drv, cl_program program, std::vector<cl_device_id>* devices) {
  cl_uint n = 0;
  if (drv.clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof n, &n, nullptr) != CL_SUCCESS) return false;
  devices->assign(n, nullptr);
  return n == 0 ||
         drv.clGetProgramInfo(program, CL_PROGRAM_DEVICES, n * sizeof(cl_device_id), devices->data(), nullptr) ==
             CL_SUCCESS;
}

// The program whose source stands for program: its replacement while kernel overrides are on and
// its override is active, retained for the caller.
cl_program sourceProgramOf(YCLToolsState* s, cl_program program) {
  // The result is either program itself, not retained, or a retained replacement. The caller tells
  // them apart by comparing with program and releases only a different handle.
  if (!s->kernelOverridesEnabled.load(std::memory_order_relaxed)) return program;
  const cl_program replacement = yclToolsObjectsAcquireProgram(s->objects, program);
  return replacement ? replacement : program;
}

// The kernel information record's fixed part, after the two ids.
struct KernelRecord {
  uint32_t kernel;
  uint32_t numArgs;
  uint32_t referenceCount;
  uint32_t zero;
  uint32_t program;
  uint32_t workGroupSize;
  // The six words before it take 24 bytes, so this field is aligned without padding: 24 + 8 + 256
  // gives the 288 asserted below.
  uint64_t privateMemory;
  char name[256];
};
static_assert(sizeof(KernelRecord) == 288, "the kernel record's fixed part is 288 bytes");

// size covers this entry alone, 28 bytes; the type name and the name follow as separate pieces
// whose lengths are the last two fields.
struct ArgumentEntry {
  uint32_t size;
  uint32_t index;
  uint32_t addressQualifier;
  uint32_t accessQualifier;
  uint32_t typeQualifier;
  uint32_t typeNameLength;
  uint32_t nameLength;
};
static_assert(sizeof(ArgumentEntry) == 28, "an argument entry is 28 bytes");

struct Argument {
  ArgumentEntry entry{};
  Text typeName;
  Text name;
};

}  // namespace

// Returns a pointer into text, not a copy, so text must outlive the result. Without full, the part
// runs from the marker to the first NUL: for a size of 500 that counts a final NUL, with the
// marker at offset 420, length is 79. Without a marker the result is null and length 0. The search
// needs a NUL-terminated text, which Text::fetch provides.
const char* yclToolsStatisticsPart(const char* text, size_t size, bool full, size_t* length) {
  *length = 0;
  if (!text) return nullptr;
  if (full) {
    *length = size;
    return text;
  }
  const char* at = strstr(text, kInstructionStats);
  if (at) *length = strlen(at);
  return at;
}

YCLToolsProgram::YCLToolsProgram() = default;

// Kernels and programs still pending are not sent, but the references taken for them are given
// back to the driver.
YCLToolsProgram::~YCLToolsProgram() { release(pendingKernels_.Snapshot(), pendingPrograms_.Snapshot()); }

// ---- the records ----

void YCLToolsProgram::sendProgramWithSource(cl_program program, cl_context context, cl_uint n, const char** strings,
                                            const size_t* lengths) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return;
  s->updateLastApiTime();
  // The id is drawn before the channels are checked, so a call that sends nothing still uses one
  // up.
  const uint32_t id = s->getUniqueLoggingID();
  const uint32_t flags = y3dToolsGetLogFlagsCL(s->core);
  if (!strings || !flags) return;
  // One null string drops the whole record; checking first keeps strlen below from meeting it.
  for (cl_uint i = 0; i < n; ++i)
    if (!strings[i]) return;
  std::unique_ptr<uint32_t[]> sizes(new (std::nothrow) uint32_t[n]);
  // Slot 0 is the head, slot 1 the length table and the strings start at slot 2. The 64-bit sum
  // keeps a huge n from wrapping.
  std::unique_ptr<Y3DToolsPiece[]> pieces(new (std::nothrow) Y3DToolsPiece[n + 2ull]);
  if (!sizes || !pieces) return;
  // Counts the six head words and the length table before any string, so the check in the loop
  // bounds 4 * n as well. Two strings of 10 and 5 bytes give 24 + 8 + 15 = 47.
  uint64_t total = 24 + 4ull * n;
  for (cl_uint i = 0; i < n; ++i) {
    // As in clCreateProgramWithSource, a missing length table or a length of 0 means that the
    // string is NUL-terminated.
    const size_t length = lengths && lengths[i] ? lengths[i] : strlen(strings[i]);
    total += length;
    if (total > kMaxPayload) return;
    sizes[i] = static_cast<uint32_t>(length);
    pieces[2 + i] = y3dPiece(strings[i], sizes[i]);
  }
  const uint32_t head[6] = {id, threadWord(), 16, y3dWord(program), y3dWord(context), n};
  pieces[0] = y3dPiece(head);
  pieces[1] = y3dPiece(sizes.get(), 4 * n);
  y3dToolsLogToken(s->core, flags, YCL_PROGRAM_SOURCE, YCL_INSTANCE_WORD, pieces.get(), n + 2);
}

void YCLToolsProgram::sendProgramStats(cl_program program) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return;
  s->updateLastApiTime();
  // One id serves the records of all devices of this call; the device word in the head tells them
  // apart.
  const uint32_t id = s->getUniqueLoggingID();
  const uint32_t flags = y3dToolsGetLogFlagsCL(s->core);
  const YCLDriver drv = YCLDriver::get();
  std::vector<cl_device_id> devices;
  if (!programDevices(drv, program, &devices)) return;
  const bool full = s->active.report(YCL_REPORT_FULL_STATISTICS);
  for (cl_device_id device : devices) {
    // Binds one build query to the program and device in the form Text::fetch expects, so
    // fixed-size values and texts go through the same call.
    const auto build = [&](cl_program_build_info info) {
      return [&drv, program, device, info](size_t n, void* v, size_t* r) {
        return drv.clGetProgramBuildInfo(program, device, info, n, v, r);
      };
    };
    cl_build_status status = CL_BUILD_NONE;
    cl_uint kernels = 0, binary = 0;
    Text options, log, statistics;
    // A device that fails any of these queries gets no record, and the loop goes on with the next
    // one.
    if (build(CL_PROGRAM_BUILD_STATUS)(sizeof status, &status, nullptr) != CL_SUCCESS ||
        !options.fetch(build(CL_PROGRAM_BUILD_OPTIONS)) || !log.fetch(build(CL_PROGRAM_BUILD_LOG)) ||
        build(CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR)(sizeof kernels, &kernels, nullptr) != CL_SUCCESS ||
        build(CL_PROGRAM_BUILD_BINARY_SIZE_TSVR)(sizeof binary, &binary, nullptr) != CL_SUCCESS ||
        !statistics.fetch(build(CL_PROGRAM_BUILD_STATISTICS_TSVR)))
      continue;
    size_t statsLength = 0;
    // stats points into statistics, or is null with length 0, so statistics has to live until the
    // record is logged.
    const char* stats = yclToolsStatisticsPart(statistics.bytes, statistics.size, full, &statsLength);
    // 44 is the eleven head words. The check comes before the three lengths are narrowed to 32
    // bits.
    if (44ull + statsLength + options.size + log.size > kMaxPayload || !s->core) continue;
    const uint32_t head[11] = {id,
                               threadWord(),
                               36,
                               y3dWord(device),
                               y3dWord(program),
                               static_cast<uint32_t>(status),
                               kernels,
                               binary,
                               static_cast<uint32_t>(statsLength),
                               static_cast<uint32_t>(options.size),
                               static_cast<uint32_t>(log.size)};
    // Both flushes run even when flags is 0; only the record between them depends on the channels.
    y3dToolsLogFlushLogBuffer(s->core, 0);
    if (flags)
      y3dToolsLogPieces(s->core, flags, YCL_PROGRAM_STATISTICS, YCL_INSTANCE_WORD, y3dPiece(head),
                        y3dPiece(stats, static_cast<uint32_t>(statsLength)),
                        y3dPiece(options.bytes, static_cast<uint32_t>(options.size)),
                        y3dPiece(log.bytes, static_cast<uint32_t>(log.size)));
    y3dToolsLogFlushLogBuffer(s->core, 0);
  }
}

void YCLToolsProgram::sendKernelInfo(cl_kernel kernel) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return;
  s->updateLastApiTime();
  const uint32_t id = s->getUniqueLoggingID();
  const uint32_t flags = y3dToolsGetLogFlagsCL(s->core);
  if (!flags) return;
  const YCLDriver drv = YCLDriver::get();
  const auto info = [&](cl_kernel_info what) {
    return [&drv, kernel, what](size_t n, void* v, size_t* r) { return drv.clGetKernelInfo(kernel, what, n, v, r); };
  };
  // A query that fails leaves its field 0.
  KernelRecord record{};
  record.kernel = y3dWord(kernel);
  Text name;
  // At most 255 characters are copied. The record starts zeroed, so a longer name is cut and still
  // ends with a NUL.
  if (name.fetch(info(CL_KERNEL_FUNCTION_NAME))) strncpy(record.name, name.bytes, sizeof(record.name) - 1);
  cl_uint numArgs = 0, references = 0;
  cl_program program = nullptr;
  // The results are ignored on purpose of the zero defaults: a failed argument count sends a
  // record without arguments, and a failed program query skips the device figures.
  info(CL_KERNEL_NUM_ARGS)(sizeof numArgs, &numArgs, nullptr);
  info(CL_KERNEL_REFERENCE_COUNT)(sizeof references, &references, nullptr);
  info(CL_KERNEL_PROGRAM)(sizeof program, &program, nullptr);
  record.numArgs = numArgs;
  record.referenceCount = references;
  record.program = y3dWord(program);
  std::vector<cl_device_id> devices;
  if (program && programDevices(drv, program, &devices)) {
    for (cl_device_id device : devices) {  // the last device's figures stay
      cl_ulong privateMemory = 0;
      size_t workGroup = 0;
      // The two figures are stored independently, so a device that fails one query leaves the
      // value of an earlier device in place.
      if (drv.clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof privateMemory,
                                       &privateMemory, nullptr) == CL_SUCCESS)
        record.privateMemory = privateMemory;
      if (drv.clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof workGroup, &workGroup,
                                       nullptr) == CL_SUCCESS)
        record.workGroupSize = y3dWord(workGroup);
    }
  }
  // With no arguments this is a valid zero-length array, not null, so the record is still sent.
  std::unique_ptr<Argument[]> arguments(new (std::nothrow) Argument[numArgs]);
  std::unique_ptr<Y3DToolsPiece[]> pieces(new (std::nothrow) Y3DToolsPiece[2 + 3ull * numArgs]);
  if (!arguments || !pieces) return;
  // The two id words and the fixed part make 296 bytes. An argument whose type name takes 7 bytes
  // and whose name takes 2 adds 28 + 7 + 2, giving 333.
  uint64_t total = 8 + sizeof(KernelRecord);
  for (cl_uint i = 0; i < numArgs; ++i) {
    Argument& a = arguments[i];
    const auto arg = [&drv, kernel, i](cl_kernel_arg_info what) {
      return [&drv, kernel, i, what](size_t n, void* v, size_t* r) {
        return drv.clGetKernelArgInfo(kernel, i, what, n, v, r);
      };
    };
    // Drivers may lack argument information, for instance when the program was built without
    // -cl-kernel-arg-info. The qualifiers then stay 0 and the texts empty, but the argument keeps
    // its entry and its index.
    cl_kernel_arg_address_qualifier address = 0;
    cl_kernel_arg_access_qualifier access = 0;
    cl_kernel_arg_type_qualifier type = 0;
    arg(CL_KERNEL_ARG_ADDRESS_QUALIFIER)(sizeof address, &address, nullptr);
    arg(CL_KERNEL_ARG_ACCESS_QUALIFIER)(sizeof access, &access, nullptr);
    arg(CL_KERNEL_ARG_TYPE_QUALIFIER)(sizeof type, &type, nullptr);
    a.typeName.fetch(arg(CL_KERNEL_ARG_TYPE_NAME));
    a.name.fetch(arg(CL_KERNEL_ARG_NAME));
    total += sizeof(ArgumentEntry) + a.typeName.size + a.name.size;
    if (total > kMaxPayload) return;
    a.entry = ArgumentEntry{sizeof(ArgumentEntry),         i, address, access, y3dWord(type),
                            static_cast<uint32_t>(a.typeName.size), static_cast<uint32_t>(a.name.size)};
    // Each argument fills three consecutive slots after the two leading ones: argument 1 takes
    // slots 5, 6 and 7. A text that could not be fetched is a null piece of length 0.
    pieces[2 + 3 * i] = y3dPiece(a.entry);
    pieces[3 + 3 * i] = y3dPiece(a.typeName.bytes, a.entry.typeNameLength);
    pieces[4 + 3 * i] = y3dPiece(a.name.bytes, a.entry.nameLength);
  }
  const uint32_t ids[2] = {id, threadWord()};
  pieces[0] = y3dPiece(ids);
  pieces[1] = y3dPiece(record);
  // The piece count cannot wrap: each argument added at least 28 bytes to a total that was held
  // within 32 bits.
  y3dToolsLogToken(s->core, flags, YCL_KERNEL_INFO, YCL_INSTANCE_WORD, pieces.get(), 2 + 3 * numArgs);
}

// ---- the lists ----

void YCLToolsProgram::addSentKernel(cl_kernel kernel) {
  // The lock spans the search and the insertion, so two threads cannot both miss the kernel and
  // list it twice. No reference is taken: this list holds bare handles, which is why dying kernels
  // must be removed from it.
  Y3DToolsCritSectGuard held(sentKernels_.Lock());
  if (!sentKernels_.Find(kernel)) sentKernels_.Insert(kernel);
}

bool YCLToolsProgram::IsSentKernel(cl_kernel kernel) const { return sentKernels_.Find(kernel); }

// Looks a kernel up by the low 32 bits of its handle, and answers null when none matches. The
// result is not retained for the caller.
cl_kernel YCLToolsProgram::findSentKernel(uint32_t id) const {
  cl_kernel found = nullptr;
  sentKernels_.FindIf([&](cl_kernel k) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k)) == id; }, &found);
  return found;
}

void YCLToolsProgram::removeKernel(cl_kernel kernel) {
  sentKernels_.Remove(kernel);
  // The pending list owns a reference, so it is released only when this call took the kernel out.
  // If sendPendingProgramWithKernel has already emptied the list, that call releases it instead.
  if (pendingKernels_.Remove(kernel)) YCLDriver::get().clReleaseKernel(kernel);
}

// Has to run while the handle is still valid, before the application's release reaches the driver.
// A count of 1 means that release will be the last. A pending kernel that the application holds
// once counts 2, so it stays listed and release() handles it later.
void YCLToolsProgram::releasingKernel(cl_kernel kernel) {
  if (!kernel || !IsSentKernel(kernel)) return;
  cl_uint references = 0;
  if (YCLDriver::get().clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof references, &references, nullptr) ==
          CL_SUCCESS &&
      references == 1)
    removeKernel(kernel);
}

void YCLToolsProgram::addPendingProgramWithKernel(cl_kernel kernel) {
  if (!kernel) return;
  const YCLDriver drv = YCLDriver::get();
  {
    // Search, retain and insertion share one lock, so a listed kernel has exactly one reference
    // from the list. The scope ends before the other lists are locked, so this method does not
    // hold two list locks at once.
    Y3DToolsCritSectGuard held(pendingKernels_.Lock());
    // A kernel already pending returns here without looking at its program, which the earlier call
    // dealt with.
    if (pendingKernels_.Find(kernel) || drv.clRetainKernel(kernel) != CL_SUCCESS) return;
    if (!pendingKernels_.Insert(kernel)) {
      drv.clReleaseKernel(kernel);
      return;
    }
  }
  addSentKernel(kernel);
  cl_program program = nullptr;
  // This query does not retain the program, so the pending list takes its own reference below.
  if (drv.clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof program, &program, nullptr) != CL_SUCCESS || !program)
    return;
  Y3DToolsCritSectGuard held(pendingPrograms_.Lock());
  // Several kernels of one program share a single entry, so its source and statistics go out once
  // per batch.
  if (pendingPrograms_.Find(program) || drv.clRetainProgram(program) != CL_SUCCESS) return;
  if (!pendingPrograms_.Insert(program)) drv.clReleaseProgram(program);
}

void YCLToolsProgram::sendPendingProgramWithKernel() {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return;
  std::vector<cl_kernel> kernels;
  std::vector<cl_program> programs;
  {
    // Copying and emptying under one lock hands the list's references to the local vector. A
    // kernel added meanwhile by another thread lands in this batch or the next, never in both, and
    // no list lock is held while the records are sent.
    Y3DToolsCritSectGuard held(pendingKernels_.Lock());
    kernels = pendingKernels_.Snapshot();
    pendingKernels_.Reset();
  }
  {
    Y3DToolsCritSectGuard held(pendingPrograms_.Lock());
    programs = pendingPrograms_.Snapshot();
    pendingPrograms_.Reset();
  }
  // Without an open channel the batch is not kept for later: the records are skipped and the
  // references are still dropped below.
  if (y3dToolsGetLogFlagsCL(s->core) != 0) {
    const YCLDriver drv = YCLDriver::get();
    for (cl_program program : programs) {
      const cl_program from = sourceProgramOf(s, program);
      Text source;
      // A program without source (one built from a binary answers size 0 or 1) has none to send;
      // the source is sent without the NUL the driver counts, as at its creation.
      if (source.fetch([&](size_t n, void* v, size_t* r) { return drv.clGetProgramInfo(from, CL_PROGRAM_SOURCE, n, v, r); }) &&
          source.size > 1) {
        // The record carries the application's program and its context even when the text comes
        // from the replacement, so it matches the handle in the statistics and kernel records.
        cl_context context = nullptr;
        drv.clGetProgramInfo(program, CL_PROGRAM_CONTEXT, sizeof context, &context, nullptr);
        const char* text = source.bytes;
        // Cuts at the first NUL: a reported size of 120 that counts one final NUL sends 119 bytes.
        const size_t length = strnlen(source.bytes, source.size);
        if (length) sendProgramWithSource(program, context, 1, &text, &length);
      }
      // Gives back the reference sourceProgramOf took on a replacement; program itself is still
      // held by the batch.
      if (from != program) drv.clReleaseProgram(from);
      sendProgramStats(program);
    }
    for (cl_kernel kernel : kernels) sendKernelInfo(kernel);
  }
  // Comes last because the queries above need the handles alive.
  release(kernels, programs);
}

// Drops the references the pending lists held. A kernel that goes with its last reference leaves
// the sent kernels too.
void YCLToolsProgram::release(const std::vector<cl_kernel>& kernels, const std::vector<cl_program>& programs) {
  const YCLDriver drv = YCLDriver::get();
  for (cl_kernel kernel : kernels) {
    // A count of 1 means that only the batch's reference is left and the kernel dies with the
    // release below. It leaves the sent list first, because the driver may give the same handle
    // value to a new kernel, which IsSentKernel would then take for one already sent.
    cl_uint references = 0;
    if (drv.clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof references, &references, nullptr) ==
            CL_SUCCESS &&
        references == 1)
      sentKernels_.Remove(kernel);
    drv.clReleaseKernel(kernel);
  }
  for (cl_program program : programs) drv.clReleaseProgram(program);
}

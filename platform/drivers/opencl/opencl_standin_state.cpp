// The stand-in OpenCL driver's state: PoCL's platform and dispatch table, and the test hooks.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "opencl_standin_internal.h"

#ifndef Y3D_POCL_PATH
#error "Y3D_POCL_PATH must name PoCL's libpocl.so.2"
#endif

namespace ystandin_cl {

// ---- PoCL ----

namespace {

// Written only by loadPocl under g_poclOnce and read-only afterwards, so pocl() can hand out a
// reference without a lock. Both fields stay null when any step of the load fails, and call_once
// does not try again.
Pocl g_pocl;
std::once_flag g_poclOnce;

void loadPocl() {
  // Local binding: nothing of PoCL's becomes visible to the program. PoCL imports no cl* name,
  // so nothing of ours reaches it either.
  void* library = dlopen(Y3D_POCL_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  auto getAddress = reinterpret_cast<void* (*)(const char*)>(dlsym(library, "clGetExtensionFunctionAddress"));
  auto getIds = getAddress ? reinterpret_cast<clIcdGetPlatformIDsKHR_fn>(getAddress("clIcdGetPlatformIDsKHR"))
                           : nullptr;
  cl_platform_id platform = nullptr;
  cl_uint n = 0;
  // Platform, count and status are all checked before anything is published, so a half-loaded PoCL
  // is never visible. After a failure poclDispatch() keeps answering null and dispatchOf()
  // therefore rejects every handle.
  if (!getIds || getIds(1, &platform, &n) != CL_SUCCESS || n == 0 || !platform) return;
  g_pocl.platform = platform;
  // An ICD object begins with a pointer to its dispatch table; dispatchOf reads the same first
  // word from other handles and compares it with this value.
  g_pocl.dispatch = *reinterpret_cast<const cl_icd_dispatch* const*>(platform);
  // Release pairs with the acquire load in poclDispatch(), which reads this pointer without
  // passing through call_once.
  g_poclDispatch.store(g_pocl.dispatch, std::memory_order_release);
}

}  // namespace

std::atomic<const cl_icd_dispatch*> g_poclDispatch{nullptr};

const Pocl& pocl() {
  std::call_once(g_poclOnce, loadPocl);
  return g_pocl;
}

// ---- counters ----

std::atomic<uint64_t> g_kernelsEnqueued{0};
std::atomic<uint64_t> g_workItemsEnqueued{0};
std::atomic<uint64_t> g_bytesTransferred{0};

uint64_t imageRegionBytes(cl_mem image, const size_t* region) {
  const cl_icd_dispatch* d = dispatchOf(image);
  size_t element = 0;
  if (!d || !region || d->clGetImageInfo(image, CL_IMAGE_ELEMENT_SIZE, sizeof element, &element, nullptr) != CL_SUCCESS)
    return 0;
  // region must hold three entries, with 1 for unused dimensions, since a 0 makes the product 0.
  // For example, 4-byte elements over 16 x 8 x 1 give 512 bytes.
  return static_cast<uint64_t>(element) * region[0] * region[1] * region[2];
}

// ---- test hooks ----

std::atomic<bool> g_hooks{false};

namespace {

constexpr size_t kJournalMax = 65536;

// Guards all the test state below. Only g_hooks is read without it, as a cheap hint that this
// state is worth looking at.
std::mutex g_testLock;
bool g_journalOn = false;
std::vector<ystandin_cl_journal_entry> g_journal;
uint32_t g_journalTotal = 0;
bool g_faults[kSlotCount];
bool g_switches[YSTANDIN_CL_SWITCH_COUNT];
bool g_ledgerOn = false;
ystandin_cl_ledger g_ledger;

// With g_testLock held.
void updateHooks() {
  // Recomputed from every source each time, so turning one control off cannot hide another that is
  // still on.
  bool on = g_journalOn || g_ledgerOn;
  for (bool f : g_faults) on = on || f;
  for (bool s : g_switches) on = on || s;
  g_hooks.store(on, std::memory_order_relaxed);
}

}  // namespace

void journal(uint32_t kind, int slot, int target) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (!g_journalOn) return;
  // Counted before the size check, so the total keeps growing once the journal is full: 70000
  // calls leave 65536 entries and a total of 70000.
  ++g_journalTotal;
  if (g_journal.size() >= kJournalMax) return;
  ystandin_cl_journal_entry e{};
  e.kind = kind;
  e.slot = slot;
  e.target = target;
  e.thread = static_cast<uint64_t>(syscall(SYS_gettid));
  g_journal.push_back(e);
}

bool faulted(int slot) {
  std::lock_guard<std::mutex> lock(g_testLock);
  return slot >= 0 && slot < kSlotCount && g_faults[slot];
}

bool switchOn(int which) {
  // Skips the lock in the usual case where no control is on.
  if (!hooksOn()) return false;
  std::lock_guard<std::mutex> lock(g_testLock);
  return which >= 0 && which < YSTANDIN_CL_SWITCH_COUNT && g_switches[which];
}

void ledgerCall(int slot) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (g_ledgerOn && slot >= 0 && slot < kSlotCount) ++g_ledger.calls[slot];
}

void ledgerMade(int kind, uint64_t count) {
  std::lock_guard<std::mutex> lock(g_testLock);
  // Handle types without a ledger kind get -1 from kindOf() and are dropped here.
  if (g_ledgerOn && kind >= 0 && kind < 4) g_ledger.made[kind] += count;
}

void ledgerRef(int kind, int delta) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (!g_ledgerOn || kind < 0 || kind >= 4) return;
  // Only the sign of delta matters: +3 still adds one retain, and zero or less adds one release.
  if (delta > 0)
    ++g_ledger.retained[kind];
  else
    ++g_ledger.released[kind];
}

}  // namespace ystandin_cl

using namespace ystandin_cl;

extern "C" {

void ystandinCLTestJournal(int on) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (on) {
    g_journal.clear();
    g_journalTotal = 0;
  }
  g_journalOn = on != 0;
  updateHooks();
}

uint32_t ystandinCLTestJournalRead(ystandin_cl_journal_entry* out, uint32_t max) {
  std::lock_guard<std::mutex> lock(g_testLock);
  // A null out just queries the total. The result may exceed what was copied: with 25 recorded and
  // max 10, ten entries are copied and 25 is returned.
  for (uint32_t i = 0; out && i < max && i < g_journal.size(); ++i) out[i] = g_journal[i];
  return g_journalTotal;
}

void ystandinCLTestFailSlot(int slot, int on) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (slot >= 0 && slot < kSlotCount) g_faults[slot] = on != 0;
  updateHooks();
}

void ystandinCLTestClearFaults(void) {
  std::lock_guard<std::mutex> lock(g_testLock);
  for (bool& f : g_faults) f = false;
  updateHooks();
}

void ystandinCLTestLedger(int on) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (on) g_ledger = ystandin_cl_ledger{};
  g_ledgerOn = on != 0;
  updateHooks();
}

void ystandinCLTestLedgerRead(ystandin_cl_ledger* out) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (out) *out = g_ledger;
}

void ystandinCLTestSwitch(int which, int on) {
  std::lock_guard<std::mutex> lock(g_testLock);
  if (which >= 0 && which < YSTANDIN_CL_SWITCH_COUNT) g_switches[which] = on != 0;
  updateHooks();
}

// Recording stops, but the journal entries and ledger counts already gathered stay readable until
// the next start clears them.
void ystandinCLTestReset(void) {
  std::lock_guard<std::mutex> lock(g_testLock);
  for (bool& f : g_faults) f = false;
  for (bool& s : g_switches) s = false;
  g_journalOn = false;
  g_ledgerOn = false;
  updateHooks();
}

}  // extern "C"

namespace {

// The ledger of a program that is not a test (see the test controls).
const char* g_ledgerFile = nullptr;

void writeLedger() {
  ystandin_cl_ledger l{};
  ystandinCLTestLedgerRead(&l);
  FILE* f = fopen(g_ledgerFile, "w");
  if (!f) return;
  // The order must follow the values YSTANDIN_CL_EVENTS to YSTANDIN_CL_MEMS, which index the
  // ledger's arrays.
  const char* const kinds[4] = {"events", "kernels", "programs", "mems"};
  for (int k = 0; k < 4; ++k)
    fprintf(f, "%s made %llu retained %llu released %llu\n", kinds[k], static_cast<unsigned long long>(l.made[k]),
            static_cast<unsigned long long>(l.retained[k]), static_cast<unsigned long long>(l.released[k]));
  fclose(f);
}

// At load, before the first call registers the module's release at exit: the ledger is written
// after it.
__attribute__((constructor)) void ledgerFromEnvironment() {
  g_ledgerFile = getenv("YSTANDIN_CL_LEDGER_FILE");
  // An empty value counts as unset.
  if (!g_ledgerFile || !*g_ledgerFile) return;
  ystandinCLTestLedger(1);
  atexit(writeLedger);
}

}  // namespace

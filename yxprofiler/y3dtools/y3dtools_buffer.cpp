// Growable byte buffer shared by the log channels, the transport and the monitor queues.
#include "Y3DToolsBuffer.h"

#include <string.h>

#include "hwx.h"

namespace {

const unsigned long kStartCapacity = 32;
// The largest power of two an object may have (object sizes stay within PTRDIFF_MAX).
const uint64_t kMaxCapacity = uint64_t(1) << 62;

// Capacity for `need` bytes: 1 for 1, else the smallest power of two >= need; 0 when impossible.
uint64_t capacityFor(uint64_t need) {
  if (need > kMaxCapacity) return 0;
  if (need <= 1) return need;
  uint64_t capacity = 2;
  while (capacity < need) capacity <<= 1;
  return capacity;
}

// live + n, or false when the sum does not fit in 64 bits.
bool addSizes(uint64_t live, uint64_t n, uint64_t* sum) {
  if (n > UINT64_MAX - live) return false;
  *sum = live + n;
  return true;
}

}  // namespace

Y3DToolsBuffer::Y3DToolsBuffer() : data(nullptr), capacity(0), locked(0), lockedSize(0), consumed(0), used(0) {
  Resize(kStartCapacity);
}

Y3DToolsBuffer::~Y3DToolsBuffer() {
  if (data) os_free(data);
}

bool Y3DToolsBuffer::Resize(unsigned long need) {
  // Room after the consumed offset: the live bytes plus the new ones fit as they are.
  if (capacity - consumed >= need) return true;

  const uint64_t live = used - consumed;
  if (data && consumed > 0 && capacity >= need) {
    memmove(data, data + consumed, live);
    used = live;
    consumed = 0;
    return true;
  }

  const uint64_t newCapacity = capacityFor(need);
  if (newCapacity == 0) return false;
  uint8_t* storage = static_cast<uint8_t*>(os_calloc(1, newCapacity));
  if (!storage) return false;  // the old storage and its contents stay
  if (data) {
    if (live) memcpy(storage, data + consumed, live);
    os_free(data);
  }
  data = storage;
  capacity = newCapacity;
  used = live;
  consumed = 0;
  return true;
}

void* Y3DToolsBuffer::Lock(unsigned long n) {
  if (n == 0) return nullptr;
  uint64_t need;
  if (!addSizes(used - consumed, n, &need) || !Resize(need)) return nullptr;
  lockedSize = n;
  locked = 1;
  return data + used;
}

void Y3DToolsBuffer::Unlock(unsigned long n) {
  // Only bytes handed out by the last Lock can be kept; an Unlock without a Lock keeps none.
  const uint64_t keep = locked ? (n < lockedSize ? n : lockedSize) : 0;
  locked = 0;
  lockedSize = 0;
  used += keep;
}

void Y3DToolsBuffer::Free(unsigned long n) {
  const uint64_t live = used - consumed;
  consumed += n < live ? n : live;
}

void Y3DToolsBuffer::AppendChunk(void const* p, unsigned long n) {
  if (!p || n == 0) return;
  uint64_t need;
  if (!addSizes(used - consumed, n, &need) || !Resize(need)) return;
  memcpy(data + used, p, n);
  used += n;
}

void Y3DToolsBuffer::Reset() {
  locked = 0;
  lockedSize = 0;
  consumed = 0;
  used = 0;
}

void Y3DToolsBuffer::Clear() {
  Reset();
  if (data) os_free(data);
  data = nullptr;
  capacity = 0;
  Resize(kStartCapacity);
}

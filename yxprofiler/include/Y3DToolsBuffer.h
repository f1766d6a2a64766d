// Growable byte buffer: live bytes are data[consumed, used).
#ifndef Y3DTOOLSBUFFER_H
#define Y3DTOOLSBUFFER_H

#include <stdint.h>

#include "y3dtools_export.h"

class Y3D_EXPORT Y3DToolsBuffer {
 public:
  Y3DToolsBuffer();
  virtual ~Y3DToolsBuffer();
  Y3DToolsBuffer(const Y3DToolsBuffer&) = delete;
  Y3DToolsBuffer& operator=(const Y3DToolsBuffer&) = delete;

  // Makes room for `need` live bytes counted from the consumed offset. False when it cannot.
  bool Resize(unsigned long need);
  // Answers the write pointer for n bytes (null for n == 0 or when there is no room).
  void* Lock(unsigned long n);
  // Keeps n of the locked bytes (never more than were locked).
  void Unlock(unsigned long n);
  // Takes n bytes from the front (never more than are live).
  void Free(unsigned long n);
  void AppendChunk(void const* p, unsigned long n);
  void Reset();
  void Clear();

  const uint8_t* Data() const { return data + consumed; }
  uint64_t Size() const { return used - consumed; }
  uint64_t Capacity() const { return capacity; }
  uint64_t Consumed() const { return consumed; }
  uint64_t Used() const { return used; }
  bool IsLocked() const { return locked != 0; }

 private:
  uint8_t* data;
  uint64_t capacity;
  uint8_t locked;
  uint64_t lockedSize;
  uint64_t consumed;
  uint64_t used;
};

#endif

// Relaxed atomic access to plain fields that other threads read without a lock (settings the shims
// read on every call).
#ifndef Y3DTOOLS_ATOMIC_H
#define Y3DTOOLS_ATOMIC_H

template <typename T>
inline T y3dLoad(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
inline void y3dStore(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

// Publication of a structure made by one thread to readers that hold no lock: the reader that
// sees the pointer sees what was written before it was stored.
template <typename T>
inline T y3dLoadAcquire(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T>
inline void y3dStoreRelease(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

#endif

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

#endif

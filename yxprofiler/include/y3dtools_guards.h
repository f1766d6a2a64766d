// Scope guards of the core critical section and of the log lock, for the core and the modules.
#ifndef Y3DTOOLS_GUARDS_H
#define Y3DTOOLS_GUARDS_H

#include <pthread.h>

#include "y3dtools.h"

struct Y3DToolsCriticalSection {
  Y3DToolsCriticalSection() { y3dToolsEnterCriticalSection(); }
  ~Y3DToolsCriticalSection() { y3dToolsLeaveCriticalSection(); }
  Y3DToolsCriticalSection(const Y3DToolsCriticalSection&) = delete;
  Y3DToolsCriticalSection& operator=(const Y3DToolsCriticalSection&) = delete;
};

struct Y3DToolsLogLockGuard {
  Y3DToolsLogLockGuard() { y3dToolsLogLock(); }
  ~Y3DToolsLogLockGuard() { y3dToolsLogUnlock(); }
  Y3DToolsLogLockGuard(const Y3DToolsLogLockGuard&) = delete;
  Y3DToolsLogLockGuard& operator=(const Y3DToolsLogLockGuard&) = delete;
};

// A plain pthread mutex held for a scope.
struct Y3DToolsMutexGuard {
  explicit Y3DToolsMutexGuard(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
  ~Y3DToolsMutexGuard() { pthread_mutex_unlock(&mutex); }
  Y3DToolsMutexGuard(const Y3DToolsMutexGuard&) = delete;
  Y3DToolsMutexGuard& operator=(const Y3DToolsMutexGuard&) = delete;
  pthread_mutex_t& mutex;
};

// A recursive mutex of y3dToolsDrvAllocCritSect held for a scope (a null one does nothing).
struct Y3DToolsCritSectGuard {
  explicit Y3DToolsCritSectGuard(void* m) : mutex(m) { y3dToolsDrvEnterCritSect(mutex); }
  ~Y3DToolsCritSectGuard() { y3dToolsDrvExitCritSect(mutex); }
  Y3DToolsCritSectGuard(const Y3DToolsCritSectGuard&) = delete;
  Y3DToolsCritSectGuard& operator=(const Y3DToolsCritSectGuard&) = delete;
  void* mutex;
};

#endif

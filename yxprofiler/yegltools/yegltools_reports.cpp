// Object tracking, the display overrides and the object reports of the EGL layer.
//
// Built here: the surface list with its frame counts, the display list with the swap interval it
// saves while the override is applied, and the override itself. Not built yet: the state records
// of displays, configs, surfaces, contexts and images, the surface read-back and the frame-rate
// records. Their entry points exist so that the shims and the one-shot requests call them where
// they belong; until they are built they write nothing.
#include <mutex>
#include <vector>

#include "hwx.h"
#include "yegltools_state.h"

namespace {

struct DisplayNode {
  uint64_t display;
  uint32_t savedInterval;
  uint8_t saved;  // savedInterval holds the display's own interval (the override is applied)
  DisplayNode* next;
  DisplayNode* previous;
};

struct SurfaceNode {
  uint64_t display;
  uint64_t surface;
  uint32_t frames;
  uint32_t framesAtLastMetric;
  SurfaceNode* next;
  SurfaceNode* previous;
};

// The lists are process-wide and touched by every application thread: one lock.
std::mutex g_lock;
DisplayNode* g_displays = nullptr;
SurfaceNode* g_surfaces = nullptr;

uint64_t handle(const void* h) { return reinterpret_cast<uintptr_t>(h); }

template <typename Node>
void unlink(Node*& head, Node* node) {
  if (node->previous) node->previous->next = node->next;
  if (node->next) node->next->previous = node->previous;
  if (head == node) head = node->next;
}

template <typename Node>
void pushFront(Node*& head, Node* node) {
  node->previous = nullptr;
  node->next = head;
  if (head) head->previous = node;
  head = node;
}

SurfaceNode* surfaceNode(EGLDisplay display, EGLSurface surface) {
  for (SurfaceNode* n = g_surfaces; n; n = n->next)
    if (n->display == handle(display) && n->surface == handle(surface)) return n;
  auto* n = static_cast<SurfaceNode*>(os_malloc(sizeof(SurfaceNode)));
  if (!n) return nullptr;
  *n = SurfaceNode{handle(display), handle(surface), 0, 0, nullptr, nullptr};
  pushFront(g_surfaces, n);
  return n;
}

DisplayNode* displayNode(EGLDisplay display) {
  for (DisplayNode* n = g_displays; n; n = n->next)
    if (n->display == handle(display)) return n;
  auto* n = static_cast<DisplayNode*>(os_malloc(sizeof(DisplayNode)));
  if (!n) return nullptr;
  *n = DisplayNode{handle(display), 0, 0, nullptr, nullptr};
  pushFront(g_displays, n);
  return n;
}

// The driver's displays (empty when it cannot enumerate them).
std::vector<EGLDisplay> driverDisplays() {
  std::vector<EGLDisplay> out;
  auto getDisplays = YEGL_DRV(eglGetDisplays);
  EGLint n = 0;
  if (!getDisplays || !getDisplays(nullptr, 0, &n) || n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  EGLint got = 0;
  if (!getDisplays(out.data(), n, &got) || got < 0) got = 0;
  out.resize(static_cast<size_t>(got < n ? got : n));
  return out;
}

}  // namespace

uint32_t yeglToolsDrvInit(_YEGLToolsState*) {
  // The lists are the process's: a further instance keeps what the first one tracks.
  return 1;
}

void yeglToolsDrvRelease(_YEGLToolsState* instance) {
  if (!instance) return;
  std::lock_guard<std::mutex> lock(g_lock);
  for (DisplayNode* n = g_displays; n;) {
    DisplayNode* next = n->next;
    if (n->display == instance->instanceId) {
      unlink(g_displays, n);
      os_free(n);
    }
    n = next;
  }
  for (SurfaceNode* n = g_surfaces; n;) {
    SurfaceNode* next = n->next;
    if (n->display == instance->instanceId) {
      unlink(g_surfaces, n);
      os_free(n);
    }
    n = next;
  }
}

void yeglToolsDrvGetSurface(EGLDisplay display, EGLSurface surface) {
  std::lock_guard<std::mutex> lock(g_lock);
  surfaceNode(display, surface);
}

void yeglToolsDrvReleaseSurface(EGLDisplay display, EGLSurface surface) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (SurfaceNode* n = g_surfaces; n; n = n->next) {
    if (n->display == handle(display) && n->surface == handle(surface)) {
      unlink(g_surfaces, n);
      os_free(n);
      return;
    }
  }
}

void yeglToolsDrvNewFrame(_YEGLToolsState*, EGLDisplay display, EGLSurface surface) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (SurfaceNode* n = surfaceNode(display, surface)) ++n->frames;
}

void yeglToolsDrvSetOverrideDisplayState(_YEGLToolsState* instance) {
  if (!instance) return;
  auto queryDisplay = YEGL_DRV(eglQueryDisplay);
  auto swapInterval = YEGL_DRV(eglSwapInterval);
  if (!swapInterval) return;
  const bool on = y3dLoad(instance->activeOverrides.swapIntervalOverride) != 0;
  const EGLint interval = static_cast<EGLint>(y3dLoad(instance->activeOverrides.swapInterval));
  for (EGLDisplay display : driverDisplays()) {
    bool restore = false;
    EGLint own = 0;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      DisplayNode* node = displayNode(display);
      if (!node) continue;
      if (on && !node->saved) {
        // The display's own interval, saved once: a changed override interval keeps it.
        EGLint v = 1;
        if (queryDisplay && queryDisplay(display, EGL_DISPLAY_SWAP_INTERVAL_TSVR, &v)) {
          node->savedInterval = static_cast<uint32_t>(v);
          node->saved = 1;
        }
      } else if (!on && node->saved) {
        restore = true;
        own = static_cast<EGLint>(node->savedInterval);
        node->saved = 0;
      }
    }
    // A display whose interval was never saved is left as it is.
    if (on)
      swapInterval(display, interval);
    else if (restore)
      swapInterval(display, own);
  }
}

void yeglToolsDrvSaveDisplaySwapInterval(EGLDisplay display, EGLint interval) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (DisplayNode* node = displayNode(display)) {
    node->savedInterval = static_cast<uint32_t>(interval);
    node->saved = 1;
  }
}

void yeglToolsDrvSleep(uint32_t ms) { y3dToolsDrvSleep(ms); }
void yeglToolsDrvHandleOverrideNoopFrameSwaps(_YEGLToolsState*) { yeglToolsDrvSleep(1); }
void yeglToolsDrvSetEnableMetric(_YEGLToolsState*, uint32_t) {}
void yeglToolsDrvDisableAllMetrics(void) {}

// ---- object reports, surface read-back, frame-rate records: not built yet ----
void yeglToolsDrvReportStateVector(uint32_t, _YEGLToolsState*) {}
void yeglToolsDrvReportDisplayState(uint32_t, _YEGLToolsState*, EGLDisplay) {}
void yeglToolsDrvReportDisplayDelete(uint32_t, _YEGLToolsState*, EGLDisplay) {}
void yeglToolsDrvReportDisplayVector(uint32_t, _YEGLToolsState*) {}
void yeglToolsDrvReportConfigVector(uint32_t, _YEGLToolsState*) {}
void yeglToolsDrvReportSurfaceState(uint32_t, _YEGLToolsState*, EGLDisplay, EGLSurface) {}
void yeglToolsDrvReportSurfaceDelete(uint32_t, _YEGLToolsState*, EGLDisplay, EGLSurface) {}
void yeglToolsDrvReportSurfaceVector(uint32_t, _YEGLToolsState*) {}
void yeglToolsDrvReportSurfaceData(uint32_t, _YEGLToolsState*, EGLDisplay, EGLSurface) {}
void yeglToolsDrvReportContextState(uint32_t, _YEGLToolsState*, EGLDisplay, EGLContext) {}
void yeglToolsDrvReportContextDelete(uint32_t, _YEGLToolsState*, EGLDisplay, EGLContext) {}
void yeglToolsDrvReportContextVector(uint32_t, _YEGLToolsState*) {}
void yeglToolsDrvReportImageState(uint32_t, _YEGLToolsState*, EGLDisplay, EGLImageKHR) {}
void yeglToolsDrvReportImageDelete(uint32_t, _YEGLToolsState*, EGLDisplay, EGLImageKHR) {}
void yeglToolsDrvReportImageVector(uint32_t, _YEGLToolsState*) {}

extern "C" void yeglToolsDrvUpdateMetrics(_YEGLToolsState*, uint32_t) {}

// Object tracking, the display overrides and the object reports of the EGL layer: the surface
// list with its frame counts and the frame-rate records, the display list with the swap interval
// it saves while the override is applied, and the state records of displays, configs, surfaces,
// contexts and images. The surface read-back is in yegltools_readback.cpp.
#include <mutex>
#include <type_traits>
#include <vector>

#include "hwx.h"
#include "y3dtools_guards.h"
#include "yegltools_reports.h"
#include "yegltools_state.h"

namespace {

// Tracks EGL displays and surfaces in process-wide lists and turns the driver's answers into log
// records. Surface nodes gather the frames counted by yeglToolsDrvNewFrame, which
// yeglToolsDrvUpdateMetrics converts into rates; display nodes keep the swap interval to give back
// when an override ends. A state report queries the driver table, fills a fixed-size word record
// and passes it to yeglWriteReport, while a vector report enumerates handles, runs the state
// report on each and then flushes. One mutex guards both lists, and yeglToolsDrvRelease has to
// undo the overrides before it frees the nodes that hold the saved intervals.
struct DisplayNode {
  uint64_t display;
  uint32_t savedInterval;
  uint8_t saved;  // savedInterval holds the display's own interval (the override is applied)
  DisplayNode* next;
  DisplayNode* previous;
};

// One tracked surface, keyed by display and surface together, so equal surface handles on two
// displays are two nodes.
struct SurfaceNode {
  uint64_t display;
  uint64_t surface;
  uint32_t frames;
  // The value of frames when the last rate was taken. The frame count itself is not reset: with
  // frames at 130 and 100 here, the next rate covers 30 frames.
  uint32_t framesAtLastMetric;
  SurfaceNode* next;
  SurfaceNode* previous;
};

// The lists are process-wide and touched by every application thread: one lock.
std::mutex g_lock;
DisplayNode* g_displays = nullptr;
SurfaceNode* g_surfaces = nullptr;
uint32_t g_instances = 0;  // instances between yeglToolsDrvInit and yeglToolsDrvRelease

uint64_t handle(const void* h) { return reinterpret_cast<uintptr_t>(h); }

// Takes the node out of its list without freeing it; the caller still owns the memory. The head
// moves only when the node was the first one.
template <typename Node>
void unlink(Node*& head, Node* node) {
  if (node->previous) node->previous->next = node->next;
  if (node->next) node->next->previous = node->previous;
  if (head == node) head = node->next;
}

// Overwrites both links of the node, so it must not be in a list already.
template <typename Node>
void pushFront(Node*& head, Node* node) {
  node->previous = nullptr;
  node->next = head;
  if (head) head->previous = node;
  head = node;
}

// Finds the node or makes one with zero frames. The caller holds g_lock, since the search and the
// insertion have to be one step or two threads could add the same surface twice. Null means the
// allocation failed.
SurfaceNode* surfaceNode(EGLDisplay display, EGLSurface surface) {
  for (SurfaceNode* n = g_surfaces; n; n = n->next)
    if (n->display == handle(display) && n->surface == handle(surface)) return n;
  auto* n = static_cast<SurfaceNode*>(os_malloc(sizeof(SurfaceNode)));
  if (!n) return nullptr;
  *n = SurfaceNode{handle(display), handle(surface), 0, 0, nullptr, nullptr};
  pushFront(g_surfaces, n);
  return n;
}

// Lookup only, under g_lock: unlike displayNode it adds nothing, so null simply means the display
// is not tracked.
DisplayNode* findDisplayNode(EGLDisplay display) {
  for (DisplayNode* n = g_displays; n; n = n->next)
    if (n->display == handle(display)) return n;
  return nullptr;
}

// Find or create, under g_lock. A new node starts with saved at 0, which keeps its placeholder
// interval of 0 from being taken for the display's own.
DisplayNode* displayNode(EGLDisplay display) {
  if (DisplayNode* n = findDisplayNode(display)) return n;
  auto* n = static_cast<DisplayNode*>(os_malloc(sizeof(DisplayNode)));
  if (!n) return nullptr;
  *n = DisplayNode{handle(display), 0, 0, nullptr, nullptr};
  pushFront(g_displays, n);
  return n;
}

// The driver's displays (empty when it cannot enumerate them).
std::vector<EGLDisplay> driverDisplays() {
  std::vector<EGLDisplay> out;
  const YEGLDriver drv = YEGLDriver::get();
  EGLint n = 0;
  if (!drv.eglGetDisplays(nullptr, 0, &n) || n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  EGLint got = 0;
  if (!drv.eglGetDisplays(out.data(), n, &got) || got < 0) got = 0;
  // The set of displays can change between the two calls. If the first answer is 3 and the second
  // 2, the unused last entry is cut off; if the second is 5, the list stays at the 3 that had
  // room.
  out.resize(static_cast<size_t>(got < n ? got : n));
  return out;
}

}  // namespace

uint32_t yeglToolsDrvInit(_YEGLToolsState*) {
  // The lists are the process's and are kept: surfaces made before the instance stay tracked,
  // and a further instance keeps what the first one tracks.
  {
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_instances;
  }
  // A 0 says only that the driver services for the read-back could not be had. yeglToolsInit does
  // not look at the result, and tracking and state records work without those services.
  return yeglToolsReadbackInit() ? 1 : 0;
}

void yeglToolsDrvRelease(_YEGLToolsState* instance) {
  if (!instance) return;
  // The displays get their own swap intervals back while their nodes still hold them.
  yeglToolsUndoOverrides(instance);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // The nodes of the instance's display go with it; the last instance takes every node, so
    // that nothing is left behind once no instance tracks.
    const bool last = g_instances <= 1;
    // The test keeps the unsigned count from wrapping below zero when a release has no matching
    // init.
    if (g_instances) --g_instances;
    for (DisplayNode* n = g_displays; n;) {
      // Read before the node may be freed, because the loop goes on from it.
      DisplayNode* next = n->next;
      // The instance id is compared with the display handle at its full 64 bits, so a release that
      // is not the last takes only the nodes of the display with that value.
      if (last || n->display == instance->instanceId) {
        unlink(g_displays, n);
        os_free(n);
      }
      n = next;
    }
    for (SurfaceNode* n = g_surfaces; n;) {
      SurfaceNode* next = n->next;
      if (last || n->display == instance->instanceId) {
        unlink(g_surfaces, n);
        os_free(n);
      }
      n = next;
    }
  }
  // The pending pixels are kept per thread, so this drops those of the releasing thread only.
  yeglToolsReadbackRelease();
}

// Starts tracking with a zero count; a repeated call for the same pair changes nothing. If the
// allocation fails, the surface goes untracked until a later call tries again.
void yeglToolsDrvGetSurface(EGLDisplay display, EGLSurface surface) {
  std::lock_guard<std::mutex> lock(g_lock);
  surfaceNode(display, surface);
}

// The counts go with the node, including frames not yet turned into a rate, so a later surface
// that gets the same handle starts from zero. An unknown pair is ignored.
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

void yeglToolsDrvNewFrame(_YEGLToolsState* instance, EGLDisplay display, EGLSurface surface) {
  // Frames of a marked thread (the tools' own work) are not the program's.
  if (instance && instance->core && y3dToolsIsMarkedThread(instance->core)) return;
  std::lock_guard<std::mutex> lock(g_lock);
  // The node is made on demand, so a surface created before tracking began is counted from its
  // first frame seen here.
  if (SurfaceNode* n = surfaceNode(display, surface)) ++n->frames;
}

// Applies or withdraws the override on the displays the driver lists, going by the active
// settings. Callers therefore change the active copy first: yeglToolsSync copies the pending
// values before the call, and yeglToolsUndoOverrides clears the switch. For a display whose own
// interval is 1, an override of 0 saves 1 and sets 0; switching it off sets 1 again.
void yeglToolsDrvSetOverrideDisplayState(_YEGLToolsState* instance) {
  if (!instance) return;
  const YEGLDriver drv = YEGLDriver::get();
  if (!drv.has(YEGL_SLOT_eglSwapInterval)) return;
  const bool on = y3dLoad(instance->activeOverrides.swapIntervalOverride) != 0;
  const EGLint interval = static_cast<EGLint>(y3dLoad(instance->activeOverrides.swapInterval));
  for (EGLDisplay display : driverDisplays()) {
    bool restore = false;
    EGLint own = 0;
    {
      // Held for one display's node at a time and released before eglSwapInterval is called.
      std::lock_guard<std::mutex> lock(g_lock);
      // Giving intervals back needs only the displays that saved one.
      DisplayNode* node = on ? displayNode(display) : findDisplayNode(display);
      // With the override on, this means the node could not be allocated: the display keeps its
      // interval, as there would be nowhere to remember it. With it off, there is nothing to give
      // back.
      if (!node) continue;
      if (on && !node->saved) {
        // The display's own interval, saved once: a changed override interval keeps it.
        EGLint v = 1;
        if (drv.eglQueryDisplay(display, EGL_DISPLAY_SWAP_INTERVAL_TSVR, &v)) {
          node->savedInterval = static_cast<uint32_t>(v);
          node->saved = 1;
        }
      } else if (!on && node->saved) {
        restore = true;
        own = static_cast<EGLint>(node->savedInterval);
        // Cleared as the value is taken, so a second undo does nothing and the next override asks
        // the driver afresh.
        node->saved = 0;
      }
    }
    // A display whose interval was never saved is left as it is.
    if (on)
      drv.eglSwapInterval(display, interval);
    else if (restore)
      drv.eglSwapInterval(display, own);
  }
}

// Records an interval as the display's own, replacing one saved earlier. If 1 was saved and 2 is
// passed here while an override is applied, ending the override sets 2.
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

// ---- the state records ----

void yeglWriteReport(uint32_t flags, const _YEGLToolsState* instance, uint32_t id, const void* record,
                     uint32_t recordSize, const void* tail, uint32_t tailSize) {
  // Zero flags select no channel, so nothing is logged. The record and its tail travel as separate
  // pieces, which spares callers from copying pixels or handle lists behind the record.
  if (!instance || !instance->core || !flags) return;
  y3dToolsLogPieces(instance->core, flags, id, y3dInstanceWord(instance), y3dPiece(record, recordSize),
                    y3dPiece(tail, tailSize));
}

namespace {

// A record's words: zeroed, the record size first.
template <size_t N>
struct Words {
  uint32_t w[N] = {};
  size_t used = 0;
  // Word 0 is the size of the whole record in bytes, fixed by N and not by how much is pushed:
  // with N at 8 it is 32. Words that are never filled go out as zero.
  Words() { push(static_cast<uint32_t>(4 * N)); }
  template <typename T>
  void push(T value) {
    // A push past the end is dropped. Values written straight into w, as queryInto does, do not
    // advance used, so pushes have to come before them.
    if (used < N) w[used++] = y3dWord(value);
  }
};

// Driver answers into one variable, zeroed once per record: a query that fails leaves the
// answer before it in place, and its word repeats that one.
template <typename V, typename Query, size_t N>
void queryInto(V& answer, const EGLint (&attributes)[N], Query query, uint32_t* out) {
  for (size_t i = 0; i < N; ++i) {
    query(attributes[i], &answer);
    // The query's result is not looked at; with answers 5, failure, 7 the words are 5, 5, 7. The
    // caller owns the variable, so the carry-over also runs from one attribute list into the next
    // when both use it. An answer wider than 32 bits keeps its low half.
    out[i] = static_cast<uint32_t>(answer);
  }
}

// Tested before the record is built, so a report that no channel wants costs no attribute queries.
bool reportsOn(uint32_t flags, const _YEGLToolsState* instance) { return flags && instance && instance->core; }

// The order is the record's layout: entry i lands in word 2 + i, which puts the 31 answers in
// words 2 to 32. Moving an entry changes the meaning of the words for whoever reads the record.
const EGLint kConfigAttributes[] = {
    EGL_SURFACE_TYPE,          EGL_RENDERABLE_TYPE,        EGL_COLOR_BUFFER_TYPE,   EGL_CONFIG_CAVEAT,
    EGL_CONFORMANT,            EGL_BUFFER_SIZE,            EGL_RED_SIZE,            EGL_GREEN_SIZE,
    EGL_BLUE_SIZE,             EGL_ALPHA_SIZE,             EGL_ALPHA_MASK_SIZE,     EGL_LUMINANCE_SIZE,
    EGL_DEPTH_SIZE,            EGL_STENCIL_SIZE,           EGL_LEVEL,               EGL_BIND_TO_TEXTURE_RGB,
    EGL_BIND_TO_TEXTURE_RGBA,  EGL_MAX_PBUFFER_WIDTH,      EGL_MAX_PBUFFER_HEIGHT,  EGL_MAX_PBUFFER_PIXELS,
    EGL_NATIVE_RENDERABLE,     EGL_NATIVE_VISUAL_ID,       EGL_NATIVE_VISUAL_TYPE,  EGL_SAMPLE_BUFFERS,
    EGL_SAMPLES,               EGL_TRANSPARENT_TYPE,       EGL_TRANSPARENT_RED_VALUE, EGL_TRANSPARENT_GREEN_VALUE,
    EGL_TRANSPARENT_BLUE_VALUE, EGL_MIN_SWAP_INTERVAL,     EGL_MAX_SWAP_INTERVAL,
};
static_assert(sizeof(kConfigAttributes) / sizeof(EGLint) == 31, "the config record has 31 attributes");

// Nine entries, written from word 3 on. yeglToolsDrvReportSurfaceState relies on both the order
// and the count: EGL_SURFACE_TYPE must stay second to land in word 4, and the pbuffer words start
// right after the ninth.
const EGLint kSurfaceAttributes[] = {EGL_CONFIG_ID,         EGL_SURFACE_TYPE,        EGL_WIDTH,
                                     EGL_HEIGHT,            EGL_HORIZONTAL_RESOLUTION, EGL_VERTICAL_RESOLUTION,
                                     EGL_PIXEL_ASPECT_RATIO, EGL_RENDER_BUFFER,      EGL_SWAP_BEHAVIOR};
// Five words, 12 to 16, asked for pbuffer surfaces only.
const EGLint kPbufferAttributes[] = {EGL_TEXTURE_TARGET, EGL_TEXTURE_FORMAT, EGL_MIPMAP_TEXTURE, EGL_MIPMAP_LEVEL,
                                     EGL_LARGEST_PBUFFER};
// Words 17 and 18, at the same place whether or not the pbuffer words were queried.
const EGLint kSurfaceTailAttributes[] = {EGL_ALPHA_FORMAT, EGL_COLORSPACE};
const EGLint kContextAttributes[] = {EGL_CONFIG_ID, EGL_CONTEXT_CLIENT_TYPE, EGL_CONTEXT_CLIENT_VERSION};
const EGLint kImageAttributes[] = {EGL_IMAGE_TARGET_TSVR, EGL_IMAGE_BUFFER_TSVR, EGL_GL_TEXTURE_LEVEL_KHR,
                                   EGL_GL_TEXTURE_ZOFFSET_KHR};

// An enumeration through the driver: the count first, then the handles. A failed or non-positive
// count gives nothing; a second answer larger than the first is clamped to the array.
template <typename H, typename Enumerate>
bool enumerate(Enumerate call, std::vector<H>* out) {
  out->clear();
  EGLint n = 0;
  if (!call(nullptr, 0, &n) || n <= 0) return false;
  try {
    out->resize(static_cast<size_t>(n));
  } catch (...) {
    return false;
  }
  EGLint got = 0;
  // A failed second call leaves an empty list but still returns true, so vectorReport then writes
  // no record and yet flushes. False means there was no usable count or no memory for the handles.
  if (!call(out->data(), n, &got) || got < 0) got = 0;
  out->resize(static_cast<size_t>(got < n ? got : n));
  return true;
}

// Carries nothing but the handle and asks the driver nothing, so it can be written after the
// object is gone.
void writeDelete(uint32_t flags, _YEGLToolsState* instance, uint32_t id, const void* handle) {
  Words<YEGL_DELETE_WORDS> r;
  r.push(handle);
  yeglWriteReport(flags, instance, id, r.w, sizeof(r.w));
}

void flushChannelZero(_YEGLToolsState* instance) {
  if (instance && instance->core) y3dToolsLogFlushLogBuffer(instance->core, 0);
}

// A vector report over the handles of one kind on the current display.
template <typename H, typename Enumerate, typename Each>
void vectorReport(_YEGLToolsState* instance, Enumerate call, Each each) {
  std::vector<H> handles;
  if (!enumerate<H>(call, &handles)) return;
  for (H h : handles) each(h);
  // One flush for the whole vector, after its last record.
  flushChannelZero(instance);
}

// The same, for a kind enumerated on the current display: `call(drv, display, array, n, got)` and
// `each(display, handle)`.
template <typename H, typename Enumerate, typename Each>
void currentDisplayVector(uint32_t flags, _YEGLToolsState* instance, Enumerate call, Each each) {
  if (!reportsOn(flags, instance)) return;
  const YEGLDriver drv = YEGLDriver::get();
  // Asked once and used for both the enumeration and the records, so each handle is reported with
  // the display it was listed under.
  EGLDisplay display = drv.eglGetCurrentDisplay();
  vectorReport<H>(
      instance, [&](H* a, EGLint n, EGLint* got) { return call(drv, display, a, n, got); },
      [&](H h) { each(display, h); });
}

// A record of one handle: the handle, its display, then one word per attribute.
template <size_t N, typename V, typename H, typename Query, size_t A>
void handleRecord(uint32_t flags, _YEGLToolsState* instance, uint32_t id, H handle, EGLDisplay display,
                  const EGLint (&attributes)[A], Query query) {
  // The only bound on the attribute words: queryInto writes through a plain pointer and has no
  // check like the one in push. The 3 stands for the size, the handle and the display.
  static_assert(3 + A <= N, "the attributes fit the record");
  if (!reportsOn(flags, instance)) return;
  Words<N> r;
  r.push(handle);
  r.push(display);
  // V has to be the type the query writes through its pointer: EGLint for contexts, the
  // pointer-sized EGLAttrib for images.
  V answer = 0;
  queryInto(answer, attributes, query, r.w + 3);
  yeglWriteReport(flags, instance, id, r.w, sizeof(r.w));
}

}  // namespace

void yeglToolsDrvReportStateVector(uint32_t flags, _YEGLToolsState* instance) {
  if (!reportsOn(flags, instance)) return;
  const YEGLDriver drv = YEGLDriver::get();
  Words<YEGL_STATE_VECTOR_WORDS> r;
  // EGL keeps the current objects, the bound API and the error per thread, so the answers describe
  // the calling thread and the record starts with that thread's word.
  r.push(yeglToolsThreadWord());
  r.push(drv.eglGetCurrentDisplay());
  r.push(drv.eglGetCurrentSurface(EGL_DRAW));
  r.push(drv.eglGetCurrentSurface(EGL_READ));
  r.push(drv.eglGetCurrentContext());
  r.push(drv.eglQueryAPI());
  r.push(drv.eglGetError());  // the program's pending error, as it was
  yeglWriteReport(flags, instance, YEGL_STATE_VECTOR, r.w, sizeof(r.w));
  flushChannelZero(instance);
}

void yeglToolsDrvReportConfigState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLConfig config) {
  if (!reportsOn(flags, instance)) return;
  const YEGLDriver drv = YEGLDriver::get();
  Words<YEGL_CONFIG_STATE_WORDS> r;
  // The display is needed for the queries but is not part of this record, so the attributes start
  // at word 2 instead of 3.
  r.push(config);
  EGLint answer = 0;
  queryInto(answer, kConfigAttributes, [&](EGLint a, EGLint* v) { return drv.eglGetConfigAttrib(display, config, a, v); },
            r.w + 2);
  yeglWriteReport(flags, instance, YEGL_CONFIG_STATE, r.w, sizeof(r.w));
}

void yeglToolsDrvReportDisplayState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display) {
  if (!reportsOn(flags, instance)) return;
  const YEGLDriver drv = YEGLDriver::get();
  std::vector<EGLConfig> configs;
  // The result can be ignored: on failure the list is empty, and the display is still reported,
  // with a count of 0.
  enumerate<EGLConfig>([&](EGLConfig* a, EGLint n, EGLint* got) { return drv.eglGetConfigs(display, a, n, got); },
                       &configs);
  Words<YEGL_DISPLAY_STATE_WORDS> r;
  r.push(display);
  EGLint answer = 0;
  const EGLint attributes[] = {EGL_DISPLAY_INITIALIZED_TSVR, EGL_DISPLAY_SWAP_INTERVAL_TSVR};
  queryInto(answer, attributes, [&](EGLint a, EGLint* v) { return drv.eglQueryDisplay(display, a, v); }, r.w + 2);
  std::vector<uint32_t> handles;
  try {
    handles.reserve(configs.size());
    for (EGLConfig c : configs) handles.push_back(y3dWord(c));
  } catch (...) {
    handles.clear();  // no room for the handles: the display is reported with none
  }
  // Counted from the converted handles and not from configs, so that the count and the tail size
  // agree even when the conversion ran out of memory. Three configs give 3 here and a tail of 12
  // bytes.
  r.w[4] = static_cast<uint32_t>(handles.size());
  yeglWriteReport(flags, instance, YEGL_DISPLAY_STATE, r.w, sizeof(r.w), handles.data(),
                  static_cast<uint32_t>(4 * handles.size()));
}

void yeglToolsDrvReportDisplayDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display) {
  writeDelete(flags, instance, YEGL_DISPLAY_DELETE, display);
}

void yeglToolsDrvReportDisplayVector(uint32_t flags, _YEGLToolsState* instance) {
  if (!reportsOn(flags, instance)) return;
  const YEGLDriver drv = YEGLDriver::get();
  // Displays are listed without reference to a current one, so this goes to vectorReport directly
  // and also works on a thread that has no current display.
  vectorReport<EGLDisplay>(
      instance, [&](EGLDisplay* a, EGLint n, EGLint* got) { return drv.eglGetDisplays(a, n, got); },
      [&](EGLDisplay d) { yeglToolsDrvReportDisplayState(flags, instance, d); });
}

void yeglToolsDrvReportConfigVector(uint32_t flags, _YEGLToolsState* instance) {
  currentDisplayVector<EGLConfig>(
      flags, instance,
      [](const YEGLDriver& drv, EGLDisplay d, EGLConfig* a, EGLint n, EGLint* got) {
        return drv.eglGetConfigs(d, a, n, got);
      },
      [&](EGLDisplay d, EGLConfig c) { yeglToolsDrvReportConfigState(flags, instance, d, c); });
}

void yeglToolsDrvReportSurfaceState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface) {
  if (!reportsOn(flags, instance)) return;
  const YEGLDriver drv = YEGLDriver::get();
  auto ask = [&](EGLint a, EGLint* v) { return drv.eglQuerySurface(display, surface, a, v); };
  Words<YEGL_SURFACE_STATE_WORDS> r;
  r.push(surface);
  r.push(display);
  EGLint answer = 0;
  queryInto(answer, kSurfaceAttributes, ask, r.w + 3);
  // Word 12: the three leading words and the nine of kSurfaceAttributes. A change to that list has
  // to be made here too.
  uint32_t* pbuffer = r.w + 3 + 9;
  // Word 4 holds the answer for EGL_SURFACE_TYPE, just queried.
  if (r.w[4] == EGL_PBUFFER_SURFACE_TSVR) {
    queryInto(answer, kPbufferAttributes, ask, pbuffer);
  } else {
    // For other surfaces the texture target and format read EGL_NONE and the remaining three
    // pbuffer words stay zero.
    pbuffer[0] = EGL_NONE;
    pbuffer[1] = EGL_NONE;
  }
  // If the first of these queries fails, its word repeats the last answer obtained above, from
  // whichever list was asked last.
  queryInto(answer, kSurfaceTailAttributes, ask, pbuffer + 5);
  // The last nine words stay zero.
  yeglWriteReport(flags, instance, YEGL_SURFACE_STATE, r.w, sizeof(r.w));
}

void yeglToolsDrvReportSurfaceDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay, EGLSurface surface) {
  writeDelete(flags, instance, YEGL_SURFACE_DELETE, surface);
}

void yeglToolsDrvReportSurfaceVector(uint32_t flags, _YEGLToolsState* instance) {
  // Needed before the reference below is formed; the check in currentDisplayVector would come too
  // late.
  if (!instance) return;
  const _YEGLToolsReportSwitches& on = instance->activeReports;
  currentDisplayVector<EGLSurface>(
      flags, instance,
      [](const YEGLDriver& drv, EGLDisplay d, EGLSurface* a, EGLint n, EGLint* got) {
        return drv.eglGetSurfaces(d, a, n, got);
      },
      [&](EGLDisplay d, EGLSurface s) {
        // For a one-shot request the switch may be off. yeglToolsUpdateAPILoggingState clears the
        // request only after this report returns, so it still reads 1 for each surface of the
        // vector.
        if (y3dLoad(on.surfaces) || y3dLoad(instance->requestSurfaces) == 1)
          yeglToolsDrvReportSurfaceState(flags, instance, d, s);
        // Pixels depend on the active switches alone: a one-shot surface request with these off
        // writes state records only. Each read makes the surface current for a moment and then
        // puts the previous ones back.
        if (y3dLoad(on.surfaceColor) || y3dLoad(on.surfaceDepth) || y3dLoad(on.surfaceStencil))
          yeglToolsDrvReportSurfaceData(flags, instance, d, s);
      });
}

void yeglToolsDrvReportContextState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLContext context) {
  const YEGLDriver drv = YEGLDriver::get();
  handleRecord<YEGL_CONTEXT_STATE_WORDS, EGLint>(
      flags, instance, YEGL_CONTEXT_STATE, context, display, kContextAttributes,
      [&](EGLint a, EGLint* v) { return drv.eglQueryContext(display, context, a, v); });
}

void yeglToolsDrvReportContextDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay, EGLContext context) {
  writeDelete(flags, instance, YEGL_CONTEXT_DELETE, context);
}

void yeglToolsDrvReportContextVector(uint32_t flags, _YEGLToolsState* instance) {
  currentDisplayVector<EGLContext>(
      flags, instance,
      [](const YEGLDriver& drv, EGLDisplay d, EGLContext* a, EGLint n, EGLint* got) {
        return drv.eglGetContexts(d, a, n, got);
      },
      [&](EGLDisplay d, EGLContext c) { yeglToolsDrvReportContextState(flags, instance, d, c); });
}

void yeglToolsDrvReportImageState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLImageKHR image) {
  const YEGLDriver drv = YEGLDriver::get();
  // The answers arrive as EGLAttrib, and each is cut to its low 32 bits in the record.
  handleRecord<YEGL_IMAGE_STATE_WORDS, EGLAttrib>(
      flags, instance, YEGL_IMAGE_STATE, image, display, kImageAttributes,
      [&](EGLint a, EGLAttrib* v) { return drv.eglQueryImageTSVR(display, image, a, v); });
}

void yeglToolsDrvReportImageDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay, EGLImageKHR image) {
  writeDelete(flags, instance, YEGL_IMAGE_DELETE, image);
}

void yeglToolsDrvReportImageVector(uint32_t flags, _YEGLToolsState* instance) {
  currentDisplayVector<EGLImageKHR>(
      flags, instance,
      [](const YEGLDriver& drv, EGLDisplay d, EGLImageKHR* a, EGLint n, EGLint* got) {
        return drv.eglGetImagesKHR(d, a, n, got);
      },
      [&](EGLDisplay d, EGLImageKHR i) { yeglToolsDrvReportImageState(flags, instance, d, i); });
}

// ---- the frame-rate metric ----

extern "C" void yeglToolsDrvUpdateMetrics(_YEGLToolsState* instance, uint32_t elapsedMs) {
  // Only the value 1 turns the metric on. While it is off the marks do not move, so the first rate
  // after switching it on counts all frames since the last mark.
  if (!instance || !instance->core || y3dLoad(instance->activeReports.frameRateMetric) != 1) return;
  struct Rate {
    uint32_t surface;
    float fps;
  };
  std::vector<Rate> rates;
  // Zero elapsed time counts as 1 ms, which avoids a division by zero.
  const float elapsed = elapsedMs ? static_cast<float>(elapsedMs) : 1.0f;
  {
    // Collected under the list's lock, written after it.
    std::lock_guard<std::mutex> lock(g_lock);
    for (SurfaceNode* n = g_surfaces; n; n = n->next) {
      // A surface with no new frames gets no record; a rate of 0 is not written.
      if (n->frames <= n->framesAtLastMetric) continue;
      // Widened to 64 bits because the product with 1000 would overflow 32 bits above 4,294,967
      // frames. Thirty frames in 500 ms give 30000 / 500 = 60 per second.
      const uint64_t frames = n->frames - n->framesAtLastMetric;
      n->framesAtLastMetric = n->frames;
      try {
        rates.push_back(Rate{static_cast<uint32_t>(n->surface), static_cast<float>(frames * 1000u) / elapsed});
      } catch (...) {
        // Out of memory: the rates collected so far are still written, and surfaces further down
        // the list keep their marks, so their frames are counted by a later call.
        break;
      }
    }
  }
  for (const Rate& r : rates) {
    const _YSTREAMEGLFrameRate record{sizeof(_YSTREAMEGLFrameRate), r.surface, r.fps};
    y3dToolsLogPieces(instance->core, 1, YEGL_FRAME_RATE_METRIC, y3dInstanceWord(instance), y3dPiece(record));
  }
}

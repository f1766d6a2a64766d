// What the driver keeps of a context's objects and answers about them: the names each context
// and share group generates, creates, binds into existence and deletes, the vendor's enumeration
// calls over them (glExt*TSVR), the binning configuration, and the strings and limits that calls
// made for the context from another thread are answered from.
#include <string.h>

#include <atomic>

#include <vector>

#include "gles2_vendor_state.h"

namespace ystandin {

namespace {

std::atomic<uint32_t> g_summaryBins{4};  // the bin count the binning summary gives (word 8)
std::atomic<uint32_t> g_actualBins{4};   // the bins the bin query gives

VendorState& vendor() { return *t_current->vendor; }

void note(const char* name, Context* c, uint64_t v0 = 0, uint64_t v1 = 0) {
  if (!journalOn()) return;
  journal(YSTANDIN_GL2_VENDOR, indexOf(name), name, c, v0, v1);
}

// ---- tracking ----

void addNames(NameKind kind, GLsizei n, const GLuint* names) {
  if (n <= 0 || !names) return;
  std::lock_guard<std::mutex> lock(vendorLock());
  std::set<GLuint>& set = namesOf(vendor(), kind);
  for (GLsizei i = 0; i < n; ++i)
    if (names[i]) set.insert(names[i]);
}

void addName(NameKind kind, GLuint name) { addNames(kind, 1, &name); }

void removeNames(NameKind kind, GLsizei n, const GLuint* names) {
  if (n <= 0 || !names) return;
  std::lock_guard<std::mutex> lock(vendorLock());
  VendorState& v = vendor();
  std::set<GLuint>& set = namesOf(v, kind);
  for (GLsizei i = 0; i < n; ++i) {
    set.erase(names[i]);
    forgetObject(*v.shared, kind, names[i]);
  }
}

// Shaders and programs that are in use outlive their delete call: a name goes when Mesa no
// longer knows it.
void pruneShadersAndPrograms() {
  std::vector<GLuint> shaders, programs;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    VendorState& v = vendor();
    shaders.assign(v.shared->names[kShaders].begin(), v.shared->names[kShaders].end());
    programs.assign(v.shared->names[kPrograms].begin(), v.shared->names[kPrograms].end());
  }
  std::vector<GLuint> goneShaders, goneProgams;
  for (GLuint s : shaders)
    if (!YMESA(glIsShader)(s)) goneShaders.push_back(s);
  for (GLuint p : programs)
    if (!YMESA(glIsProgram)(p)) goneProgams.push_back(p);
  removeNames(kShaders, static_cast<GLsizei>(goneShaders.size()), goneShaders.data());
  removeNames(kPrograms, static_cast<GLsizei>(goneProgams.size()), goneProgams.data());
}

// A generated name of most kinds becomes an object at its first bind (glIs* answers false
// before); a sampler is one as soon as it is generated.
#define YSTANDIN_DELETE(kind, del)                                 \
  void own_##del(GLsizei n, const GLuint* names) {                 \
    YMESA(del)(n, names);                                          \
    removeNames(kind, n, names);                                   \
  }
YSTANDIN_DELETE(kTextures, glDeleteTextures)
YSTANDIN_DELETE(kBuffers, glDeleteBuffers)
YSTANDIN_DELETE(kRenderbuffers, glDeleteRenderbuffers)
YSTANDIN_DELETE(kFramebuffers, glDeleteFramebuffers)
YSTANDIN_DELETE(kSamplers, glDeleteSamplers)
YSTANDIN_DELETE(kVertexArrays, glDeleteVertexArrays)
YSTANDIN_DELETE(kVertexArrays, glDeleteVertexArraysOES)
YSTANDIN_DELETE(kTransformFeedbacks, glDeleteTransformFeedbacks)
#undef YSTANDIN_DELETE

void own_glGenSamplers(GLsizei n, GLuint* names) {
  YMESA(glGenSamplers)(n, names);
  addNames(kSamplers, n, names);
}

void own_glBindVertexArray(GLuint array) {
  YMESA(glBindVertexArray)(array);
  if (array && YMESA(glIsVertexArray)(array)) addName(kVertexArrays, array);
}

void own_glBindVertexArrayOES(GLuint array) {
  YMESA(glBindVertexArrayOES)(array);
  if (array && YMESA(glIsVertexArrayOES)(array)) addName(kVertexArrays, array);
}

void own_glBindTransformFeedback(GLenum target, GLuint id) {
  YMESA(glBindTransformFeedback)(target, id);
  if (id && YMESA(glIsTransformFeedback)(id)) addName(kTransformFeedbacks, id);
}

// Binding a name that is not an object yet creates it (GL ES 2.0 rules for these kinds).
void own_glBindTexture(GLenum target, GLuint texture) {
  YMESA(glBindTexture)(target, texture);
  if (!texture || !YMESA(glIsTexture)(texture)) return;
  std::lock_guard<std::mutex> lock(vendorLock());
  VendorState& v = vendor();
  v.shared->names[kTextures].insert(texture);
  TextureInfo& info = v.shared->textures[texture];
  if (!info.target) info.target = target;
}

void own_glBindBuffer(GLenum target, GLuint buffer) {
  YMESA(glBindBuffer)(target, buffer);
  if (buffer && YMESA(glIsBuffer)(buffer)) addName(kBuffers, buffer);
}

void own_glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
  YMESA(glBindBufferRange)(target, index, buffer, offset, size);
  if (buffer && YMESA(glIsBuffer)(buffer)) addName(kBuffers, buffer);
}

void own_glBindBufferBase(GLenum target, GLuint index, GLuint buffer) {
  YMESA(glBindBufferBase)(target, index, buffer);
  if (buffer && YMESA(glIsBuffer)(buffer)) addName(kBuffers, buffer);
}

void own_glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
  YMESA(glBindRenderbuffer)(target, renderbuffer);
  if (renderbuffer && YMESA(glIsRenderbuffer)(renderbuffer)) addName(kRenderbuffers, renderbuffer);
}

void own_glBindFramebuffer(GLenum target, GLuint framebuffer) {
  YMESA(glBindFramebuffer)(target, framebuffer);
  if (framebuffer && YMESA(glIsFramebuffer)(framebuffer)) addName(kFramebuffers, framebuffer);
}

GLuint own_glCreateShader(GLenum type) {
  GLuint shader = YMESA(glCreateShader)(type);
  if (shader) addName(kShaders, shader);
  return shader;
}

GLuint own_glCreateProgram() {
  GLuint program = YMESA(glCreateProgram)();
  if (program) addName(kPrograms, program);
  return program;
}

void own_glDeleteShader(GLuint shader) {
  YMESA(glDeleteShader)(shader);
  pruneShadersAndPrograms();
}

void own_glDeleteProgram(GLuint program) {
  YMESA(glDeleteProgram)(program);
  pruneShadersAndPrograms();
}

void own_glDetachShader(GLuint program, GLuint shader) {
  YMESA(glDetachShader)(program, shader);
  pruneShadersAndPrograms();
}

// ---- enumerations ----

// The context a query is for: another thread's (admitted for that) or the calling thread's.
Context* queryContext() {
  Context* c = takeAnswerFor();
  return c ? c : t_current;
}

// Mesa's word on whether name is an object of kind (asked only of the calling thread's context).
bool mesaKnows(NameKind kind, GLuint name) {
  switch (kind) {
    case kTextures:
      return YMESA(glIsTexture)(name);
    case kBuffers:
      return YMESA(glIsBuffer)(name);
    case kRenderbuffers:
      return YMESA(glIsRenderbuffer)(name);
    case kShaders:
      return YMESA(glIsShader)(name);
    case kPrograms:
      return YMESA(glIsProgram)(name);
    case kSamplers:
      return YMESA(glIsSampler)(name);
    case kFramebuffers:
      return YMESA(glIsFramebuffer)(name);
    case kVertexArrays:
      return YMESA(glIsVertexArray)(name);
    case kTransformFeedbacks:
      return YMESA(glIsTransformFeedback)(name);
    default:
      return false;
  }
}

// The objects of a kind in ascending order. For the calling thread's own context Mesa confirms
// each name; for another thread's context the tracked names answer.
std::vector<GLuint> objectsOf(Context* c, NameKind kind) {
  std::vector<GLuint> all;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    const std::set<GLuint>& set = namesOf(*c->vendor, kind);
    all.assign(set.begin(), set.end());
  }
  if (c != t_current) return all;
  std::vector<GLuint> known;
  known.reserve(all.size());
  for (GLuint n : all)
    if (mesaKnows(kind, n)) known.push_back(n);
  return known;
}

// names null: count := how many there are; otherwise the first min(count, capacity) names in
// ascending order are written and count := how many were written.
void enumerate(const char* name, NameKind kind, GLuint* names, GLint capacity, GLint* count) {
  Context* c = queryContext();
  std::vector<GLuint> objects = objectsOf(c, kind);
  GLint n = 0;
  if (!names) {
    n = static_cast<GLint>(objects.size());
  } else {
    for (size_t i = 0; i < objects.size() && n < capacity; ++i) names[n++] = objects[i];
  }
  if (count) *count = n;
  note(name, c, static_cast<uint64_t>(capacity), static_cast<uint64_t>(n));
}

#define YSTANDIN_ENUMERATION(name, kind)                         \
  void own_##name(GLuint* names, GLint capacity, GLint* count) { \
    enumerate(#name, kind, names, capacity, count);              \
  }
YSTANDIN_ENUMERATION(glExtGetTexturesTSVR, kTextures)
YSTANDIN_ENUMERATION(glExtGetBuffersTSVR, kBuffers)
YSTANDIN_ENUMERATION(glExtGetRenderbuffersTSVR, kRenderbuffers)
YSTANDIN_ENUMERATION(glExtGetFramebuffersTSVR, kFramebuffers)
YSTANDIN_ENUMERATION(glExtGetShadersTSVR, kShaders)
YSTANDIN_ENUMERATION(glExtGetProgramsTSVR, kPrograms)
YSTANDIN_ENUMERATION(glExtGetSamplersTSVR, kSamplers)
#undef YSTANDIN_ENUMERATION

// ---- glExtGetTSVR ----

enum : GLuint {
  kQueryVertexArrays = 0x8BEC,
  kQueryBinningSummary = 0x8BED,
  kQueryTransformFeedbacks = 0x8BEE,
  kQueryBins = 0x88EF,
};
constexpr uint32_t kSummaryWords = 28;  // the words the driver fills of the 29-word summary
constexpr uint32_t kBinWords = 10;

// The binning configuration the driver reports: fixed values, so that records are deterministic.
// Its own word 0 is the byte count it fills (the tools library puts the record size there).
uint32_t summaryWord(uint32_t i) {
  if (i == 0) return kSummaryWords * 4;
  if (i == 8) return g_summaryBins.load(std::memory_order_relaxed);
  return 0x100u + i;
}

// Bin b: word 0 and word 9 are the tools library's (0 and 0xFFFFFFFF here), words 1 to 8 the
// bin's number and a 64 x 32 tile.
uint32_t binWord(uint32_t b, uint32_t i) {
  switch (i) {
    case 0:
      return 0;
    case 1:
      return b;
    case 2:
      return (b % 4) * 64;  // x
    case 3:
      return (b / 4) * 32;  // y
    case 4:
      return 64;  // width
    case 5:
      return 32;  // height
    case 9:
      return 0xFFFFFFFFu;
    default:
      return 0x200u + b * 16 + i;
  }
}

// Words to a byte buffer of size bytes (null: only counted); answers the bytes written, or the
// bytes there are when data is null.
template <typename F>
GLsizei fillWords(void* data, GLsizei size, uint32_t words, F word) {
  if (!data) return static_cast<GLsizei>(words * 4);
  uint32_t room = size > 0 ? static_cast<uint32_t>(size) / 4 : 0;
  uint32_t n = words < room ? words : room;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t w = word(i);
    memcpy(static_cast<uint8_t*>(data) + i * 4, &w, 4);
  }
  return static_cast<GLsizei>(n * 4);
}

void own_glExtGetTSVR(const GLuint* query, GLsizei size, void* data, GLsizei* written) {
  Context* c = queryContext();
  GLuint pname = query ? query[0] : 0;
  GLsizei bytes = 0;
  switch (pname) {
    case kQueryVertexArrays:
    case kQueryTransformFeedbacks: {
      std::vector<GLuint> names = objectsOf(c, pname == kQueryVertexArrays ? kVertexArrays : kTransformFeedbacks);
      bytes = fillWords(data, size, static_cast<uint32_t>(names.size()), [&](uint32_t i) { return names[i]; });
      break;
    }
    case kQueryBinningSummary:
      bytes = fillWords(data, size, kSummaryWords, summaryWord);
      break;
    case kQueryBins: {
      uint32_t bins = g_actualBins.load(std::memory_order_relaxed);
      // Whole bins only.
      GLsizei room = size > 0 ? size / static_cast<GLsizei>(kBinWords * 4) * static_cast<GLsizei>(kBinWords * 4) : 0;
      bytes = fillWords(data, room, bins * kBinWords, [](uint32_t i) { return binWord(i / kBinWords, i % kBinWords); });
      break;
    }
    default:
      if (c == t_current) recordError(GL_INVALID_ENUM);
      break;
  }
  if (written) *written = bytes;
  note("glExtGetTSVR", c, pname, static_cast<uint64_t>(bytes));
}

// ---- strings and limits ----

const GLenum kCachedStrings[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION, GL_EXTENSIONS};

// Limits and the few states the tools library reads at registration, with their value counts.
struct CachedValue {
  GLenum pname;
  GLenum countPname;  // the list's length is this value (0: count values)
  int count;
};
const CachedValue kCachedValues[] = {
    {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 0, 1},
    {GL_COMPRESSED_TEXTURE_FORMATS, GL_NUM_COMPRESSED_TEXTURE_FORMATS, 0},
    {GL_NUM_SHADER_BINARY_FORMATS, 0, 1},
    {GL_SHADER_BINARY_FORMATS, GL_NUM_SHADER_BINARY_FORMATS, 0},
    {GL_NUM_PROGRAM_BINARY_FORMATS, 0, 1},
    {GL_PROGRAM_BINARY_FORMATS, GL_NUM_PROGRAM_BINARY_FORMATS, 0},
    {GL_ALIASED_POINT_SIZE_RANGE, 0, 2},
    {GL_ALIASED_LINE_WIDTH_RANGE, 0, 2},
    {GL_SAMPLE_BUFFERS, 0, 1},
    {GL_SAMPLES, 0, 1},
    {GL_SHADER_COMPILER, 0, 1},
    {GL_SUBPIXEL_BITS, 0, 1},
    {GL_MAX_VERTEX_ATTRIBS, 0, 1},
    {GL_MAX_VARYING_VECTORS, 0, 1},
    {GL_MAX_VERTEX_UNIFORM_VECTORS, 0, 1},
    {GL_MAX_FRAGMENT_UNIFORM_VECTORS, 0, 1},
    {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 0, 1},
    {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 0, 1},
    {GL_MAX_TEXTURE_IMAGE_UNITS, 0, 1},
    {GL_MAX_TEXTURE_SIZE, 0, 1},
    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 0, 1},
    {GL_MAX_3D_TEXTURE_SIZE, 0, 1},
    {GL_MAX_ARRAY_TEXTURE_LAYERS, 0, 1},
    {GL_MAX_RENDERBUFFER_SIZE, 0, 1},
    {GL_MAX_VIEWPORT_DIMS, 0, 2},
    {GL_MAX_DRAW_BUFFERS, 0, 1},
    {GL_MAX_COLOR_ATTACHMENTS, 0, 1},
    {GL_MAX_SAMPLES, 0, 1},
    {GL_MAX_ELEMENTS_VERTICES, 0, 1},
    {GL_MAX_ELEMENTS_INDICES, 0, 1},
    {GL_MAX_UNIFORM_BUFFER_BINDINGS, 0, 1},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, 0, 1},
    {GL_MAJOR_VERSION, 0, 1},
    {GL_MINOR_VERSION, 0, 1},
    {GL_NUM_EXTENSIONS, 0, 1},
};

const GLubyte* own_glGetString(GLenum name) {
  Context* c = takeAnswerFor();
  if (!c) {
    if (name == GL_EXTENSIONS) return reinterpret_cast<const GLubyte*>(extensionString(t_current).c_str());
    return YMESA(glGetString)(name);
  }
  std::lock_guard<std::mutex> lock(vendorLock());
  const QueryCache& cache = c->vendor->cache;
  auto found = cache.strings.find(name);
  if (!cache.filled || found == cache.strings.end()) {
    countRefused();
    journal(YSTANDIN_GL2_REFUSED, YIDX_glGetString, "glGetString", c, reinterpret_cast<uintptr_t>(t_current));
    recordError(GL_INVALID_OPERATION);
    return nullptr;
  }
  // The cache is filled once and never changed afterwards: the text stays valid as long as the
  // context.
  return reinterpret_cast<const GLubyte*>(found->second.c_str());
}

struct Install {
  int index;
  YFn fn;
};
#define YTRACK(name) {YIDX_##name, reinterpret_cast<YFn>(static_cast<YSIG_##name>(&own_##name))}
// Built on first use: the driver installs its calls from a constructor that may run before
// this file's static initialisers.
const std::vector<Install>& trackingCalls() {
  static const std::vector<Install> calls = {
    YTRACK(glDeleteTextures),       YTRACK(glBindTexture),
    YTRACK(glDeleteBuffers),        YTRACK(glBindBuffer),
    YTRACK(glBindBufferRange),      YTRACK(glBindBufferBase),
    YTRACK(glDeleteRenderbuffers),  YTRACK(glBindRenderbuffer),
    YTRACK(glDeleteFramebuffers),   YTRACK(glBindFramebuffer),      YTRACK(glGenSamplers),
    YTRACK(glDeleteSamplers),       YTRACK(glDeleteVertexArrays),   YTRACK(glBindVertexArray),
    YTRACK(glDeleteVertexArraysOES), YTRACK(glBindVertexArrayOES),  YTRACK(glBindTransformFeedback),
    YTRACK(glDeleteTransformFeedbacks), YTRACK(glCreateShader),     YTRACK(glCreateProgram),
    YTRACK(glDeleteShader),         YTRACK(glDeleteProgram),        YTRACK(glDetachShader),
    YTRACK(glExtGetTexturesTSVR),   YTRACK(glExtGetBuffersTSVR),    YTRACK(glExtGetRenderbuffersTSVR),
    YTRACK(glExtGetFramebuffersTSVR), YTRACK(glExtGetShadersTSVR),  YTRACK(glExtGetProgramsTSVR),
    YTRACK(glExtGetSamplersTSVR),   YTRACK(glExtGetTSVR),           YTRACK(glGetString),
  };
  return calls;
}
#undef YTRACK

}  // namespace

std::mutex& vendorLock() {
  static std::mutex* m = new std::mutex;  // never destroyed: driver calls may come at exit
  return *m;
}

std::set<GLuint>& namesOf(VendorState& v, NameKind kind) {
  return kind < kSharedKinds ? v.shared->names[kind] : v.own[kind - kSharedKinds];
}

void installNameTracking() {
  for (const Install& i : trackingCalls()) g_impl[i.index] = i.fn;
}

bool answersAnyThread(int index) {
  switch (index) {
    case YIDX_glGetString:
    case YIDX_glGetIntegerv:
    case YIDX_glGetFloatv:
    case YIDX_glGetBooleanv:
    case YIDX_glExtGetTexturesTSVR:
    case YIDX_glExtGetBuffersTSVR:
    case YIDX_glExtGetRenderbuffersTSVR:
    case YIDX_glExtGetFramebuffersTSVR:
    case YIDX_glExtGetShadersTSVR:
    case YIDX_glExtGetProgramsTSVR:
    case YIDX_glExtGetSamplersTSVR:
    case YIDX_glExtGetTSVR:
    case YIDX_glExtGetTexLevelParameterivTSVR:
    case YIDX_glExtIsProgramBinaryTSVR:
    case YIDX_glExtGetProgramBinarySourceTSVR:
      return true;
    default:
      return false;
  }
}

void fillQueryCache(Context* c) {
  if (!c || c != t_current) return;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    if (c->vendor->cache.filled) return;
  }
  QueryCache cache;
  for (GLenum name : kCachedStrings) {
    const GLubyte* s = YMESA(glGetString)(name);
    if (s) cache.strings[name] = reinterpret_cast<const char*>(s);
  }
  // The extensions the driver offers, not Mesa's.
  cache.strings[GL_EXTENSIONS] = extensionString(c);
  for (const CachedValue& v : kCachedValues) {
    int count = v.count;
    if (v.countPname) {
      auto n = cache.ints.find(v.countPname);
      count = (n != cache.ints.end() && !n->second.empty() && n->second[0] > 0) ? n->second[0] : 0;
    }
    std::vector<GLint> ints(static_cast<size_t>(count), 0);
    std::vector<GLfloat> floats(static_cast<size_t>(count), 0.0f);
    if (count > 0) {
      YMESA(glGetIntegerv)(v.pname, ints.data());
      YMESA(glGetFloatv)(v.pname, floats.data());
    }
    cache.ints[v.pname] = ints;
    cache.floats[v.pname] = floats;
  }
  // The vendor's capability word, as glGetIntegerv answers it on the context's own thread.
  const char* extensions = reinterpret_cast<const char*>(YMESA(glGetString)(GL_EXTENSIONS));
  GLint caps = (extensions && strstr(extensions, "GL_EXT_texture_filter_anisotropic")) ? GL_VENDOR_CAP_ANISOTROPY_TSVR : 0;
  cache.ints[GL_VENDOR_CAPS_TSVR] = {caps};
  if (extensionCount(c) >= 0) {
    cache.ints[GL_NUM_EXTENSIONS] = {extensionCount(c)};
    cache.floats[GL_NUM_EXTENSIONS] = {static_cast<GLfloat>(extensionCount(c))};
  }
  cache.floats[GL_VENDOR_CAPS_TSVR] = {static_cast<GLfloat>(caps)};
  // Every name above is valid on GL ES 3: nothing is left in the context's error state.
  while (YMESA(glGetError)() != GL_NO_ERROR) {
  }
  cache.filled = true;
  std::lock_guard<std::mutex> lock(vendorLock());
  if (!c->vendor->cache.filled) c->vendor->cache = std::move(cache);
}

bool cachedIntegers(Context* c, GLenum pname, std::vector<GLint>* values) {
  std::lock_guard<std::mutex> lock(vendorLock());
  const QueryCache& cache = c->vendor->cache;
  auto found = cache.ints.find(pname);
  if (!cache.filled || found == cache.ints.end()) return false;
  *values = found->second;
  return true;
}

bool cachedFloats(Context* c, GLenum pname, std::vector<GLfloat>* values) {
  std::lock_guard<std::mutex> lock(vendorLock());
  const QueryCache& cache = c->vendor->cache;
  auto found = cache.floats.find(pname);
  if (!cache.filled || found == cache.floats.end()) return false;
  *values = found->second;
  return true;
}

}  // namespace ystandin

extern "C" {

YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestSetBinning(uint32_t summaryBins, uint32_t actualBins) {
  ystandin::g_summaryBins.store(summaryBins);
  ystandin::g_actualBins.store(actualBins);
}

}  // extern "C"

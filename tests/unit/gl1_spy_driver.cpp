// The spy GL ES 1 driver of the layer's unit tests.
#include "gl1_spy_driver.h"

#include <cstring>

namespace gl1test {

namespace {

// The state shared by the functions below: queries read their scripted answers from it, and state
// calls log themselves through say().
Spy g_spy;
_YGLToolsDriverTable g_table;
_YGLToolsDriverTable* g_loaded = nullptr;

// A pname without scripted values leaves out untouched but still counts as a query. All stored
// values are written, so out must have room for them.
template <typename T>
void answer(GLenum pname, T* out) {
  Spy& s = g_spy;
  ++s.queries;
  auto it = s.values.find(pname);
  if (it == s.values.end()) return;
  for (size_t k = 0; k < it->second.size(); ++k) out[k] = static_cast<T>(it->second[k]);
}

void getIntegerv(GLenum pname, GLint* v) { answer(pname, v); }
void getFloatv(GLenum pname, GLfloat* v) { answer(pname, v); }
// Scales to 16.16 fixed point, which answer() does not do: 1.5 becomes 98304. Only the first value
// is written.
void getFixedv(GLenum pname, GLfixed* v) {
  ++g_spy.queries;
  auto it = g_spy.values.find(pname);
  if (it != g_spy.values.end()) *v = static_cast<GLfixed>(it->second[0] * 65536.0f);
}
void getBooleanv(GLenum pname, GLboolean* v) { answer(pname, v); }
GLboolean isEnabled(GLenum cap) {
  ++g_spy.queries;
  // enable() and disable() use the same key(), so a cap is looked up under the key it was stored
  // with.
  return g_spy.enabled.count(g_spy.key(cap)) ? GL_TRUE : GL_FALSE;
}
// Copies every stored component; a pair that was not scripted leaves v as the caller set it.
void getLightfv(GLenum light, GLenum pname, GLfloat* v) {
  ++g_spy.queries;
  auto it = g_spy.lights.find({light, pname});
  if (it != g_spy.lights.end()) std::copy(it->second.begin(), it->second.end(), v);
}
void getTexEnviv(GLenum target, GLenum pname, GLint* v) {
  ++g_spy.queries;
  auto it = g_spy.envs.find({target, pname});
  if (it != g_spy.envs.end()) *v = static_cast<GLint>(it->second[0]);
}
// Each plane answers 1, 2, 3, 4, so a test can recognise the equation and the order of its
// components. The query is logged as well as counted.
void getClipPlanef(GLenum plane, GLfloat* eqn) {
  ++g_spy.queries;
  g_spy.say("glGetClipPlanef 0x%x", plane);
  for (int k = 0; k < 4; ++k) eqn[k] = static_cast<float>(k + 1);
}
GLenum getError() {
  // Counted apart from queries, so a test can tell error checks from state reads.
  ++g_spy.errorCalls;
  return GL_NO_ERROR;
}
void activeTexture(GLenum t) {
  // The float cast is exact here, since whole numbers up to 2^24 fit: 0x84C1 stays 0x84C1.
  g_spy.set(GL_ACTIVE_TEXTURE, {static_cast<float>(t)});
  g_spy.say("glActiveTexture 0x%x", t);
}
void clientActiveTexture(GLenum t) {
  g_spy.set(GL_CLIENT_ACTIVE_TEXTURE, {static_cast<float>(t)});
  g_spy.say("glClientActiveTexture 0x%x", t);
}
void currentPalette(GLuint m) {
  g_spy.set(GL_CURRENT_PALETTE_MATRIX_OES, {static_cast<float>(m)});
  g_spy.say("glCurrentPaletteMatrixOES %u", m);
}
void enable(GLenum cap) {
  g_spy.enabled.insert(g_spy.key(cap));
  g_spy.say("glEnable 0x%x", cap);
}
void disable(GLenum cap) {
  g_spy.enabled.erase(g_spy.key(cap));
  g_spy.say("glDisable 0x%x", cap);
}
void cullFace(GLenum m) { g_spy.say("glCullFace 0x%x", m); }
void scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
  // Negative values are logged wrapped, so an x of -1 reads 4294967295.
  g_spy.say("glScissor %u %u %u %u", unsigned(x), unsigned(y), unsigned(w), unsigned(h));
}
// The reference is logged in hundredths, 0.5 as 50, while the fixed-point variant logs its raw
// value, 32768 for 0.5.
void alphaFunc(GLenum f, GLfloat r) { g_spy.say("glAlphaFunc 0x%x %u", f, unsigned(r * 100)); }
void alphaFuncx(GLenum f, GLfixed r) { g_spy.say("glAlphaFuncx 0x%x %u", f, unsigned(r)); }
void stencilFunc(GLenum f, GLint r, GLuint m) { g_spy.say("glStencilFunc 0x%x %u 0x%x", f, unsigned(r), m); }
void depthFunc(GLenum f) { g_spy.say("glDepthFunc 0x%x", f); }
void colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { g_spy.say("glColorMask %u%u%u%u", r, g, b, a); }
void bindTexture(GLenum target, GLuint t) {
  // Any target other than GL_TEXTURE_2D is recorded as the cube map binding.
  g_spy.set(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP_OES, {static_cast<float>(t)});
  g_spy.say("glBindTexture 0x%x %u", target, t);
}
void overrideTexture(GLenum target, GLenum pname, GLint v) {
  g_spy.say("override 0x%x 0x%x 0x%x", target, pname, unsigned(v));
}
void getTextures(GLuint* names, GLint most, GLint* n) {
  *n = static_cast<GLint>(g_spy.textures.size());
  // n gets the full count even when fewer names fit: with 5 textures and most 3, three names are
  // written and n is 5. Null names ask for the count alone.
  if (names)
    for (GLint k = 0; k < most && k < *n; ++k) names[k] = g_spy.textures[static_cast<size_t>(k)];
}
void texLevel(GLuint texture, GLenum, GLint, GLenum pname, GLint* v) {
  // Other pnames leave v untouched; the texture target and level arguments play no part.
  if (pname == 0x8BDA) *v = static_cast<GLint>(g_spy.textureTargets[texture]);
}

// ---- monitors ----
void getGroups(GLint* n, GLsizei size, GLuint* groups) {
  // The total is reported whatever size is, so a caller can ask for the count first and the names
  // in a second call.
  if (n) *n = static_cast<GLint>(g_spy.groups.size());
  GLsizei k = 0;
  for (auto& g : g_spy.groups)
    if (groups && k < size) groups[k++] = g.first;
}
void getCounters(GLuint group, GLint* n, GLint* most, GLsizei size, GLuint* counters) {
  const std::vector<GLuint>& c = g_spy.groups[group];
  if (n) *n = static_cast<GLint>(c.size());
  // Every group claims room for 4 active counters, however many it lists.
  if (most) *most = 4;
  for (GLsizei k = 0; counters && k < size && k < static_cast<GLsizei>(c.size()); ++k) counters[k] = c[static_cast<size_t>(k)];
}
void counterInfo(GLuint group, GLuint counter, GLenum pname, void* data) {
  if (pname == GL_COUNTER_TYPE_AMD) *static_cast<GLuint*>(data) = g_spy.types[{group, counter}];
  if (pname == GL_COUNTER_RANGE_AMD) {
    // Each counter has the range 0 to 100, stored as two integers whatever its type.
    const GLint range[2] = {0, 100};
    memcpy(data, range, sizeof range);
  }
}
// The length argument is ignored, so the caller's buffer must hold 16 bytes.
void groupString(GLuint group, GLsizei, GLsizei*, GLchar* s) { snprintf(s, 16, "group%u", group); }
void counterString(GLuint, GLuint counter, GLsizei, GLsizei*, GLchar* s) { snprintf(s, 16, "counter%u", counter); }
// Hands out one name per call, whatever count is asked; names rise from nextMonitor.
void genMonitors(GLsizei, GLuint* m) { *m = g_spy.nextMonitor++; }
void deleteMonitors(GLsizei, GLuint* m) { g_spy.say("delete %u", *m); }
// Logs the first counter of the list only.
void selectCounters(GLuint m, GLboolean on, GLuint g, GLint, GLuint* c) { g_spy.say("select %u %u %u %u", m, on, g, *c); }
void beginMonitor(GLuint m) { g_spy.say("begin %u", m); }
void endMonitor(GLuint m) { g_spy.say("end %u", m); }
void counterData(GLuint m, GLenum pname, GLsizei size, GLuint* data, GLint* written) {
  // Results are 4-byte words, so three of them report 12 bytes.
  const GLint bytes = static_cast<GLint>(4 * g_spy.result.size());
  if (pname == GL_PERFMON_RESULT_SIZE_AMD) {
    *data = static_cast<GLuint>(bytes);
    // Returns before the log entry, so asking for the size does not show up as a read.
    return;
  }
  g_spy.say("read %u", m);
  // Copies no more than the caller's buffer takes: 8 of 12 bytes when size is 8.
  memcpy(data, g_spy.result.data(), std::min<size_t>(static_cast<size_t>(size), 4 * g_spy.result.size()));
  // A scripted count of 0 or more replaces the reported one without changing what was copied.
  if (written) *written = g_spy.written >= 0 ? g_spy.written : bytes;
}

}  // namespace

Spy& spy() { return g_spy; }

// Clears the script first, so answers must be set after this call. The driver table must already
// be loaded, because it is copied: entries not replaced here still reach the loaded driver. Call
// uninstall() before installing again, or g_loaded would end up pointing at g_table itself.
void install() {
  g_spy = Spy{};
  g_loaded = g_pYGLAPIDrvFunctionsInstance;
  g_table = *g_loaded;
  _YGLToolsDriverTable& t = g_table;
  t.glGetIntegerv = getIntegerv;
  t.glGetFloatv = getFloatv;
  t.glGetFixedv = getFixedv;
  t.glGetBooleanv = getBooleanv;
  t.glIsEnabled = isEnabled;
  t.glGetLightfv = getLightfv;
  t.glGetTexEnviv = getTexEnviv;
  t.glGetClipPlanef = getClipPlanef;
  t.glGetError = getError;
  t.glActiveTexture = activeTexture;
  t.glClientActiveTexture = clientActiveTexture;
  t.glCurrentPaletteMatrixOES = currentPalette;
  t.glEnable = enable;
  t.glDisable = disable;
  t.glCullFace = cullFace;
  t.glScissor = scissor;
  t.glAlphaFunc = alphaFunc;
  t.glAlphaFuncx = alphaFuncx;
  t.glStencilFunc = stencilFunc;
  t.glDepthFunc = depthFunc;
  t.glColorMask = colorMask;
  t.glBindTexture = bindTexture;
  t.glExtTexObjectStateOverrideiTSVR = overrideTexture;
  t.glExtGetTexturesTSVR = getTextures;
  t.glExtGetTexLevelParameterivTSVR = texLevel;
  t.glGetPerfMonitorGroupsAMD = getGroups;
  t.glGetPerfMonitorCountersAMD = getCounters;
  t.glGetPerfMonitorCounterInfoAMD = counterInfo;
  t.glGetPerfMonitorGroupStringAMD = groupString;
  t.glGetPerfMonitorCounterStringAMD = counterString;
  t.glGenPerfMonitorsAMD = genMonitors;
  t.glDeletePerfMonitorsAMD = deleteMonitors;
  t.glSelectPerfMonitorCountersAMD = selectCounters;
  t.glBeginPerfMonitorAMD = beginMonitor;
  t.glEndPerfMonitorAMD = endMonitor;
  t.glGetPerfMonitorCounterDataAMD = counterData;
  // Swapped in last, once the table is complete.
  g_pYGLAPIDrvFunctionsInstance = &g_table;
}

// Without an install this does nothing, so a second call is harmless. The log and counters in
// g_spy stay readable until the next install().
void uninstall() {
  if (g_loaded) g_pYGLAPIDrvFunctionsInstance = g_loaded;
  g_loaded = nullptr;
}

}  // namespace gl1test

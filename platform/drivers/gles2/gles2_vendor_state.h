// Inside the stand-in GL ES 2/3 driver: what a driver context keeps beside Mesa's context. The
// vendor's state and the performance monitors are touched only on the thread the context is
// current on; the object names and the query cache are also read by calls made for the context
// from other threads (the tools library's registration and enumerations), under vendorLock().
#ifndef Y3D_GLES2_VENDOR_STATE_H
#define Y3D_GLES2_VENDOR_STATE_H

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gles2_standin_internal.h"

namespace ystandin {

struct PerfMonitor {
  bool active = false;
  bool ended = false;
};

// Kinds of object names the driver tracks. The first six live in the share group of a context,
// the other three in the context itself (GL ES does not share container objects).
enum NameKind {
  kTextures,
  kBuffers,
  kRenderbuffers,
  kShaders,
  kPrograms,
  kSamplers,
  kSharedKinds,
  kFramebuffers = kSharedKinds,
  kVertexArrays,
  kTransformFeedbacks,
  kNameKinds
};

// The names of a share group: every name generated, created or bound into existence, until it
// is deleted. Ascending, so that enumerations are deterministic.
struct SharedNames {
  uint32_t contexts = 0;  // contexts of the share group holding it
  std::set<GLuint> names[kSharedKinds];
  std::map<GLuint, GLenum> textureTargets;  // target of each texture's first successful bind
};

// Values a context answers without being current on the calling thread: its strings and limits,
// read once from Mesa while the context is current on the driver's own thread.
struct QueryCache {
  bool filled = false;
  std::map<GLenum, std::string> strings;
  std::map<GLenum, std::vector<GLint>> ints;
  std::map<GLenum, std::vector<GLfloat>> floats;
};

struct VendorState {
  // Capabilities and state GL ES does not have.
  bool alphaTest = false;
  GLenum alphaFunc = GL_ALWAYS;
  GLfloat alphaRef = 0.0f;
  bool multisample = true;
  bool writeOnly = false;
  GLenum compressionHint = GL_DONT_CARE;
  int vendorCaps = -1;  // GL_VENDOR_CAPS_TSVR, read from Mesa's extensions at first use
  // Driver controls 0 to 3, one bit each.
  uint32_t driverControls = 0;
  // AMD-style performance monitors: names and states (no counter groups yet).
  std::map<GLuint, PerfMonitor> monitors;
  GLuint nextMonitor = 1;
  // Guarded by vendorLock().
  SharedNames* shared = nullptr;
  std::set<GLuint> own[kNameKinds - kSharedKinds];  // framebuffers, vertex arrays, transform feedbacks
  QueryCache cache;
};

std::mutex& vendorLock();

// The name set of a kind (vendorLock() held).
std::set<GLuint>& namesOf(VendorState& v, NameKind kind);

// The driver's own implementations of the name tracking, the enumerations, glExtGetTSVR and the
// any-thread queries (gles2_names.cpp), installed over g_impl by installOwnImplementations().
void installNameTracking();

// The answer to an any-thread integer, float or boolean query made for c on another thread:
// false when the value is not cached (the caller then refuses the call).
bool cachedIntegers(Context* c, GLenum pname, std::vector<GLint>* values);
bool cachedFloats(Context* c, GLenum pname, std::vector<GLfloat>* values);

}  // namespace ystandin

#endif

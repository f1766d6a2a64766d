// The objects state of a GL ES 2/3 instance: the program table with one record per application
// program the layer has met, the two request queues (program overrides, shader statistics) and
// the sync step that works them off, the building of an override program and the copy of the
// application program's state into it, the uniform and uniform-block maps, and the revert with its
// notification to the profiler.
//
// Queue entries are whole request tokens (header and payload) copied as they came; they need not
// be aligned, so their fields are read with memcpy, and nothing past an entry's own payload is
// ever read. Every driver call goes through the instance's driver view (ygl2ToolsDriverOf).
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "hwx.h"
#include "ygl2tools.h"
#include "ygl2tools_util.h"

struct _YGL2ToolsObjectsState {
  _YGL2ToolsState* owner;
  Y3DToolsBuffer programOverrides;  // whole 0x04020036 tokens
  Y3DToolsBuffer shaderStats;       // whole 0x04020042 tokens
  _Y3DToolsTable* programs;         // application program name -> YGL2ToolsPerProgramState
  uint32_t activeOverrides;         // records whose override is active (atomic)
};

namespace {

constexpr uint32_t kProgramBuckets = 256;
constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kOverrideReverted = 0x0402003Eu;
// Payload bytes ahead of the sources: word 0, then action, program and the two lengths of an
// override; tag and the two lengths of a statistics request.
constexpr uint32_t kOverrideFixed = 20;
constexpr uint32_t kStatsFixed = 16;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

uint32_t readWord(const uint8_t* entry, size_t offset) {
  uint32_t value;
  memcpy(&value, entry + offset, sizeof value);
  return value;
}

GLint shaderInt(const YGL2Driver& drv, GLuint shader, GLenum pname) {
  GLint value = 0;
  drv.glGetShaderiv(shader, pname, &value);
  return value;
}

GLint largest(GLint a, GLint b) { return a > b ? a : b; }

// A zeroed name area of room bytes (at least 1) with a terminator behind it.
class NameBuffer {
 public:
  explicit NameBuffer(GLint room) : room_(room > 0 ? room : 1) {
    bytes_ = static_cast<char*>(os_calloc(1, static_cast<size_t>(room_) + 1));
    if (!bytes_) room_ = 0;
  }
  ~NameBuffer() { os_free(bytes_); }
  NameBuffer(const NameBuffer&) = delete;
  NameBuffer& operator=(const NameBuffer&) = delete;
  bool ok() const { return bytes_ != nullptr; }
  char* data() { return bytes_; }
  GLint room() const { return room_; }
  // After the driver wrote into it: never a name without its terminator.
  void seal() { bytes_[room_] = 0; }

 private:
  GLint room_;
  char* bytes_;
};

// The active uniforms of a program by name, with their array sizes and types.
struct ActiveUniform {
  std::string name;
  GLint size;
  GLenum type;
};

std::vector<ActiveUniform> activeUniforms(const YGL2Driver& drv, GLuint program) {
  std::vector<ActiveUniform> all;
  const GLint count = ygl2ToolsUtilProgramInt(drv, program, GL_ACTIVE_UNIFORMS);
  NameBuffer name(ygl2ToolsUtilProgramInt(drv, program, GL_ACTIVE_UNIFORM_MAX_LENGTH));
  if (count <= 0 || !name.ok()) return all;
  all.reserve(static_cast<size_t>(count));
  for (GLint k = 0; k < count; ++k) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    name.data()[0] = 0;
    drv.glGetActiveUniform(program, static_cast<GLuint>(k), name.room(), &length, &size, &type, name.data());
    name.seal();
    all.push_back(ActiveUniform{name.data(), size, type});
  }
  return all;
}

const ActiveUniform* findUniform(const std::vector<ActiveUniform>& all, const char* name) {
  for (const ActiveUniform& u : all)
    if (u.name == name) return &u;
  return nullptr;
}

// ---- the uniform setters of the uniform type table ----
typedef void (YGL2Driver::*FloatSetter)(GLint, GLsizei, const GLfloat*) const;
typedef void (YGL2Driver::*IntSetter)(GLint, GLsizei, const GLint*) const;
typedef void (YGL2Driver::*UintSetter)(GLint, GLsizei, const GLuint*) const;
typedef void (YGL2Driver::*MatrixSetter)(GLint, GLsizei, GLboolean, const GLfloat*) const;

void callSetter(const YGL2Driver& drv, FloatSetter fn, GLint location, GLsizei count, const void* values) {
  (drv.*fn)(location, count, static_cast<const GLfloat*>(values));
}
void callSetter(const YGL2Driver& drv, IntSetter fn, GLint location, GLsizei count, const void* values) {
  (drv.*fn)(location, count, static_cast<const GLint*>(values));
}
void callSetter(const YGL2Driver& drv, UintSetter fn, GLint location, GLsizei count, const void* values) {
  (drv.*fn)(location, count, static_cast<const GLuint*>(values));
}
void callSetter(const YGL2Driver& drv, MatrixSetter fn, GLint location, GLsizei count, const void* values) {
  (drv.*fn)(location, count, GL_FALSE, static_cast<const GLfloat*>(values));
}

// Writes count elements of a uniform of the type with the one call its type takes; false for a
// type without a setter.
bool setUniform(const YGL2Driver& drv, GLenum type, GLint location, GLsizei count, const void* values) {
  switch (type) {
#define Y_GL2_UNIFORM_TYPE(t, base, rows, columns, setter)           \
  case t:                                                            \
    callSetter(drv, &YGL2Driver::setter, location, count, values);   \
    return true;
#include "ygl2tools_util_tables.def"
    default:
      return false;
  }
}

// ---- building programs ----

// Gives the shader its source and compiles it: true when it compiled.
bool compileSource(const YGL2Driver& drv, GLuint shader, const char* source, uint32_t length) {
  if (length > 0x7FFFFFFFu) return false;
  const GLchar* sources[1] = {source};
  const GLint lengths[1] = {static_cast<GLint>(length)};
  drv.glShaderSource(shader, 1, sources, lengths);
  drv.glCompileShader(shader);
  return shaderInt(drv, shader, GL_COMPILE_STATUS) != 0;
}

// Deletes a program the layer made together with the shaders attached to it.
void deleteProgramAndShaders(const YGL2Driver& drv, GLuint program) {
  if (!program) return;
  GLuint shaders[2] = {0, 0};
  GLsizei count = 0;
  drv.glGetAttachedShaders(program, 2, &count, shaders);
  drv.glDeleteProgram(program);
  for (GLsizei k = 0; k < count && k < 2; ++k)
    if (shaders[k]) drv.glDeleteShader(shaders[k]);
}

// The application program's active attributes at their locations in the override program.
void bindAttributes(const YGL2Driver& drv, GLuint application, GLuint override) {
  const GLint count = ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_ATTRIBUTES);
  if (count <= 0) return;
  NameBuffer name(largest(ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH),
                          ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_UNIFORM_MAX_LENGTH)));
  if (!name.ok()) return;
  for (GLint k = 0; k < count; ++k) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    name.data()[0] = 0;
    drv.glGetActiveAttrib(application, static_cast<GLuint>(k), name.room(), &length, &size, &type, name.data());
    name.seal();
    // Built-in inputs (gl_VertexID) have no location and cannot be bound.
    const GLint location = drv.glGetAttribLocation(application, name.data());
    if (location >= 0) drv.glBindAttribLocation(override, static_cast<GLuint>(location), name.data());
  }
}

void copyTransformFeedbackVaryings(const YGL2Driver& drv, GLuint application, GLuint override) {
  const GLint count = ygl2ToolsUtilProgramInt(drv, application, GL_TRANSFORM_FEEDBACK_VARYINGS);
  if (count <= 0) return;
  const GLint longest = ygl2ToolsUtilProgramInt(drv, application, GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH);
  const size_t room = static_cast<size_t>(longest > 0 ? longest : 1);
  std::vector<char> names(static_cast<size_t>(count) * (room + 1), 0);
  std::vector<const GLchar*> pointers(static_cast<size_t>(count), nullptr);
  for (GLint k = 0; k < count; ++k) {
    char* name = names.data() + static_cast<size_t>(k) * (room + 1);
    GLsizei length = 0, size = 0;
    GLenum type = 0;
    drv.glGetTransformFeedbackVarying(application, static_cast<GLuint>(k), static_cast<GLsizei>(room), &length, &size,
                                      &type, name);
    pointers[static_cast<size_t>(k)] = name;
  }
  const GLint mode = ygl2ToolsUtilProgramInt(drv, application, GL_TRANSFORM_FEEDBACK_BUFFER_MODE);
  drv.glTransformFeedbackVaryings(override, count, pointers.data(), static_cast<GLenum>(mode));
}

// The values of every uniform the two programs share (same name, same type), the override program
// current.
void copyUniforms(_YGL2ToolsState* instance, const YGL2Driver& drv, GLuint application, GLuint override) {
  const std::vector<ActiveUniform> mine = activeUniforms(drv, application);
  if (mine.empty()) return;
  const std::vector<ActiveUniform> theirs = activeUniforms(drv, override);
  std::vector<uint32_t> values;
  for (size_t k = 0; k < mine.size(); ++k) {
    const ActiveUniform& u = mine[k];
    const ActiveUniform* other = findUniform(theirs, u.name.c_str());
    if (!other || other->type != u.type) continue;
    const GLint to = drv.glGetUniformLocation(override, u.name.c_str());
    if (to == -1) continue;
    const uint32_t bytes = ygl2ToolsUtilGetUniformData(instance, application, static_cast<uint32_t>(k), nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
    if (!bytes) continue;  // no location in the application program, or a type without values
    values.assign((bytes + 3) / 4, 0);
    if (ygl2ToolsUtilGetUniformData(instance, application, static_cast<uint32_t>(k), values.data(), nullptr, nullptr,
                                    nullptr, nullptr) != bytes)
      continue;
    // Every element: the driver drops those past the end of a shorter array.
    if (u.size > 0) setUniform(drv, u.type, to, u.size, values.data());
  }
}

// Each application block's binding on the override program's block of the same name.
void copyBlockBindings(const YGL2Driver& drv, GLuint application, GLuint override) {
  const GLint blocks = ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_UNIFORM_BLOCKS);
  const GLint room = ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH);
  if (blocks <= 0 || room <= 0) return;
  NameBuffer name(room);
  if (!name.ok()) return;
  for (GLint k = 0; k < blocks; ++k) {
    GLsizei length = 0;
    name.data()[0] = 0;
    drv.glGetActiveUniformBlockName(application, static_cast<GLuint>(k), room, &length, name.data());
    name.data()[room - 1] = 0;
    const GLuint index = drv.glGetUniformBlockIndex(override, name.data());
    if (index == GL_INVALID_INDEX) continue;
    GLint binding = 0;
    drv.glGetActiveUniformBlockiv(application, static_cast<GLuint>(k), GL_UNIFORM_BLOCK_BINDING, &binding);
    drv.glUniformBlockBinding(override, index, static_cast<GLuint>(binding));
  }
}

// ---- records ----

YGL2ToolsPerProgramState* newRecord(uint32_t program) {
  void* memory = os_calloc(1, sizeof(YGL2ToolsPerProgramState));
  if (!memory) return nullptr;
  YGL2ToolsPerProgramState* record = new (memory) YGL2ToolsPerProgramState();
  record->program = program;
  return record;
}

void freeRecord(uint64_t, void* value, void*) {
  YGL2ToolsPerProgramState* record = static_cast<YGL2ToolsPerProgramState*>(value);
  if (!record) return;
  record->~YGL2ToolsPerProgramState();
  os_free(record);
}

struct NameSearch {
  uint32_t name;
  YGL2ToolsPerProgramState* found;
};

bool matchesName(uint64_t, void* value, void* context) {
  NameSearch* search = static_cast<NameSearch*>(context);
  if (search->found) return false;
  YGL2ToolsPerProgramState* record = static_cast<YGL2ToolsPerProgramState*>(value);
  if (record->program == search->name || record->overrideProgram == search->name) {
    search->found = record;
    return false;
  }
  return true;
}

// The one place a record's override becomes active or inactive: the count follows it.
void setActive(_YGL2ToolsObjectsState* objects, YGL2ToolsPerProgramState* record, bool on) {
  if ((record->overrideActive != 0) == on) return;
  record->overrideActive = on ? 1 : 0;
  const uint32_t count = y3dLoad(objects->activeOverrides);
  y3dStore(objects->activeOverrides, on ? count + 1 : (count ? count - 1 : 0));
}

void notifyReverted(_YGL2ToolsState* instance, uint32_t program) {
  if (!instance || !instance->core) return;
  const auto record = y3dSizedRecord(program);
  y3dToolsLogPieces(instance->core, 1, kOverrideReverted, y3dInstanceWord(instance), y3dPiece(record));
}

// One revert: the records' active overrides end; a bound override program gives way to its
// application program (read from the driver once, and only where the context is current).
struct Revert {
  _YGL2ToolsObjectsState* objects;
  _YGL2ToolsState* instance;
  bool asked = false;
  bool here = false;
  GLuint current = 0;

  void apply(YGL2ToolsPerProgramState* record) {
    if (!record || !record->overrideActive) return;
    setActive(objects, record, false);
    if (!asked) {
      asked = true;
      here = ygl2ToolsIsCurrentHere(instance);
      if (here) current = static_cast<GLuint>(ygl2ToolsDriverOf(instance).integer(GL_CURRENT_PROGRAM));
    }
    if (here && record->overrideProgram && current == record->overrideProgram) {
      ygl2ToolsUseProgram(instance, record->program);
      current = record->program;
    }
    notifyReverted(instance, record->program);
  }
};

bool revertEach(uint64_t, void* value, void* context) {
  static_cast<Revert*>(context)->apply(static_cast<YGL2ToolsPerProgramState*>(value));
  return true;
}

// ---- the queues ----

bool queueToken(Y3DToolsBuffer* queue, const void* token, uint64_t bytes, uint32_t fixed) {
  if (!queue || !token || bytes < kHeaderBytes) return false;
  const uint32_t payload = readWord(static_cast<const uint8_t*>(token), 4);
  // Whole tokens with their fixed fields only: the step walks the queue by each entry's size word.
  if (payload < fixed || bytes != kHeaderBytes + static_cast<uint64_t>(payload)) return false;
  const uint64_t before = queue->Size();
  queue->AppendChunk(token, static_cast<unsigned long>(bytes));
  return queue->Size() == before + bytes;
}

// Hands each whole entry of the queue to fn(entry, payload size), front first, and drops it. An
// entry whose fields do not fit its payload is dropped unread.
template <typename Fn>
void drain(Y3DToolsBuffer& queue, uint32_t fixed, Fn fn) {
  while (queue.Size() > kHeaderBytes) {
    const uint8_t* entry = queue.Data();
    const uint32_t payload = readWord(entry, 4);
    const uint64_t length = kHeaderBytes + static_cast<uint64_t>(payload);
    if (length > queue.Size()) break;  // not whole: never appended so
    if (payload >= fixed) fn(entry, payload);
    queue.Free(static_cast<unsigned long>(length));
  }
  queue.Reset();
}

// One program-override entry: whether an override program became active, was replaced or was
// dropped by a clear.
bool runProgramOverride(_YGL2ToolsState* instance, const uint8_t* entry, uint32_t payload) {
  _YGL2ToolsObjectsState* objects = instance->objects;
  const uint32_t action = readWord(entry, 16);
  const uint32_t program = readWord(entry, 20);
  // A set action naming what is not a program of this context (a shader, a name never made, a
  // program of another context) makes nothing: no record, and no error left in the context.
  if (action == 1 && program && !ygl2ToolsDriverOf(instance).glIsProgram(program)) {
    if (y3dToolsTableFindEntry(objects->programs, program)) ygl2ToolsObjectsRevertProgramOverride(objects, program);
    return false;
  }
  YGL2ToolsPerProgramState* record = ygl2ToolsObjectsFindProgram(objects, program);
  if (!record) {
    ygl2ToolsObjectsRevertProgramOverride(objects, program);  // program 0: every override
    return false;
  }
  Revert revert{objects, instance};
  if (action == 0) {
    const bool wasActive = record->overrideActive != 0;
    setActive(objects, record, false);
    return wasActive;
  }
  if (action != 1) return false;  // no such action: nothing changes

  const uint32_t vertexLength = readWord(entry, 24);
  const uint32_t fragmentLength = readWord(entry, 28);
  if (!vertexLength || !fragmentLength ||
      kOverrideFixed + static_cast<uint64_t>(vertexLength) + fragmentLength > payload) {
    revert.apply(record);
    return false;
  }
  const char* vertex = reinterpret_cast<const char*>(entry + kHeaderBytes + kOverrideFixed);
  const char* fragment = vertex + vertexLength;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);

  if (!record->overrideProgram) record->overrideProgram = drv.glCreateProgram();
  if (!record->overrideProgram ||
      !ygl2ToolsUtilCreateProgram(instance, record->overrideProgram, vertex, vertexLength, fragment, fragmentLength)) {
    revert.apply(record);
    return false;
  }
  if (!record->overrideActive) {
    if (!ygl2ToolsUtilCopyProgramData(instance, record->program, record->overrideProgram)) {
      revert.apply(record);
      return false;
    }
    setActive(objects, record, true);
    ygl2ToolsObjectsUpdateUniformMap(instance, record);
    return true;
  }

  // An active override is replaced by a program of its own, so that the one in use stays whole
  // until the new one has linked.
  const uint32_t replacement = ygl2ToolsUtilCreateProgram(instance, 0, vertex, vertexLength, fragment, fragmentLength);
  if (!replacement || !ygl2ToolsUtilCopyProgramData(instance, record->program, replacement)) {
    deleteProgramAndShaders(drv, replacement);
    revert.apply(record);
    return false;
  }
  const uint32_t previous = record->overrideProgram;
  const GLuint current = static_cast<GLuint>(drv.integer(GL_CURRENT_PROGRAM));
  ygl2ToolsUseProgram(instance, 0);
  deleteProgramAndShaders(drv, previous);
  record->overrideProgram = replacement;
  ygl2ToolsUseProgram(instance, current == previous ? replacement : current);
  ygl2ToolsObjectsUpdateUniformMap(instance, record);
  return true;
}

}  // namespace

extern "C" {

_YGL2ToolsObjectsState* ygl2ToolsObjectsInit(_YGL2ToolsState* instance) {
  void* memory = os_calloc(1, sizeof(_YGL2ToolsObjectsState));
  if (!memory) return nullptr;
  _YGL2ToolsObjectsState* objects = new (memory) _YGL2ToolsObjectsState();
  objects->owner = instance;
  objects->programs = y3dToolsTableCreateTable(kProgramBuckets);
  if (!objects->programs) {
    objects->~_YGL2ToolsObjectsState();
    os_free(objects);
    return nullptr;
  }
  return objects;
}

void ygl2ToolsObjectsRelease(_YGL2ToolsState*, _YGL2ToolsObjectsState* objects) {
  if (!objects) return;
  // The override programs stay with the driver: the context may be gone or current elsewhere.
  y3dToolsTableDestroyTable(objects->programs, freeRecord, nullptr);
  objects->programs = nullptr;
  objects->~_YGL2ToolsObjectsState();
  os_free(objects);
}

_Y3DToolsTable* ygl2ToolsObjectsGetPrograms(_YGL2ToolsObjectsState* objects) {
  return objects ? objects->programs : nullptr;
}

Y3DToolsBuffer* ygl2ToolsObjectsGetProgramOverrideQueue(_YGL2ToolsObjectsState* objects) {
  return objects ? &objects->programOverrides : nullptr;
}

Y3DToolsBuffer* ygl2ToolsObjectsGetShaderStatsQueue(_YGL2ToolsObjectsState* objects) {
  return objects ? &objects->shaderStats : nullptr;
}

YGL2ToolsPerProgramState* ygl2ToolsObjectsFindProgram(_YGL2ToolsObjectsState* objects, uint32_t program) {
  if (!objects || !program) return nullptr;
  if (void* found = y3dToolsTableFindEntry(objects->programs, program))
    return static_cast<YGL2ToolsPerProgramState*>(found);
  NameSearch search{program, nullptr};
  y3dToolsTableIterate(objects->programs, matchesName, &search);
  if (search.found) return search.found;
  YGL2ToolsPerProgramState* record = newRecord(program);
  if (!record) return nullptr;
  if (!y3dToolsTableInsertEntry(objects->programs, program, record)) {
    freeRecord(program, record, nullptr);
    return nullptr;
  }
  return record;
}

void ygl2ToolsObjectsRevertProgramOverride(_YGL2ToolsObjectsState* objects, uint32_t program) {
  if (!objects) return;
  Revert revert{objects, objects->owner};
  if (program == 0)
    y3dToolsTableIterate(objects->programs, revertEach, &revert);
  else
    revert.apply(ygl2ToolsObjectsFindProgram(objects, program));
}

void ygl2ToolsObjectsUpdateUniformMap(_YGL2ToolsState* instance, YGL2ToolsPerProgramState* record) {
  if (!record) return;
  record->locationMap.Reset();
  record->blockMap.Reset();
  const uint32_t application = record->program, override = record->overrideProgram;
  if (!ygl2ToolsUtilGetProgramLinkStatus(instance, application) ||
      !ygl2ToolsUtilGetProgramLinkStatus(instance, override))
    return;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  const std::vector<ActiveUniform> mine = activeUniforms(drv, application);
  const std::vector<ActiveUniform> theirs = activeUniforms(drv, override);
  for (const ActiveUniform& u : mine) {
    // A uniform the override program declares with another type cannot take the application's
    // values: it has no location there.
    const ActiveUniform* other = findUniform(theirs, u.name.c_str());
    const bool shared = other && other->type == u.type;
    const YGL2ToolsUniformPair pair{drv.glGetUniformLocation(application, u.name.c_str()),
                                    shared ? drv.glGetUniformLocation(override, u.name.c_str()) : -1, u.size,
                                    shared ? other->size : 0};
    record->locationMap.AppendChunk(&pair, sizeof pair);
  }
  const GLint blocks = ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_UNIFORM_BLOCKS);
  if (blocks <= 0) return;
  NameBuffer name(ygl2ToolsUtilProgramInt(drv, application, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH));
  if (!name.ok()) return;
  for (GLint k = 0; k < blocks; ++k) {
    GLsizei length = 0;
    name.data()[0] = 0;
    drv.glGetActiveUniformBlockName(application, static_cast<GLuint>(k), name.room(), &length, name.data());
    name.seal();
    const YGL2ToolsBlockPair pair{static_cast<uint32_t>(k), drv.glGetUniformBlockIndex(override, name.data())};
    record->blockMap.AppendChunk(&pair, sizeof pair);
  }
}

int32_t ygl2ToolsObjectsGetOverrideUniform(const YGL2ToolsPerProgramState* record, int32_t location) {
  if (!record) return -1;
  const uint8_t* pairs = record->locationMap.Data();
  const uint64_t count = record->locationMap.Size() / sizeof(YGL2ToolsUniformPair);
  bool found = false;
  YGL2ToolsUniformPair best{};
  int64_t distance = 0;
  for (uint64_t k = 0; k < count; ++k) {
    YGL2ToolsUniformPair pair;
    memcpy(&pair, pairs + k * sizeof pair, sizeof pair);
    if (pair.application > location) continue;
    const int64_t d = static_cast<int64_t>(location) - pair.application;
    if (!found || d < distance) {
      found = true;
      best = pair;
      distance = d;
      if (d == 0) break;
    }
  }
  // Element k of an array exists only while k is inside both programs' arrays.
  if (!found || best.override == -1 || distance >= best.applicationSize || distance >= best.overrideSize) return -1;
  const int64_t mapped = static_cast<int64_t>(best.override) + distance;
  return mapped > INT32_MAX ? -1 : static_cast<int32_t>(mapped);
}

uint32_t ygl2ToolsObjectsGetOverrideUniformBlock(const YGL2ToolsPerProgramState* record, uint32_t index) {
  if (!record) return kNoBlock;
  const uint8_t* pairs = record->blockMap.Data();
  const uint64_t count = record->blockMap.Size() / sizeof(YGL2ToolsBlockPair);
  for (uint64_t k = 0; k < count; ++k) {
    YGL2ToolsBlockPair pair;
    memcpy(&pair, pairs + k * sizeof pair, sizeof pair);
    if (pair.application == index) return pair.override;
  }
  return kNoBlock;
}

uint32_t ygl2ToolsUtilCreateProgram(_YGL2ToolsState* instance, uint32_t program, const char* vertexSource,
                                    uint32_t vertexLength, const char* fragmentSource, uint32_t fragmentLength) {
  if (!vertexSource || !fragmentSource) return 0;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  const bool made = program == 0;
  if (made) program = drv.glCreateProgram();
  if (!program) return 0;
  if (ygl2ToolsUtilProgramInt(drv, program, GL_ATTACHED_SHADERS) == 0) {
    for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
      const GLuint shader = drv.glCreateShader(type);
      if (shader) drv.glAttachShader(program, shader);
    }
  }
  // The two shaders by their types, whatever order the driver lists them in.
  GLuint vertex = 0, fragment = 0;
  if (ygl2ToolsUtilProgramInt(drv, program, GL_ATTACHED_SHADERS) == 2) {
    GLuint shaders[2] = {0, 0};
    GLsizei count = 0;
    drv.glGetAttachedShaders(program, 2, &count, shaders);
    for (GLsizei k = 0; k < count && k < 2; ++k) {
      const GLint type = shaderInt(drv, shaders[k], GL_SHADER_TYPE);
      if (type == GL_VERTEX_SHADER && !vertex)
        vertex = shaders[k];
      else if (type == GL_FRAGMENT_SHADER && !fragment)
        fragment = shaders[k];
    }
  }
  if (vertex && fragment && compileSource(drv, vertex, vertexSource, vertexLength) &&
      compileSource(drv, fragment, fragmentSource, fragmentLength))
    return program;
  if (made) deleteProgramAndShaders(drv, program);
  return 0;
}

uint32_t ygl2ToolsUtilCopyProgramData(_YGL2ToolsState* instance, uint32_t applicationProgram,
                                      uint32_t overrideProgram) {
  if (!overrideProgram || !ygl2ToolsUtilGetProgramLinkStatus(instance, applicationProgram)) return 0;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  bindAttributes(drv, applicationProgram, overrideProgram);
  copyTransformFeedbackVaryings(drv, applicationProgram, overrideProgram);
  drv.glLinkProgram(overrideProgram);
  if (!ygl2ToolsUtilGetProgramLinkStatus(instance, overrideProgram)) return 0;
  // Uniforms are written to the current program: the override program is made current for the
  // copy, and what was current (0 too) is current again afterwards.
  const GLuint current = static_cast<GLuint>(drv.integer(GL_CURRENT_PROGRAM));
  if (current != overrideProgram) ygl2ToolsUseProgram(instance, overrideProgram);
  copyUniforms(instance, drv, applicationProgram, overrideProgram);
  copyBlockBindings(drv, applicationProgram, overrideProgram);
  if (current != overrideProgram) ygl2ToolsUseProgram(instance, current);
  return 1;
}

}  // extern "C"

bool ygl2ToolsObjectsQueueProgramOverride(_YGL2ToolsObjectsState* objects, const void* token, uint64_t bytes) {
  return objects && queueToken(&objects->programOverrides, token, bytes, kOverrideFixed);
}

bool ygl2ToolsObjectsQueueShaderStats(_YGL2ToolsObjectsState* objects, const void* token, uint64_t bytes) {
  return objects && queueToken(&objects->shaderStats, token, bytes, kStatsFixed);
}

bool ygl2ToolsObjectsRunProgramOverrides(_YGL2ToolsState* instance) {
  if (!instance || !instance->objects) return false;
  bool changed = false;
  drain(instance->objects->programOverrides, kOverrideFixed, [&](const uint8_t* entry, uint32_t payload) {
    if (runProgramOverride(instance, entry, payload)) changed = true;
  });
  return changed;
}

void ygl2ToolsObjectsRunShaderStats(_YGL2ToolsState* instance) {
  if (!instance || !instance->objects) return;
  drain(instance->objects->shaderStats, kStatsFixed, [&](const uint8_t* entry, uint32_t payload) {
    const uint32_t tag = readWord(entry, 16);
    const uint32_t vertexLength = readWord(entry, 20);
    const uint32_t fragmentLength = readWord(entry, 24);
    if (kStatsFixed + static_cast<uint64_t>(vertexLength) + fragmentLength > payload) {
      // Sources that run past the request: answered as a program that could not be made.
      ygl2ToolsUtilRetShaderStats(instance, tag, nullptr, 0, nullptr, 0);
      return;
    }
    const char* vertex = reinterpret_cast<const char*>(entry + kHeaderBytes + kStatsFixed);
    ygl2ToolsUtilRetShaderStats(instance, tag, vertex, vertexLength, vertex + vertexLength, fragmentLength);
  });
}

bool ygl2ToolsObjectsAnyOverrideActive(_YGL2ToolsObjectsState* objects) {
  return objects && y3dLoad(objects->activeOverrides) != 0;
}

bool ygl2ToolsObjectsProgramBinding(_YGL2ToolsObjectsState* objects, uint32_t program, uint32_t* overrideProgram,
                                    uint32_t* applicationProgram) {
  const YGL2ToolsPerProgramState* record = ygl2ToolsObjectsFindProgram(objects, program);
  if (!record) return false;
  if (overrideProgram) *overrideProgram = record->overrideProgram;
  if (applicationProgram) *applicationProgram = record->program;
  return true;
}

// The sample program's GL ES 3.0 pass (sample_es3_features.h).
#include "sample_es3_features.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace y3dsample {

namespace {

// Exercises the GL ES 3.0 entry points on small objects and compares what GL reports back with
// what was set. Setup builds two programs, the buffers, textures and framebuffer and keeps their
// names in an Es3Features, so it must succeed before the frame function is called. Each frame then
// runs in a fixed order: captured points, instance data, uniforms, textures, a three-target draw,
// copies and a blit, a fence, and finally the state queries. Contents are derived from the frame
// number, so equal frames submit equal data. Teardown releases the names and resets the struct;
// all three functions need a current context.
const char* const kProg = "y3d_gles2_sample";

// Instanced quads: a per-vertex position, a per-instance offset and uint id, two constant integer
// attributes, a uniform block and uint uniforms of every size; three colour outputs.
const char* const kInstancedVs =
    "#version 300 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 2) in vec2 a_offset;\n"
    "layout(location = 3) in uint a_id;\n"
    "layout(location = 4) in ivec4 a_ci;\n"
    "layout(location = 5) in uvec4 a_cu;\n"
    "layout(std140) uniform Params { highp vec4 u_tint; highp vec4 u_shift; };\n"
    "uniform uvec2 u_u2;\n"
    "flat out uint v_id;\n"
    "out vec3 v_uvw;\n"
    "void main() {\n"
    "  v_id = a_id + uint(a_ci.x) + a_cu.y + u_u2.x;\n"
    "  v_uvw = vec3(a_pos * 0.5 + 0.5, float(a_id) * 0.25 + 0.125);\n"
    "  gl_Position = vec4(a_pos * 0.3 + a_offset + u_shift.xy + vec2(float(u_u2.y) * 0.01), 0.0, 1.0);\n"
    "}\n";
// The Params block must match the vertex shader's declaration or the program does not link. The
// integer output adds up uniforms of each size: on frame 5, instance 2 has v_id 5, u_u1 is 4, u_u3
// is (4, 5, 6) and u_u4 is (7, 8, 9, 5), giving (17, 18, 22, 13).
const char* const kInstancedFs =
    "#version 300 es\n"
    "precision mediump float;\n"
    "precision mediump sampler3D;\n"
    "precision mediump sampler2DArray;\n"
    "uniform sampler3D u_vol;\n"
    "uniform sampler2DArray u_layers;\n"
    "layout(std140) uniform Params { highp vec4 u_tint; highp vec4 u_shift; };\n"
    "uniform uint u_u1;\n"
    "uniform uvec3 u_u3;\n"
    "uniform uvec4 u_u4;\n"
    "flat in uint v_id;\n"
    "in vec3 v_uvw;\n"
    "layout(location = 0) out vec4 o_c0;\n"
    "layout(location = 1) out vec4 o_c1;\n"
    "layout(location = 2) out uvec4 o_c2;\n"
    "void main() {\n"
    "  vec4 a = texture(u_vol, v_uvw);\n"
    "  vec4 b = texture(u_layers, vec3(v_uvw.xy, float(v_id & 1u)));\n"
    "  o_c0 = a * u_tint;\n"
    "  o_c1 = vec4(b.rgb * u_tint.rgb + vec3(float(u_u1 & 7u) / 8.0, 0.0, 0.0), 1.0);\n"
    "  o_c2 = uvec4(v_id, u_u3.x, u_u4.z, u_u1) + u_u3.yzxx + u_u4;\n"
    "}\n";

// Points captured by transform feedback, never rasterized.
const char* const kFeedbackVs =
    "#version 300 es\n"
    "uniform float u_k;\n"
    "out vec4 v_out;\n"
    "out float v_w;\n"
    "void main() {\n"
    "  float i = float(gl_VertexID);\n"
    "  v_out = vec4(i, i * u_k, 1.0, 2.0);\n"
    "  v_w = i + 0.5;\n"
    "  gl_PointSize = 1.0;\n"
    "  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";
// GL ES needs a fragment stage to link a program, even though rasterizer discard keeps this one
// from running.
const char* const kFeedbackFs =
    "#version 300 es\n"
    "precision mediump float;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(1.0); }\n";

// The order fixes the interleaved layout: four floats of v_out, then one of v_w, 20 bytes a point.
// The frame function also relies on v_w being index 1 when it queries the varying.
const GLchar* const kVaryings[2] = {"v_out", "v_w"};

// Reads one pending error, which also clears it. The error may come from any GL call since the
// previous read, so the text names a stage of the pass and not a single call.
bool check(const char* what) {
  const GLenum e = glGetError();
  if (e == GL_NO_ERROR) return true;
  fprintf(stderr, "%s: GL error 0x%04x in the GL ES 3.0 pass: %s\n", kProg, static_cast<unsigned>(e), what);
  return false;
}

GLuint shader(GLenum type, const char* src) { return compileShader(type, src); }

// Links a program; `feedback` asks for the transform-feedback varyings first.
GLuint program(const char* vsSrc, const char* fsSrc, bool feedback) {
  const GLuint vs = shader(GL_VERTEX_SHADER, vsSrc), fs = shader(GL_FRAGMENT_SHADER, fsSrc);
  if (!vs || !fs) return 0;
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  // Varyings take effect at the next link, so they have to be named before glLinkProgram.
  if (feedback) glTransformFeedbackVaryings(p, 2, kVaryings, GL_INTERLEAVED_ATTRIBS);
  glProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glLinkProgram(p);
  // A shader still attached is only marked for deletion, so it lives as long as the program and
  // needs no further bookkeeping.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    fprintf(stderr, "%s: a GL ES 3.0 pass program did not link: %s\n", kProg, log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Bytes that depend on the frame, the image and the position only.
std::vector<unsigned char> pattern(size_t n, long frame, unsigned salt) {
  std::vector<unsigned char> b(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t v = static_cast<uint32_t>(k * 29u + static_cast<uint32_t>(frame) * 7u + salt * 101u + 3u);
    b[k] = (k % 4 == 3) ? 255 : static_cast<unsigned char>(v ^ (v >> 3));
  }
  return b;
}

}  // namespace

// Fills the struct as it goes and returns false at the first failure. Names made up to that point
// stay in the struct, where es3FeaturesTeardown can find them.
bool es3FeaturesSetup(Es3Features* s) {
  s->prog = program(kInstancedVs, kInstancedFs, false);
  s->tfProg = program(kFeedbackVs, kFeedbackFs, true);
  if (!s->prog || !s->tfProg) return false;
  s->uU1 = glGetUniformLocation(s->prog, "u_u1");
  s->uU2 = glGetUniformLocation(s->prog, "u_u2");
  s->uU3 = glGetUniformLocation(s->prog, "u_u3");
  s->uU4 = glGetUniformLocation(s->prog, "u_u4");
  s->uVol = glGetUniformLocation(s->prog, "u_vol");
  s->uLayers = glGetUniformLocation(s->prog, "u_layers");
  s->uK = glGetUniformLocation(s->tfProg, "u_k");
  // glUniform1i writes to the current program, so the caller's program is saved and put back
  // around the two calls.
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(s->prog);
  // Sampler units are program state and need setting only once. Units 1 and 2 are the ones the
  // frame function binds the volume and the array to. The two samplers differ in type, so leaving
  // both at the default unit 0 would make the draws fail.
  glUniform1i(s->uVol, 1);
  glUniform1i(s->uLayers, 2);
  glUseProgram(static_cast<GLuint>(previous));

  // The quad and its instances in a vertex array object.
  static const float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // The same quad as the four-vertex strip, as two triangles that are both counter-clockwise: 0,
  // 1, 2 and 2, 1, 3.
  static const GLushort kIndices[6] = {0, 1, 2, 2, 1, 3};
  glGenVertexArrays(1, &s->vao);
  // From here until the unbind, attribute pointers, enables and the element buffer binding are
  // recorded in the vertex array object.
  glBindVertexArray(s->vao);
  glGenBuffers(1, &s->quadVbo);
  glBindBuffer(GL_ARRAY_BUFFER, s->quadVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glGenBuffers(1, &s->quadIbo);
  // This binding belongs to the vertex array object, so the indexed draw finds its indices without
  // binding the buffer again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->quadIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
  glGenBuffers(1, &s->instanceVbo);
  glBindBuffer(GL_ARRAY_BUFFER, s->instanceVbo);
  // Only storage is made here, and it must hold kEs3Instances * kEs3InstanceStride bytes. The
  // frame function fills it and sets the pointers and divisors of attributes 2 and 3.
  glBufferData(GL_ARRAY_BUFFER, 48, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(2);
  glEnableVertexAttribArray(3);
  // Unbound first so that later buffer and attribute calls cannot alter the recorded state.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  glGenBuffers(1, &s->ubo);
  glBindBuffer(GL_UNIFORM_BUFFER, s->ubo);
  glBufferData(GL_UNIFORM_BUFFER, kEs3UniformBlockBytes, nullptr, GL_DYNAMIC_DRAW);
  glGenBuffers(1, &s->tfBuffer);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, s->tfBuffer);
  glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, kEs3FeedbackBytes, nullptr, GL_DYNAMIC_COPY);
  glGenBuffers(1, &s->unpackBuffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s->unpackBuffer);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 32, nullptr, GL_STREAM_DRAW);
  // While an unpack buffer is bound, texture uploads take their pointer as an offset into it. The
  // array upload below reads client memory, so the binding must be gone by then.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glGenBuffers(1, &s->copyBuffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, s->copyBuffer);
  glBufferData(GL_COPY_WRITE_BUFFER, kEs3FeedbackBytes, nullptr, GL_DYNAMIC_COPY);

  // The sampled textures: a 4x4x4 volume (its filter is the sampler object's) and an 8x8 array
  // of two layers.
  glGenTextures(1, &s->volume);
  glBindTexture(GL_TEXTURE_3D, s->volume);
  // Level 0 is the only level this texture gets, and the limit makes it complete without mipmaps.
  // Its image is supplied by the frame function.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  glGenTextures(1, &s->layers);
  glBindTexture(GL_TEXTURE_2D_ARRAY, s->layers);
  // Two layers of 8x8 RGBA texels, 512 bytes. Layer 1 keeps this content until the first frame
  // copies rendered pixels over it.
  const std::vector<unsigned char> initial = pattern(8 * 8 * 2 * 4, 0, 9);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 8, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, initial.data());
  // The default minifying filter uses mipmaps, which would leave this single-level texture
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // The framebuffer: a colour texture, a layer of an array texture, an unsigned-integer
  // renderbuffer and a depth-stencil renderbuffer.
  glGenTextures(1, &s->colour);
  glBindTexture(GL_TEXTURE_2D, s->colour);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kEs3Size, kEs3Size);
  glGenTextures(1, &s->target);
  glBindTexture(GL_TEXTURE_2D_ARRAY, s->target);
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, kEs3Size, kEs3Size, 2);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenRenderbuffers(1, &s->uintRb);
  glBindRenderbuffer(GL_RENDERBUFFER, s->uintRb);
  // The unsigned-integer format matches the uvec4 output at location 2 and can be cleared only
  // through glClearBufferuiv.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8UI, kEs3Size, kEs3Size);
  glGenRenderbuffers(1, &s->depthRb);
  glBindRenderbuffer(GL_RENDERBUFFER, s->depthRb);
  // Zero samples gives ordinary single-sampled storage, in line with the other attachments; mixed
  // sample counts would make the framebuffer incomplete.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH24_STENCIL8, kEs3Size, kEs3Size);
  glGenFramebuffers(1, &s->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->colour, 0);
  // Attaches layer 1 of the two-layer texture; layer 0 is not drawn to.
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, s->target, 0, 1);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER, s->uintRb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s->depthRb);
  // The status is that of the bound framebuffer, so it is read before the binding returns to 0.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    fprintf(stderr, "%s: the GL ES 3.0 pass framebuffer is incomplete (0x%04x)\n", kProg,
            static_cast<unsigned>(status));
    return false;
  }

  // A program binary format, when the driver offers one.
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats > 0) {
    // GL writes the whole list of formats, so the vector takes the reported count although only
    // the first entry is kept.
    std::vector<GLint> list(static_cast<size_t>(formats));
    glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, list.data());
    s->binaryFormat = static_cast<GLenum>(list[0]);
  }
  return check("setup");
}

// Runs one frame of the pass with the objects from es3FeaturesSetup. A GL error or an unexpected
// answer ends it early with false. On success the viewport is set to width by height and `restore`
// becomes the current program.
bool es3FeaturesFrame(Es3Features* s, long frame, int width, int height, GLuint restore) {
  const GLuint f = static_cast<GLuint>(frame);

  // Per-frame objects: queries, a sampler, a transform-feedback object.
  GLuint queries[2] = {0, 0}, sampler = 0, feedback = 0;
  glGenQueries(2, queries);
  glGenSamplers(1, &sampler);
  glGenTransformFeedbacks(1, &feedback);

  // 1. Transform feedback: four points in two draws, paused and resumed between them, counted by
  //    a query; the captured bytes copied to another buffer.
  glUseProgram(s->tfProg);
  // Cycles through 0.5, 0.75, 1.0 and 1.25. On frame 5 the factor is 0.75, so point 3 is captured
  // as (3, 2.25, 1, 2) followed by 3.5.
  glUniform1f(s->uK, 0.5f + 0.25f * static_cast<float>(frame % 4));
  glTransformFeedbackVaryings(s->tfProg, 2, kVaryings, GL_INTERLEAVED_ATTRIBS);
  glEnable(GL_RASTERIZER_DISCARD);
  // The indexed buffer binding is part of the transform feedback object, so the object has to be
  // bound before the buffer is attached to it.
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, s->tfBuffer);
  glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, queries[1]);
  // The mode must agree with the draws that follow. The query opened just before surrounds the
  // whole capture and so counts both draws.
  glBeginTransformFeedback(GL_POINTS);
  glDrawArrays(GL_POINTS, 0, 2);
  glPauseTransformFeedback();
  glResumeTransformFeedback();
  // Captured data continues after the first two points. gl_VertexID starts at the draw's first
  // index, so these are points 2 and 3.
  glDrawArrays(GL_POINTS, 2, 2);
  glEndTransformFeedback();
  glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  glDisable(GL_RASTERIZER_DISCARD);
  // The capture has ended and its object is unbound before the buffer is read. The copy targets
  // exist for such transfers and leave the other buffer bindings alone.
  glBindBuffer(GL_COPY_READ_BUFFER, s->tfBuffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, s->copyBuffer);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, kEs3FeedbackBytes);
  if (!check("transform feedback")) return false;

  // 2. The instances, written through a mapped range.
  glUseProgram(s->prog);
  glBindVertexArray(s->vao);
  glBindBuffer(GL_ARRAY_BUFFER, s->instanceVbo);
  // Invalidating the range drops its old contents, so the bytes used later must all be rewritten.
  // With explicit flushing, only what glFlushMappedBufferRange covers is sure to reach the buffer.
  void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, kEs3Instances * kEs3InstanceStride,
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
  if (!mapped) {
    check("glMapBufferRange");
    fprintf(stderr, "%s: glMapBufferRange answered no memory\n", kProg);
    return false;
  }
  unsigned char instances[kEs3Instances * kEs3InstanceStride];
  for (int i = 0; i < kEs3Instances; ++i) {
    // The instances sit at x = -0.6, 0 and onward in steps of 0.6, while y steps through -0.1, 0
    // and 0.1. Frame 5, instance 2 gives (0.6, 0).
    const float offset[2] = {-0.6f + 0.6f * static_cast<float>(i), 0.1f * static_cast<float>((frame + i) % 3) - 0.1f};
    // The id shifts by one on odd frames: instance 2 has id 3 on frame 5. The vertex shader turns
    // that into a volume coordinate of 3 * 0.25 + 0.125 = 0.875, the centre of the last of four
    // slices.
    const uint32_t id = static_cast<uint32_t>(i) + f % 2;
    // Each record holds the offset in bytes 0 to 7 and the id in bytes 8 to 11, the layout the
    // attribute pointers below describe.
    memcpy(instances + i * kEs3InstanceStride, offset, 8);
    memcpy(instances + i * kEs3InstanceStride + 8, &id, 4);
  }
  memcpy(mapped, instances, sizeof instances);
  void* pointer = nullptr;
  // The map pointer can be queried only while the buffer is mapped, so it is fetched here and
  // tested with the other state at the end.
  glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
  glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, sizeof instances);
  // GL_FALSE means the buffer's contents were lost while it was mapped, so the instances could not
  // be drawn from it.
  if (!glUnmapBuffer(GL_ARRAY_BUFFER)) {
    check("glUnmapBuffer");
    fprintf(stderr, "%s: glUnmapBuffer answered GL_FALSE\n", kProg);
    return false;
  }
  // The pointer records the buffer bound to GL_ARRAY_BUFFER at this moment, which must still be
  // the instance buffer.
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kEs3InstanceStride, nullptr);
  // The integer form hands the id to the uint input unconverted; glVertexAttribPointer would
  // supply floats.
  glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, kEs3InstanceStride, reinterpret_cast<const void*>(8));
  // A divisor of 1 advances the attribute once per instance instead of once per vertex.
  glVertexAttribDivisor(2, 1);
  glVertexAttribDivisor(3, 1);
  static const GLint kConstInts[4] = {1, -2, 3, -4};
  static const GLuint kConstUints[4] = {0, 1, 2, 3};
  // Attributes 4 and 5 have no enabled array, so the draws use these constants. The vector calls
  // come last and win, leaving (1, -2, 3, -4) and (0, 1, 2, 3). With u_u2.x at 0, v_id is
  // therefore the instance id plus 2.
  glVertexAttribI4i(4, 0, 5, -6, 7);
  glVertexAttribI4iv(4, kConstInts);
  glVertexAttribI4ui(5, 9, 8, 7, f);  // the frame number, for tools that line up frames of two runs
  glVertexAttribI4uiv(5, kConstUints);

  // 3. Uniforms: the block through a uniform buffer (bound whole, then as a range), uint ones.
  const float block[8] = {1.0f, 0.9f - 0.1f * static_cast<float>(frame % 3), 0.8f, 1.0f,
                          0.05f * static_cast<float>(frame % 5), 0.0f, 0.0f, 0.0f};
  glBindBuffer(GL_UNIFORM_BUFFER, s->ubo);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, block);
  const GLuint blockIndex = glGetUniformBlockIndex(s->prog, "Params");
  // Ties the block to binding point 1, the point the buffer is bound to below and queried at
  // later.
  glUniformBlockBinding(s->prog, blockIndex, 1);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, s->ubo);
  // The explicit range is what makes the later size query return kEs3UniformBlockBytes; a binding
  // through glBindBufferBase alone reports 0.
  glBindBufferRange(GL_UNIFORM_BUFFER, 1, s->ubo, 0, kEs3UniformBlockBytes);
  glUniform1ui(s->uU1, f % 8);
  glUniform2ui(s->uU2, 1, f % 5);
  glUniform3ui(s->uU3, 2, 3, 4);
  glUniform4ui(s->uU4, 5, 6, 7, f % 16);
  // These values replace the scalar ones just set, so the draws and the read-back see them. On
  // frame 20 the last component of u_u4 goes from 4 to 20.
  const GLuint u1 = 3 + f % 4, u2[2] = {0, f % 7}, u3[3] = {4, 5, 6}, u4[4] = {7, 8, 9, f % 32};
  glUniform1uiv(s->uU1, 1, &u1);
  glUniform2uiv(s->uU2, 1, u2);
  glUniform3uiv(s->uU3, 1, u3);
  glUniform4uiv(s->uU4, 1, u4);

  // 4. Textures: the volume specified and updated, a layer of the array updated; compressed and
  //    immutable textures made and deleted again; the sampler object on unit 1.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_3D, s->volume);
  const std::vector<unsigned char> volume = pattern(4 * 4 * 4 * 4, frame, 1), corner = pattern(2 * 2 * 2 * 4, frame, 2);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, volume.data());
  // Overwrites the 2x2x2 block at texels 1 and 2 of each axis, leaving the outer texels from the
  // full upload.
  glTexSubImage3D(GL_TEXTURE_3D, 0, 1, 1, 1, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const GLint nearest = GL_NEAREST;
  glSamplerParameteriv(sampler, GL_TEXTURE_MAG_FILTER, &nearest);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
  const GLfloat maxLod = 4.0f;
  glSamplerParameterfv(sampler, GL_TEXTURE_MAX_LOD, &maxLod);
  // A bound sampler object takes precedence over the texture's own parameters, which is how the
  // volume gets nearest filtering.
  glBindSampler(1, sampler);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D_ARRAY, s->layers);
  const std::vector<unsigned char> layer = pattern(8 * 8 * 4, frame, 3);
  // Updates layer 0 only. Layer 1 still holds what the previous frame copied from its render
  // target, or the setup pattern on the first frame.
  glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 8, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, layer.data());
  // A separate unit, so that the short-lived textures do not displace the volume and the array
  // bound for the draws.
  glActiveTexture(GL_TEXTURE3);
  GLuint scratch[3] = {0, 0, 0};
  glGenTextures(3, scratch);
  glBindTexture(GL_TEXTURE_2D_ARRAY, scratch[0]);
  // The compressed blocks (two 4x4 blocks of 16 bytes) come from a pixel unpack buffer.
  const std::vector<unsigned char> blocks = pattern(32, frame, 4);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s->unpackBuffer);
  glBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, 32, blocks.data());
  // With the unpack buffer bound, the null pointer means offset 0. One 4x4 image is one 16-byte
  // block, so two layers take 32 bytes; the update below then reads the second block from offset
  // 16 into layer 1.
  glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 2, 0, 32, nullptr);
  glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 1, GL_COMPRESSED_RGBA8_ETC2_EAC, 16,
                            reinterpret_cast<const void*>(16));
  // If it stayed bound, the next frame's uploads from client memory would be taken as offsets into
  // this buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, scratch[1]);
  glTexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4);
  glBindTexture(GL_TEXTURE_3D, scratch[2]);
  glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA8, 2, 2, 2);
  glDeleteTextures(3, scratch);
  glActiveTexture(GL_TEXTURE0);
  if (!check("uniforms and textures")) return false;

  // 5. The framebuffer pass: three draw buffers cleared one by one, the instanced draws under an
  //    occlusion query.
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
  glBindRenderbuffer(GL_RENDERBUFFER, s->depthRb);
  // Specifying the storage again leaves its contents undefined, so depth and stencil have to be
  // cleared before the draws.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH24_STENCIL8, kEs3Size, kEs3Size);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, s->target, 0, 1);
  glViewport(0, 0, kEs3Size, kEs3Size);
  static const GLenum kDrawBuffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
  // Entry i must name colour attachment i in GL ES. The order matches the output locations of the
  // fragment shader.
  glDrawBuffers(3, kDrawBuffers);
  const GLfloat clear0[4] = {0.2f, 0.1f * static_cast<float>(frame % 4), 0.3f, 1.0f};
  const GLfloat clear1[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  const GLuint clear2[4] = {1, 2, 3, f % 256};
  const GLfloat depth = 1.0f;
  const GLint stencil = 0;
  // Each clear has to suit the attachment's type: float values for the two normalized targets,
  // unsigned ones for the integer target.
  glClearBufferfv(GL_COLOR, 0, clear0);
  glClearBufferfv(GL_COLOR, 1, clear1);
  glClearBufferuiv(GL_COLOR, 2, clear2);
  glClearBufferfv(GL_DEPTH, 0, &depth);
  glClearBufferiv(GL_STENCIL, 0, &stencil);
  // Clears both parts in one call to the same values the two separate clears used.
  glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
  glBeginQuery(GL_ANY_SAMPLES_PASSED, queries[0]);
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kEs3Instances);
  // Draws the first two instances again at the same places, this time through the index buffer.
  glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 2);
  glEndQuery(GL_ANY_SAMPLES_PASSED);
  // Left bound, the sampler would override the parameters of whatever texture is later used on
  // unit 1.
  glBindSampler(1, 0);
  glBindVertexArray(0);
  if (!check("the framebuffer pass")) return false;

  // 6. The array layer copied back into the sampled array, the depth and integer attachments
  //    invalidated, the layer blitted to the screen's corner.
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glActiveTexture(GL_TEXTURE2);
  // Writes the 8x8 pixels starting at (4, 4) into layer 1 of the array bound on unit 2, which the
  // next frame samples.
  glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 8, 8);
  glActiveTexture(GL_TEXTURE0);
  static const GLenum kDepthStencil[1] = {GL_DEPTH_STENCIL_ATTACHMENT};
  static const GLenum kIntegerColour[1] = {GL_COLOR_ATTACHMENT2};
  // Invalidated contents become undefined, so this covers only attachments that are not read
  // again. Attachment 1 is left out because the blit still needs it.
  glInvalidateSubFramebuffer(GL_FRAMEBUFFER, 1, kIntegerColour, 0, 0, 16, 16);
  glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, kDepthStencil);
  // Only the draw side moves to the default framebuffer; the pass framebuffer remains the source
  // of the blit.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, kEs3Size, kEs3Size, 4, 4, 4 + kEs3Size, 4 + kEs3Size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The read buffer is stored per framebuffer, so it is reset while the pass framebuffer is still
  // bound for reading.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!check("copy, invalidate and blit")) return false;

  // 7. A fence waited on by the server and, once the work is finished, by the client.
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
  // Completes the commands issued so far, the fence included. That is why the client wait must
  // answer GL_ALREADY_SIGNALED and not merely that the condition was met during the wait.
  glFinish();
  GLsizei length = 0;
  GLint syncStatus = 0;
  glGetSynciv(sync, GL_SYNC_STATUS, 1, &length, &syncStatus);
  // The timeout is in nanoseconds, so this is a limit of five seconds.
  const GLenum waited = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 5000000000ull);
  const GLboolean isSync = glIsSync(sync);
  glDeleteSync(sync);
  if (!check("the fence")) return false;
  if (syncStatus != GL_SIGNALED || waited != GL_ALREADY_SIGNALED || !isSync) {
    fprintf(stderr, "%s: the fence of the GL ES 3.0 pass is not signalled after glFinish\n", kProg);
    return false;
  }

  // 8. The queries' results and the state the pass set, asked back.
  GLint current = -1;
  GLuint available = 0, anySamples = 0, primitives = 0;
  glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  // No polling loop is needed, because glFinish has already completed the draws this query
  // surrounds.
  glGetQueryObjectuiv(queries[0], GL_QUERY_RESULT_AVAILABLE, &available);
  glGetQueryObjectuiv(queries[0], GL_QUERY_RESULT, &anySamples);
  glGetQueryObjectuiv(queries[1], GL_QUERY_RESULT, &primitives);
  // Must be asked before the deletion, after which the name is no longer a query. The sampler and
  // transform feedback checks below keep the same order.
  const GLboolean isQuery = glIsQuery(queries[0]);
  glDeleteQueries(2, queries);
  // The occlusion result is a yes or no, not a count. The primitives are the points of both
  // feedback draws, two and two.
  if (!available || anySamples != GL_TRUE || primitives != kEs3FeedbackPoints || current != 0 || !isQuery) {
    fprintf(stderr, "%s: the GL ES 3.0 pass queries answered available %u, samples %u, primitives %u\n", kProg,
            available, anySamples, primitives);
    return false;
  }
  GLint binding = 0, minFilter = 0, ints[4] = {0, 0, 0, 0}, samples = 0, offsets[2] = {0, 0}, blockSize = 0;
  GLint64 blockRange = 0, maxBlock = 0, bufferSize = 0;
  GLuint uints[4] = {0, 0, 0, 0}, uniform[4] = {0, 0, 0, 0}, indices[2] = {0, 0};
  GLfloat lod = 0.0f;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 1, &binding);
  glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 1, &blockRange);
  glGetInteger64v(GL_MAX_UNIFORM_BLOCK_SIZE, &maxBlock);
  glGetBufferParameteri64v(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &bufferSize);
  glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetSamplerParameterfv(sampler, GL_TEXTURE_MAX_LOD, &lod);
  const GLboolean isSampler = glIsSampler(sampler);
  glDeleteSamplers(1, &sampler);
  const GLboolean isFeedback = glIsTransformFeedback(feedback);
  glDeleteTransformFeedbacks(1, &feedback);
  const GLboolean isArray = glIsVertexArray(s->vao);
  glGetVertexAttribIiv(4, GL_CURRENT_VERTEX_ATTRIB, ints);
  glGetVertexAttribIuiv(5, GL_CURRENT_VERTEX_ATTRIB, uints);
  glGetUniformuiv(s->prog, s->uU4, uniform);
  const GLint fragData = glGetFragDataLocation(s->prog, "o_c1");
  GLsizei varyingLength = 0, varyingSize = 0;
  GLenum varyingType = 0;
  GLchar varying[16] = {0};
  glGetTransformFeedbackVarying(s->tfProg, 1, sizeof varying, &varyingLength, &varyingSize, &varyingType, varying);
  // u_u1 lies outside any block and must report offset -1, while u_tint opens the Params block at
  // offset 0. The block has no instance name, so its members go by their plain names.
  static const GLchar* const kUniformNames[2] = {"u_u1", "u_tint"};
  glGetUniformIndices(s->prog, 2, kUniformNames, indices);
  glGetActiveUniformsiv(s->prog, 2, indices, GL_UNIFORM_OFFSET, offsets);
  GLsizei blockNameLength = 0;
  GLchar blockName[16] = {0};
  glGetActiveUniformBlockName(s->prog, blockIndex, sizeof blockName, &blockNameLength, blockName);
  glGetActiveUniformBlockiv(s->prog, blockIndex, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
  glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &samples);
  const GLubyte* extension = glGetStringi(GL_EXTENSIONS, 0);
  if (!check("the queries of state")) return false;
  // Compares against the last value set in each case, such as -2 and 3 from the vector attribute
  // calls and f % 32 from glUniform4uiv. The limit of 16384 is the smallest maximum block size GL
  // ES 3.0 permits.
  if (binding != static_cast<GLint>(s->ubo) || blockRange != kEs3UniformBlockBytes || maxBlock < 16384 ||
      bufferSize != kEs3UniformBlockBytes || minFilter != GL_NEAREST || lod != 4.0f || !isSampler || !isFeedback ||
      !isArray || ints[1] != -2 || uints[3] != 3 || uniform[3] != f % 32 || fragData != 1 || varyingSize != 1 ||
      varyingType != GL_FLOAT || strcmp(varying, "v_w") != 0 || offsets[0] != -1 || offsets[1] != 0 ||
      blockSize != kEs3UniformBlockBytes || strcmp(blockName, "Params") != 0 || !extension || !pointer) {
    fprintf(stderr, "%s: the GL ES 3.0 pass read back other state than it set\n", kProg);
    return false;
  }

  // 9. The feedback program through its binary, when the driver has a format for it.
  if (s->binaryFormat != 0) {
    GLint size = 0;
    glGetProgramiv(s->tfProg, GL_PROGRAM_BINARY_LENGTH, &size);
    // At least one byte is allocated, so data() is a usable pointer even when the reported length
    // is 0.
    std::vector<unsigned char> binary(static_cast<size_t>(size > 0 ? size : 1));
    GLsizei written = 0;
    GLenum format = 0;
    glGetProgramBinary(s->tfProg, size, &written, &format, binary.data());
    const GLuint copy = glCreateProgram();
    // Uses the format glGetProgramBinary reported for these bytes, which need not be the one
    // stored by setup.
    glProgramBinary(copy, format, binary.data(), written);
    GLint linked = 0;
    glGetProgramiv(copy, GL_LINK_STATUS, &linked);
    glDeleteProgram(copy);
    glProgramParameteri(s->tfProg, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    if (!check("the program binary")) return false;
  }

  glViewport(0, 0, width, height);
  glUseProgram(restore);
  return check("the end of the pass");
}

// Also works on a struct that setup filled only in part, since GL ignores zero names in the delete
// calls. The final reset zeroes the names, so a second call deletes nothing.
void es3FeaturesTeardown(Es3Features* s) {
  if (s->fbo) glDeleteFramebuffers(1, &s->fbo);
  const GLuint renderbuffers[2] = {s->uintRb, s->depthRb};
  glDeleteRenderbuffers(2, renderbuffers);
  const GLuint textures[4] = {s->volume, s->layers, s->target, s->colour};
  glDeleteTextures(4, textures);
  const GLuint buffers[7] = {s->quadVbo, s->quadIbo, s->instanceVbo, s->ubo, s->tfBuffer, s->copyBuffer,
                             s->unpackBuffer};
  glDeleteBuffers(7, buffers);
  if (s->vao) glDeleteVertexArrays(1, &s->vao);
  if (s->prog) glDeleteProgram(s->prog);
  if (s->tfProg) glDeleteProgram(s->tfProg);
  *s = Es3Features{};
}

}  // namespace y3dsample

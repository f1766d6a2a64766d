// The sample program's GL ES 3.0 pass (--es3-features, with --gles 3): each frame it draws
// instanced quads from a vertex array object with integer and per-instance attributes, a uniform
// block and uint uniforms into a framebuffer of three colour attachments (one a layer of an array
// texture, one unsigned-integer) and a depth-stencil renderbuffer, sampling a 3D and an array
// texture through a sampler object; it captures points with transform feedback, copies buffers,
// writes a mapped range, waits on a fence, reads an occlusion query, asks for indexed and 64-bit
// state, uploads compressed blocks from a pixel unpack buffer, round-trips a program binary
// when the driver offers a format (as the last calls of the pass), and blits a corner of the
// result to the screen. Every value depends on the frame number only.
#ifndef Y3D_GLES2_SAMPLE_ES3_FEATURES_H
#define Y3D_GLES2_SAMPLE_ES3_FEATURES_H

#include <GLES3/gl3.h>

namespace y3dsample {

// The objects of the pass, made once.
struct Es3Features {
  GLuint prog = 0, tfProg = 0;
  GLint uU1 = -1, uU2 = -1, uU3 = -1, uU4 = -1, uVol = -1, uLayers = -1, uK = -1;
  GLuint vao = 0, quadVbo = 0, quadIbo = 0, instanceVbo = 0;
  GLuint ubo = 0, tfBuffer = 0, copyBuffer = 0, unpackBuffer = 0;
  GLuint volume = 0, layers = 0, target = 0, colour = 0;
  GLuint uintRb = 0, depthRb = 0, fbo = 0;
  GLenum binaryFormat = 0;  // 0: the driver offers no program binary format
};

// The pass's size in pixels (its framebuffer is kEs3Size square), the sizes of its buffers.
constexpr int kEs3Size = 32;
constexpr int kEs3Instances = 3;
constexpr int kEs3InstanceStride = 12;  // vec2 offset, uint id
constexpr int kEs3UniformBlockBytes = 32;
constexpr int kEs3FeedbackPoints = 4;
constexpr int kEs3FeedbackBytes = kEs3FeedbackPoints * 5 * 4;  // vec4 + float, interleaved

// Compiles a shader of the sample; 0 (with a message) when it does not compile.
GLuint compileShader(GLenum type, const char* src);

// Makes the objects; false (with a message) on a GL error or a shader that does not build.
bool es3FeaturesSetup(Es3Features* s);
// Runs the pass of one frame, then leaves the state the frame's other passes expect: the default
// framebuffer bound with the given viewport, program `restore` in use, no vertex array object.
bool es3FeaturesFrame(Es3Features* s, long frame, int width, int height, GLuint restore);
void es3FeaturesTeardown(Es3Features* s);

}  // namespace y3dsample

#endif

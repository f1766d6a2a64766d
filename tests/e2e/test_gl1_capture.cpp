// End to end, the GL ES 1 layer: our GL ES 1 sample program runs through the launcher on the
// stand-in drivers with the tools library, and a client attaches. The GL ES 1 instance registers
// at the first boundary after the attach (versions, the init report with the context's strings and
// extension text, the accepted requests, the counter descriptions); a whole-context request gives
// the 80 state records in a run at a frame start, the object requests every texture's state and contents and every
// buffer and framebuffer, a counter
// request one record per frame from the ring's fifth step on. The program meanwhile sees no GL
// error and draws its last frame as on Mesa alone. The same through y3dcapture, checked field by
// field against the sample's own strings and the state, objects and draws its scene is known for.
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl1.h"

namespace {

using namespace y3de2e;

const std::string kSample = Y3D_GLES1_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

std::string text(const ycapture::Token& t, size_t offset, size_t most) {
  if (offset >= t.payload.size()) return {};
  const char* s = reinterpret_cast<const char*>(t.payload.data() + offset);
  return std::string(s, strnlen(s, std::min(most, t.payload.size() - offset)));
}

// Connects to the program's port, attaches and reads until its GL ES 1 instance registers (the
// init report is the last token read); false when that does not happen in time.
bool attachToGl1(ycapture::Client& client, std::vector<ycapture::Token>* tokens) {
  return client.connect(ycapture::kDefaultPort, 30000) && client.sendToken(0x01020002u, nullptr, 0) &&
         readUntil(client, YGL1_REPORT_INIT, tokens, 30000);
}

TEST(Gl1Capture, RegistrationReportsAndCountersOfTheSample) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl1_capture");
  ASSERT_TRUE(dir.ok());
  // The sample on Mesa alone first: its last frame's checksum.
  const std::vector<std::string> sample = {kSample, "--pbuffer", "--frames", "1500"};
  const std::string alone = dir.file("alone.txt");
  ASSERT_EQ(run(sample, sampleEnv(), alone, 120), 0) << readFile(alone);
  const std::string reference = readFile(alone);
  ASSERT_EQ(reference.rfind("checksum 0x", 0), 0u) << reference;

  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  const std::string out = dir.file("program.txt");
  Process app(start(throughLauncher(sample), sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  std::vector<ycapture::Token> tokens;
  ASSERT_TRUE(attachToGl1(client, &tokens)) << client.error() << readFile(out);
  const ycapture::Token init = tokens.back();
  const uint32_t gl1 = init.instance;
  ASSERT_NE(gl1, 0u);
  // The registration, field by field.
  ASSERT_GE(tokens.size(), 2u);
  const ycapture::Token& versions = tokens[tokens.size() - 2];
  EXPECT_EQ(versions.id, YGL1_REPORT_VERSIONS);
  ASSERT_EQ(versions.size, 40u);
  EXPECT_EQ(std::vector<uint32_t>({versions.word(0), versions.word(1), versions.word(2), versions.word(3)}),
            std::vector<uint32_t>({0x03010001, 2, 0x03020001, 3}));
  EXPECT_EQ(init.word(0), gl1);
  EXPECT_NE(init.word(1), 0u) << "the core's instance";
  EXPECT_EQ(init.word(2), 0u);
  EXPECT_FALSE(text(init, 12, 128).empty()) << "GL_VENDOR";
  EXPECT_EQ(text(init, 140, 128).rfind("OpenGL ES-CM 1.", 0), 0u) << text(init, 140, 128);
  EXPECT_FALSE(text(init, 268, 128).empty()) << "GL_RENDERER";
  ASSERT_GT(init.size, 396u);
  EXPECT_EQ(init.size % 4, 0u);
  const std::string extensions = text(init, 396, init.size - 396);
  EXPECT_NE(extensions.find("GL_OES_"), std::string::npos) << extensions;
  tokens.clear();
  ASSERT_TRUE(readUntil(client, YGL1_REPORT_TOKEN_CAPABILITIES, &tokens, 10000));
  ASSERT_EQ(tokens.back().size, 172u);
  EXPECT_EQ(tokens.back().word(0), 0x03020002u);
  EXPECT_EQ(tokens.back().word(42), 0x0302002Eu);

  // Connect, the whole context once, every texture, buffer and framebuffer, and counter 0 (draw
  // calls) of group 0.
  for (const auto& r : std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{0x03020002, {1}},
                                                                              {0x03020007, {1}},
                                                                              {0x03020008, {1}},
                                                                              {0x03020009, {1}},
                                                                              {0x0302000A, {1}},
                                                                              {0x0302000B, {1}},
                                                                              {0x0302000E, {1}},
                                                                              {0x0302002E, {0, 0, 1}}}) {
    ASSERT_TRUE(client.sendToken(r.first, r.second.data(), static_cast<uint32_t>(4 * r.second.size()), gl1));
  }
  const uint32_t frames[2] = {0, 10};
  ASSERT_TRUE(client.sendToken(0x01020006, frames, sizeof frames, 0));
  ASSERT_TRUE(readUntil(client, 0x01020007, &tokens, 60000)) << readFile(out);

  std::map<uint32_t, int> states;
  int textureStates = 0, textureImages = 0, groups = 0, counters = 0, buffers = 0, bufferData = 0, framebuffers = 0;
  std::vector<uint32_t> draws;
  bool runEnded = false;  // with the option on, each draw brings the context again: the first run counts
  for (const auto& t : tokens) {
    if (t.instance != gl1) continue;
    const bool object = t.id == YGL1_OBJECT_TEXTURE || t.id == YGL1_OBJECT_BUFFER || t.id == YGL1_OBJECT_FRAMEBUFFER;
    const bool stateRecord = t.id >= YGL1_STATE_FIRST && t.id <= YGL1_STATE_LAST && !object;
    if (!stateRecord && !states.empty()) runEnded = true;
    if (stateRecord && !runEnded) ++states[t.id];
    if (t.id == YGL1_OBJECT_TEXTURE) ++textureStates;
    if (t.id == YGL1_DATA_TEXTURE) ++textureImages;
    if (t.id == YGL1_OBJECT_BUFFER) ++buffers;
    if (t.id == YGL1_OBJECT_FRAMEBUFFER) ++framebuffers;
    if (t.id == YGL1_DATA_BUFFER) {
      ++bufferData;
      EXPECT_EQ(t.size, 20u + t.word(4)) << "the buffer's bytes follow its description";
    }
    if (t.id == YGL1_REPORT_GROUP) ++groups;
    if (t.id == YGL1_REPORT_COUNTER) ++counters;
    if (t.id == YGL1_REPORT_COUNTER_VALUE) {
      EXPECT_EQ(t.size, 32u);
      EXPECT_EQ(t.word(3), uint32_t(YGL1_COUNTER_KIND_UINT));
      draws.push_back(t.word(5));
    }
  }
  int records = 0;
  for (const auto& s : states) records += s.second;
  EXPECT_EQ(records, 80) << "the whole context in one run";
  EXPECT_EQ(states.size(), 39u);
  EXPECT_EQ(states[YGL1_STATE_PALETTE_MATRIX], 32);
  EXPECT_GE(textureStates, 5) << "the sample's textures of five kinds";
  EXPECT_GE(textureImages, textureStates);
  EXPECT_GE(buffers, 1) << "the sample's buffer objects";
  EXPECT_EQ(bufferData, buffers);
  EXPECT_GE(framebuffers, 1) << "the sample's framebuffer pass";
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(counters, 7);
  ASSERT_GE(draws.size(), 4u) << "one record per frame from the fifth step on";
  for (uint32_t d : draws) EXPECT_EQ(d, draws.front()) << "each frame draws alike";
  EXPECT_GT(draws.front(), 0u);

  // The program ran on as it would have: no GL error, the same last frame.
  client.close();
  ASSERT_EQ(finish(app.pid, 120), 0) << readFile(out);
  app.pid = -1;
  EXPECT_EQ(readFile(out).substr(readFile(out).find("checksum")), reference);
}


// ---- y3dcapture ----

float floatWord(const ycapture::Token& t, size_t i) {
  const uint32_t w = t.word(i);
  float f;
  memcpy(&f, &w, 4);
  return f;
}

// The rest of a line of the sample's --info output ("vendor ...").
std::string infoLine(const std::string& output, const std::string& key) {
  const std::vector<std::string> lines = linesWith(output, key + " ");
  return lines.empty() ? std::string("<no " + key + " line>") : lines.front().substr(key.size() + 1);
}

// Words of a record as the sample's scene leaves them at the end of every frame (lights,
// materials, fog, matrices and stack depths, texture environments, client arrays, bindings,
// blend, depth, stencil, scissor): the record id, which of its records in the run (the index),
// the first word and the values from there; floats within a small tolerance.
struct Expected {
  uint32_t id;
  uint32_t index;
  uint32_t word;
  std::vector<double> values;
  bool floats;
};

// The sample's frustum (-1, 1, -1, 1, 1.5, 20) and model-view translation (0, 0, -5).
const double kNear = 1.5, kFar = 20.0;
const double kC = -(kFar + kNear) / (kFar - kNear), kD = -2.0 * kFar * kNear / (kFar - kNear);

std::vector<Expected> sceneState(uint32_t framebufferTexture, uint32_t cubeTexture, uint32_t vertexBuffer) {
  auto U = [](uint32_t id, uint32_t index, uint32_t word, std::vector<double> v) {
    return Expected{id, index, word, std::move(v), false};
  };
  auto F = [](uint32_t id, uint32_t index, uint32_t word, std::vector<double> v) {
    return Expected{id, index, word, std::move(v), true};
  };
  std::vector<Expected> e = {
      // Enables: colour material, depth test and lights 0 and 1 on; dithering, fog, lighting,
      // blending, the alpha, scissor and stencil tests, clip plane 0 and the texture targets off.
      U(YGL1_STATE_ENABLES, 0, 0, {0, 0, 0, 0}),
      U(YGL1_STATE_ENABLES, 0, 8, {1, 0, 1, 0, 0, 1, 1}),
      U(YGL1_STATE_ENABLES, 0, 21, {0}),
      U(YGL1_STATE_ENABLES, 0, 27, {0}),
      U(YGL1_STATE_ENABLES, 0, 33, {0, 0, 0}),
      U(YGL1_STATE_ENABLES, 0, 51, {0}),
      U(YGL1_STATE_ENABLES, 0, 67, {0}),
      // The current colour and normal, and the point size.
      F(YGL1_STATE_CURRENT, 0, 0, {1, 1, 1, 1, 0.3, 0.2, 1}),
      F(YGL1_STATE_CURRENT, 0, 71, {1}),
      // Client arrays, all off: the points' vertices, the cube's colours and normals, the buffer
      // quad's texture coordinates (in the vertex buffer, 16 bytes apart from byte 8), the sizes.
      U(YGL1_STATE_VERTEX_ARRAY, 0, 1, {0, 0, 2, GL_FLOAT, 0}),
      U(YGL1_STATE_COLOR_ARRAY, 0, 1, {0, 0, 4, GL_UNSIGNED_BYTE, 0}),
      U(YGL1_STATE_NORMAL_ARRAY, 0, 1, {0, 0, 3, GL_FLOAT, 0}),
      U(YGL1_STATE_TEXCOORD_ARRAY, 0, 0, {0, double(vertexBuffer), 0, 2, GL_FLOAT, 16, 8, 0}),
      U(YGL1_STATE_TEXCOORD_ARRAY, 1, 0, {1, 0, 0, 4, GL_FLOAT, 0, 0, 0}),
      U(YGL1_STATE_POINT_SIZE_ARRAY, 0, 1, {0, 0, 1, GL_FLOAT, 0}),
      // Matrices and stack depths.
      U(YGL1_STATE_MATRIX_MODE, 0, 0, {GL_MODELVIEW, 1, 1, 1}),
      F(YGL1_STATE_MODELVIEW, 0, 3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}),
      F(YGL1_STATE_PROJECTION, 0, 3, {1.5, 0, 0, 0, 0, 1.5, 0, 0, 0, 0, kC, -1, 0, 0, kD, 0}),
      F(YGL1_STATE_TEXTURE_MATRIX, 0, 3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
      F(YGL1_STATE_TEXTURE_MATRIX, 1, 3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
      // The light model: the ambient, one side, two lights on, smooth shading.
      F(YGL1_STATE_LIGHT_MODEL, 0, 0, {0.2, 0.2, 0.2, 1}),
      U(YGL1_STATE_LIGHT_MODEL, 0, 4, {0, 2, GL_SMOOTH}),
      // The material: the specular colour, no emission, shininess 32.
      F(0x03030013, 0, 8, {0.9, 0.9, 0.9, 1, 0, 0, 0, 1, 32}),
      // Light 0: directional, diffuse 0.8; light 1: the spot at (0, 0, 3) in the eye's space
      // (0, 0, -2), exponent 8 and cut-off 25.
      U(YGL1_STATE_LIGHT, 0, 0, {0}),
      F(YGL1_STATE_LIGHT, 0, 1, {0, 0, 0, 1, 0.8, 0.8, 0.8, 1, 1, 1, 1, 1, 0.3, 0.5, 1, 0, 0, 0, -1, 0, 0, 180, 1, 0, 0}),
      U(YGL1_STATE_LIGHT, 1, 0, {1}),
      F(YGL1_STATE_LIGHT, 1, 1, {0, 0, 0, 1, 1, 0.9, 0.3, 1, 0, 0, 0, 1, 0, 0, -2, 1, 0, 0, -1, 1, 8, 25, 1, 0, 0}),
      U(YGL1_STATE_LIGHT, 7, 0, {7}),
      F(YGL1_STATE_LIGHT, 7, 5, {0, 0, 0, 1}),
      // Linear fog from 4 to 9 in the clear colour.
      U(YGL1_STATE_FOG, 0, 0, {GL_LINEAR}),
      F(YGL1_STATE_FOG, 0, 1, {1, 4, 9, 0.05, 0.05, 0.1, 1, 0, 0}),
      U(0x03030017, 0, 0, {GL_BACK, GL_CCW}),
      U(0x03030018, 0, 0, {0, 0, 128, 128}),
      // Clip plane 0 (x + 0.1 >= 0), set under the translation along z only.
      U(YGL1_STATE_CLIP_PLANE, 0, 0, {0}),
      F(YGL1_STATE_CLIP_PLANE, 0, 1, {1, 0, 0, 0.1}),
      // The stencilled strip's scissor box, the alpha test's function and reference.
      U(0x0303001A, 0, 0, {0, 58, 128, 12}),
      U(0x0303001B, 0, 0, {GL_GREATER}),
      F(0x0303001B, 0, 1, {0.2}),
      // Blending: no blend colour, GL_FUNC_ADD, source alpha over one minus source alpha.
      F(0x0303001C, 0, 0, {0, 0, 0, 0}),
      U(0x0303001C, 0, 4, {GL_FUNC_ADD_OES, GL_FUNC_ADD_OES, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                           GL_ONE_MINUS_SRC_ALPHA}),
      U(0x0303001D, 0, 0, {GL_COPY}),
      // Depth: less or equal, the full range, cleared to 1, written.
      U(0x0303001F, 0, 0, {GL_LEQUAL}),
      F(0x0303001F, 0, 1, {0, 1, 1}),
      U(0x0303001F, 0, 4, {1}),
      // Stencil: equal to 1 through 0xFF, keep, keep, replace, cleared to 0, mask 0xFF.
      U(YGL1_STATE_STENCIL, 0, 0, {GL_EQUAL, 1, 0xFF, GL_KEEP, GL_KEEP, GL_REPLACE, 0, 0xFF}),
      U(0x03030021, 0, 0, {1, 1, 1, 1}),
      F(0x03030021, 0, 4, {0.05, 0.05, 0.1, 1}),
      U(YGL1_STATE_PIXEL_STORE, 0, 0, {4, 1}),  // the pack alignment changes only for the last frame
      U(0x03030023, 0, 0, {GL_TEXTURE0, GL_TEXTURE0}),
      // Texture environments: unit 0 has the framebuffer's texture and the cube map bound,
      // modulates and replaces point sprites' coordinates; unit 1 is as GL starts.
      U(YGL1_STATE_TEXTURE_ENV, 0, 0, {0, double(framebufferTexture), double(cubeTexture), GL_MODULATE}),
      U(YGL1_STATE_TEXTURE_ENV, 0, 24, {1}),
      U(YGL1_STATE_TEXTURE_ENV, 1, 0, {1, 0, 0, GL_MODULATE}),
      U(YGL1_STATE_TEXTURE_ENV, 1, 24, {0}),
      U(YGL1_STATE_BUFFER_BINDINGS, 0, 0, {0, 0}),
      U(0x0303002A, 0, 0, {0}),
      U(0x0303002D, 0, 0, {0}),
      U(YGL1_STATE_ERROR, 0, 0, {0}),
  };
  // The palette matrices, never set: {kind 3, index, 0} and the identity.
  for (uint32_t k = 0; k < 32; ++k) {
    e.push_back(U(YGL1_STATE_PALETTE_MATRIX, k, 0, {3, double(k), 0}));
    e.push_back(F(YGL1_STATE_PALETTE_MATRIX, k, 3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  }
  return e;
}

// The sample's uploads (setupObjects in y3d_gles1_sample.cpp): RGBA texel (x, y) of its 32 x 32
// checker, byte i of its luminance and alpha ramps, and the texel of cube face f.
std::vector<uint8_t> checkerTexel(int x, int y) {
  const bool on = ((x / 4) + (y / 4)) % 2 == 0;
  if (x >= 12 && x < 20 && y >= 12 && y < 20) return {255, 255, 255, 255};  // its white sub-image
  return {uint8_t(on ? 240 : 30), uint8_t(x * 8), uint8_t(y * 8), uint8_t(on ? 255 : 128)};
}
std::vector<uint8_t> cubeTexel(uint32_t face) {
  return {uint8_t(face & 1 ? 255 : 40), uint8_t(face & 2 ? 255 : 40), uint8_t(face & 4 ? 255 : 40), 255};
}
// The sample's quad buffer (x, y, s, t per corner) and its short indices.
const float kQuad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
const uint16_t kQuadIndices[] = {0, 1, 2, 0, 2, 3};
// What the sample draws per frame: the framebuffer pass's triangle, the cube, five textured
// quads, the cube-mapped quad, the blended quad, the stencil strip and its quad, the clipped
// triangle and the points (glDrawTexiOES is not a draw call): 13 calls of 100 vertices, 36
// primitives, and no bytes uploaded.
const uint32_t kDrawsPerFrame = 13, kVerticesPerFrame = 100, kPrimitivesPerFrame = 36;

TEST(Gl1Capture, Y3dcaptureGetsTheRegistrationTheContextTheObjectsAndTheCountersOfTheSample) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl1_y3dcapture");
  ASSERT_TRUE(dir.ok());
  const std::string out = dir.file("program.txt"), file = dir.file("capture.ystream"), log = dir.file("capture.txt");
  const std::vector<std::string> sample = {kSample, "--pbuffer", "--info", "--frames", "4000"};
  const std::string alone = dir.file("alone.txt");
  ASSERT_EQ(run(sample, sampleEnv(), alone, 120), 0) << readFile(alone);
  const std::string reference = readFile(alone).substr(readFile(alone).find("checksum"));
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  Process app(start(throughLauncher(sample), sampleEnv(), out));
  ASSERT_GT(app.pid, 0);
  std::vector<std::string> capture = {Y3D_CAPTURE_PROGRAM, "--frames", "10", "--out", file, "--timeout", "120"};
  for (const char* r : {"0x03020002:01000000", "0x03020007:01000000", "0x03020008:01000000", "0x03020009:01000000",
                        "0x0302000A:01000000", "0x0302000B:01000000", "0x0302000E:01000000"})
    capture.insert(capture.end(), {"--gl1", r});
  for (const char* c : {"000000000000000001000000", "000000000100000001000000", "000000000200000001000000",
                        "000000000300000001000000", "010000000000000001000000", "010000000100000001000000",
                        "010000000200000001000000"})
    capture.insert(capture.end(), {"--gl1", std::string("0x0302002E:") + c});
  ASSERT_EQ(run(capture, childEnv({}), log, 180), 0) << readFile(log) << readFile(out);
  ASSERT_EQ(finish(app.pid, 120), 0) << readFile(out);
  app.pid = -1;
  const std::string output = readFile(out);
  EXPECT_EQ(output.find("GL error"), std::string::npos) << output;
  // The reports left the sample's bindings and state as they were: it draws its last frame as alone.
  EXPECT_EQ(output.substr(output.find("checksum")), reference);
  std::vector<ycapture::Token> tokens;
  std::string error;
  ASSERT_TRUE(ycapture::readTokenFile(file, &tokens, &error)) << error;

  // ---- the registration, field by field ----
  size_t at = 0;
  while (at < tokens.size() && tokens[at].id != YGL1_REPORT_INIT) ++at;
  ASSERT_LT(at, tokens.size()) << "no GL ES 1 init report";
  ASSERT_GT(at, 0u);
  const ycapture::Token& versions = tokens[at - 1];
  const ycapture::Token& init = tokens[at];
  const uint32_t gl1 = init.instance;
  ASSERT_NE(gl1, 0u);
  EXPECT_EQ(versions.id, YGL1_REPORT_VERSIONS);
  EXPECT_EQ(versions.instance, gl1);
  ASSERT_EQ(versions.size, 40u);
  std::vector<uint32_t> pairs;
  for (size_t w = 0; w < 10; ++w) pairs.push_back(versions.word(w));
  EXPECT_EQ(pairs, std::vector<uint32_t>({0x03010001, 2, 0x03020001, 3, 0x03030001, 2, 0x03040001, 2, 0x03050001, 2}));
  EXPECT_EQ(init.word(0), gl1);
  EXPECT_NE(init.word(1), 0u) << "the core's instance";
  EXPECT_EQ(init.word(2), 0u);
  EXPECT_EQ(text(init, 12, 128), infoLine(output, "vendor"));
  EXPECT_EQ(text(init, 140, 128), infoLine(output, "version"));
  EXPECT_EQ(text(init, 268, 128), infoLine(output, "renderer"));
  const std::string extensions = infoLine(output, "extensions");
  EXPECT_EQ(text(init, 396, init.size - 396), extensions);
  EXPECT_EQ(init.size, 396u + ((extensions.size() + 1 + 3) & ~size_t(3))) << "the text and its NUL, padded to 4";
  ASSERT_LT(at + 1, tokens.size());
  const ycapture::Token& accepted = tokens[at + 1];
  EXPECT_EQ(accepted.id, YGL1_REPORT_TOKEN_CAPABILITIES);
  ASSERT_EQ(accepted.size, 172u);
  std::vector<uint32_t> ids, expectedIds;
  for (size_t w = 0; w < 43; ++w) ids.push_back(accepted.word(w));
  for (uint32_t n = 0x02; n <= 0x0B; ++n) expectedIds.push_back(0x03020000 | n);
  for (uint32_t n = 0x10; n <= 0x24; ++n) expectedIds.push_back(0x03020000 | n);
  expectedIds.insert(expectedIds.end(), {0x0302002F, 0x03020030});
  for (uint32_t n = 0x25; n <= 0x2E; ++n) expectedIds.push_back(0x03020000 | n);
  EXPECT_EQ(ids, expectedIds);
  // The counter descriptions: the stand-in's two groups and seven counters, with their types.
  std::vector<std::vector<std::string>> groups;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> counterTypes;
  std::set<std::string> counterNames;
  for (size_t k = at + 2; k < tokens.size() && (tokens[k].id == YGL1_REPORT_GROUP || tokens[k].id == YGL1_REPORT_COUNTER);
       ++k) {
    const ycapture::Token& t = tokens[k];
    EXPECT_EQ(t.instance, gl1);
    if (t.id == YGL1_REPORT_GROUP) {
      ASSERT_EQ(t.size, 268u);
      groups.push_back({std::to_string(t.word(0)), text(t, 4, 256), std::to_string(t.word(65))});
    } else {
      ASSERT_EQ(t.size, 276u);
      counterTypes[{t.word(1), t.word(0)}] = t.word(66);
      counterNames.insert(text(t, 8, 256));
    }
  }
  EXPECT_EQ(groups, std::vector<std::vector<std::string>>({{"0", "CP", "4"}, {"1", "RBBM", "3"}}));
  EXPECT_EQ(counterTypes, (std::map<std::pair<uint32_t, uint32_t>, uint32_t>{{{0, 0}, GL_UNSIGNED_INT},
                                                                           {{0, 1}, 0x8BC2},
                                                                           {{0, 2}, 0x8BC2},
                                                                           {{0, 3}, 0x8BC2},
                                                                           {{1, 0}, 0x8BC2},
                                                                           {{1, 1}, GL_FLOAT},
                                                                           {{1, 2}, 0x8BC3}}));
  EXPECT_EQ(counterNames.count("draw calls"), 1u);
  EXPECT_EQ(counterNames.size(), 7u);

  // ---- the objects ----
  std::map<uint32_t, ycapture::Token> textureStates;  // by name
  std::map<std::vector<uint32_t>, ycapture::Token> images;  // by {name, target, level}
  std::vector<ycapture::Token> bufferStates, bufferData, framebuffers;
  std::map<uint32_t, std::vector<ycapture::Token>> states;  // the whole context's records, in order
  size_t firstState = 0;
  bool runEnded = false;  // with the option on, each draw brings the context again: the first run counts
  std::vector<ycapture::Token> values;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const ycapture::Token& t = tokens[k];
    if (t.instance != gl1) continue;
    const bool stateRecord = t.id >= YGL1_STATE_FIRST && t.id <= YGL1_STATE_LAST && t.id != YGL1_OBJECT_TEXTURE &&
                             t.id != YGL1_OBJECT_BUFFER && t.id != YGL1_OBJECT_FRAMEBUFFER;
    if (!stateRecord && !states.empty()) runEnded = true;
    switch (t.id) {
      case YGL1_OBJECT_TEXTURE: textureStates[t.word(1)] = t; break;
      case YGL1_DATA_TEXTURE: images[{t.word(1), t.word(2), t.word(3)}] = t; break;
      case YGL1_OBJECT_BUFFER: bufferStates.push_back(t); break;
      case YGL1_DATA_BUFFER: bufferData.push_back(t); break;
      case YGL1_OBJECT_FRAMEBUFFER: framebuffers.push_back(t); break;
      case YGL1_REPORT_COUNTER_VALUE: values.push_back(t); break;
      default:
        if (stateRecord && !runEnded) {
          if (states.empty()) firstState = k;
          states[t.id].push_back(t);
        }
    }
  }
  // The six textures, told apart by their size and format.
  uint32_t rgba = 0, luminance = 0, alpha = 0, etc1 = 0, cube = 0, target = 0;
  for (const auto& s : textureStates) {
    const ycapture::Token& t = s.second;
    const uint32_t w = t.word(3), internal = t.word(6);
    if (t.word(2) == GL_TEXTURE_CUBE_MAP_OES) cube = s.first;
    else if (internal == GL_ETC1_RGB8_OES) etc1 = s.first;
    else if (internal == GL_LUMINANCE) luminance = s.first;
    else if (internal == GL_ALPHA) alpha = s.first;
    else if (w == 32) rgba = s.first;
    else if (w == 64) target = s.first;
  }
  ASSERT_EQ(textureStates.size(), 6u);
  ASSERT_TRUE(rgba && luminance && alpha && etc1 && cube && target);
  struct TextureExpect {
    uint32_t name, target, width, minFilter, magFilter, levels;
  };
  for (const TextureExpect& x : {TextureExpect{rgba, GL_TEXTURE_2D, 32, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 6},
                                 TextureExpect{luminance, GL_TEXTURE_2D, 16, GL_NEAREST, GL_LINEAR, 1},
                                 TextureExpect{alpha, GL_TEXTURE_2D, 16, GL_NEAREST, GL_LINEAR, 1},
                                 TextureExpect{etc1, GL_TEXTURE_2D, 8, GL_NEAREST, GL_LINEAR, 1},
                                 TextureExpect{cube, GL_TEXTURE_CUBE_MAP_OES, 4, GL_NEAREST, GL_NEAREST, 1},
                                 TextureExpect{target, GL_TEXTURE_2D, 64, GL_LINEAR, GL_LINEAR, 1}}) {
    const ycapture::Token& t = textureStates[x.name];
    EXPECT_EQ(std::vector<uint32_t>({t.word(2), t.word(3), t.word(4), t.word(12), t.word(13), t.word(19)}),
              std::vector<uint32_t>({x.target, x.width, x.width, x.minFilter, x.magFilter, x.levels}))
        << "texture " << x.name;
  }
  // Their contents as uploaded: the checker (but the corner each frame copies over), the ramps,
  // four equal ETC1 blocks read as RGB 565, and the cube map as six tokens of one colour each.
  auto image = [&](uint32_t name, uint32_t target, uint32_t level) -> const ycapture::Token* {
    auto it = images.find({name, target, level});
    return it == images.end() ? nullptr : &it->second;
  };
  const ycapture::Token* img = image(rgba, GL_TEXTURE_2D, 0);
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->size, 64u + 32 * 32 * 4);
  EXPECT_EQ(std::vector<uint32_t>({img->word(4), img->word(5), img->word(13), img->word(14)}),
            std::vector<uint32_t>({1, 4, 128, 4096}));
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (x >= 8 || y >= 8)
        wrong += std::vector<uint8_t>(img->payload.begin() + 64 + 4 * (y * 32 + x),
                                      img->payload.begin() + 64 + 4 * (y * 32 + x) + 4) != checkerTexel(x, y);
  EXPECT_EQ(wrong, 0) << "texels of the checker not as uploaded";
  for (uint32_t level = 1; level < 6; ++level) EXPECT_NE(image(rgba, GL_TEXTURE_2D, level), nullptr) << level;
  for (uint32_t name : {luminance, alpha}) {
    img = image(name, GL_TEXTURE_2D, 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(std::vector<uint32_t>({img->word(4), img->word(5), img->word(13), img->word(14)}),
              std::vector<uint32_t>({name == luminance ? 2u : 3u, 1, 16, 256}));
    ASSERT_EQ(img->size, 64u + 256);
    for (size_t k = 0; k < 256; ++k) ASSERT_EQ(img->payload[64 + k], k) << "ramp byte " << k;
  }
  img = image(etc1, GL_TEXTURE_2D, 0);
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->size, 64u + 128);
  EXPECT_EQ(std::vector<uint32_t>({img->word(4), img->word(6), img->word(7), img->word(8), img->word(13)}),
            std::vector<uint32_t>({0, 5, 6, 5, 16}));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(memcmp(&img->payload[64 + 2 * (y * 8 + x)], &img->payload[64 + 2 * ((y % 4) * 8 + x % 4)], 2), 0)
          << "the four blocks decode alike, texel " << x << "," << y;
  for (uint32_t face = 0; face < 6; ++face) {
    img = image(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + face, 0);
    ASSERT_NE(img, nullptr) << "face " << face;
    ASSERT_EQ(img->size, 64u + 64);
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(std::vector<uint8_t>(img->payload.begin() + 64 + 4 * k, img->payload.begin() + 68 + 4 * k),
                cubeTexel(face))
          << "face " << face;
  }
  EXPECT_NE(image(target, GL_TEXTURE_2D, 0), nullptr);
  // The two buffers, their bytes as uploaded.
  ASSERT_EQ(bufferStates.size(), 2u);
  ASSERT_EQ(bufferData.size(), 2u);
  uint32_t vertexBuffer = 0;
  for (const ycapture::Token& d : bufferData) {
    const bool vertices = d.word(4) == sizeof kQuad;
    const void* expected = vertices ? static_cast<const void*>(kQuad) : static_cast<const void*>(kQuadIndices);
    const uint32_t bytes = vertices ? sizeof kQuad : sizeof kQuadIndices;
    if (vertices) vertexBuffer = d.word(1);
    ASSERT_EQ(d.size, 20u + bytes);
    EXPECT_EQ(d.word(2), uint32_t(GL_ARRAY_BUFFER)) << "the binding point the report reads every buffer through";
    EXPECT_EQ(memcmp(d.payload.data() + 20, expected, bytes), 0) << "buffer " << d.word(1);
  }
  for (const ycapture::Token& b : bufferStates)
    EXPECT_EQ(std::vector<uint32_t>({b.word(3), b.word(4)}),
              std::vector<uint32_t>({b.word(1) == vertexBuffer ? uint32_t(sizeof kQuad) : uint32_t(sizeof kQuadIndices),
                                     GL_STATIC_DRAW}));
  // The framebuffer pass's framebuffer: the target texture at colour 0, no depth or stencil.
  ASSERT_EQ(framebuffers.size(), 1u);
  const ycapture::Token& fb = framebuffers[0];
  EXPECT_EQ(std::vector<uint32_t>({fb.word(2), fb.word(3), fb.word(4), fb.word(7), fb.word(12), fb.word(17)}),
            std::vector<uint32_t>({GL_TEXTURE, target, 0, GL_NONE_OES, GL_NONE_OES, GL_FRAMEBUFFER_COMPLETE_OES}));

  // ---- the whole context: at a frame start, every field the scene sets ----
  size_t records = 0;
  for (const auto& s : states) records += s.second.size();
  EXPECT_EQ(records, 80u);
  ASSERT_GT(firstState, 0u);
  EXPECT_EQ(tokens[firstState - 1].id, uint32_t(YGC_FRAME_START));
  for (const Expected& x : sceneState(target, cube, vertexBuffer)) {
    const auto& run = states[x.id];
    ASSERT_LT(x.index, run.size()) << std::hex << x.id;
    const ycapture::Token& t = run[x.index];
    for (size_t k = 0; k < x.values.size(); ++k) {
      if (x.floats)
        EXPECT_NEAR(floatWord(t, x.word + k), x.values[k], 1e-5)
            << std::hex << "record 0x" << x.id << std::dec << " [" << x.index << "] word " << x.word + k;
      else
        EXPECT_EQ(t.word(x.word + k), static_cast<uint32_t>(x.values[k]))
            << std::hex << "record 0x" << x.id << std::dec << " [" << x.index << "] word " << x.word + k;
    }
  }
  // Client pointers are the sample's addresses; the arrays it drew from last have one.
  EXPECT_NE(states[YGL1_STATE_VERTEX_ARRAY][0].word(6) | states[YGL1_STATE_VERTEX_ARRAY][0].word(7), 0u);

  // ---- the counters: one record per counter per frame, each of its kind ----
  ASSERT_GE(values.size(), 7u * 3) << "records of at least three frames";
  EXPECT_EQ(values.size() % 7, 0u);
  for (const ycapture::Token& v : values) {
    ASSERT_EQ(v.size, 32u);
    const uint32_t counter = v.word(0), group = v.word(1), kind = v.word(3);
    const uint64_t u64 = v.word(6) | (uint64_t(v.word(7)) << 32);
    const std::string what = std::to_string(group) + "/" + std::to_string(counter);
    if (group == 0 && counter == 0) {
      EXPECT_EQ(kind, uint32_t(YGL1_COUNTER_KIND_UINT)) << what;
      EXPECT_EQ(v.word(5), kDrawsPerFrame) << "draw calls";
    } else if (group == 0) {
      EXPECT_EQ(kind, uint32_t(YGL1_COUNTER_KIND_UINT64)) << what;
      EXPECT_EQ(u64, counter == 1 ? kVerticesPerFrame : counter == 2 ? kPrimitivesPerFrame : 0u) << what;
    } else if (counter == 0) {
      EXPECT_EQ(kind, uint32_t(YGL1_COUNTER_KIND_UINT64)) << what;
      EXPECT_GT(u64, 0u) << "elapsed time";
    } else {
      EXPECT_EQ(kind, counter == 1 ? uint32_t(YGL1_COUNTER_KIND_FLOAT) : uint32_t(YGL1_COUNTER_KIND_PERCENTAGE)) << what;
      EXPECT_GE(floatWord(v, 4), 0.0f) << what;
      if (counter == 2) {
        EXPECT_LE(floatWord(v, 4), 100.0f) << what;
      }
    }
  }
}

// ---- overrides and the sample's pixels ----

// The checksum of every frame the sample printed with --every-frame, in order.
std::vector<std::string> frameChecksums(const std::string& output) {
  std::vector<std::string> sums;
  for (const std::string& line : linesWith(output, "frame ")) {
    const size_t at = line.find(" checksum ");
    if (at != std::string::npos) sums.push_back(line.substr(at + 10));
  }
  return sums;
}

// Reads into got until n more frames have started; false when they do not come.
bool framesPass(ycapture::Client& client, int n, std::vector<ycapture::Token>* got) {
  int seen = 0;
  return readUntil(client, got, 30000, [&](const ycapture::Token& t) { return t.id == YGC_FRAME_START && ++seen == n; });
}

// The runs of frames whose checksum differs from the sample's alone, as {first, count}.
std::vector<std::pair<size_t, size_t>> differingRuns(const std::vector<std::string>& got,
                                                     const std::vector<std::string>& alone) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t f = 0; f < got.size() && f < alone.size(); ++f) {
    if (got[f] == alone[f]) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == f) ++runs.back().second;
    else runs.push_back({f, 1});
  }
  return runs;
}

// The sample through the launcher drawing until the test ends it, printing every frame's
// checksum, attached with a capture running throughout: frames are counted by their start tokens.
struct EndlessSample {
  std::string out;
  Process app;
  ycapture::Client client;
  std::vector<ycapture::Token> tokens;
  uint32_t gl1 = 0;

  // Starts it in dir; the reason in *why when it does not come up.
  bool start(TempDir& dir, std::string* why) {
    out = dir.file("program.txt");
    if (!waitForFreePort()) return *why = "another program listens on the profiler's port", false;
    app.pid = y3de2e::start(throughLauncher({kSample, "--pbuffer", "--every-frame", "--frames", "100000"}), sampleEnv(), out);
    if (app.pid <= 0 || !attachToGl1(client, &tokens)) return *why = client.error() + readFile(out), false;
    gl1 = tokens.back().instance;
    const uint32_t endless[2] = {0, 0xEFFFFFFFu};
    return client.sendToken(YGC_API_START, endless, sizeof endless) || (*why = client.error(), false);
  }
  bool request(uint32_t id, std::vector<uint32_t> words) {
    return client.sendToken(id, words.data(), static_cast<uint32_t>(4 * words.size()), gl1);
  }
  bool frames(int n) { return framesPass(client, n, &tokens); }
  // Ends the sample; its output.
  std::string finish() {
    client.close();
    app.stop();
    return readFile(out);
  }
};

TEST(Gl1Capture, AFilterOverrideChangesTheSamplesPixelsUntilItIsLiftedAndConnectAndResetLeaveThem) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl1_filter");
  ASSERT_TRUE(dir.ok());
  EndlessSample sample;
  std::string why;
  ASSERT_TRUE(sample.start(dir, &why)) << why;
  ycapture::Client& client = sample.client;
  std::vector<ycapture::Token>& tokens = sample.tokens;
  const uint32_t gl1 = sample.gl1;
  auto request = [&](uint32_t id, std::vector<uint32_t> words) { return sample.request(id, words); };
  const uint32_t endless[2] = {0, 0xEFFFFFFFu};
  const int kFrames = 20;
  ASSERT_TRUE(framesPass(client, 5, &tokens));
  // Filters forced to GL_NEAREST, then lifted.
  ASSERT_TRUE(request(YGL1_REQUEST_TEXTURE_FILTER, {1, GL_NEAREST, GL_NEAREST}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  ASSERT_TRUE(request(YGL1_REQUEST_TEXTURE_FILTER, {0, GL_NEAREST, GL_NEAREST}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  // Connect, then disconnect: the snapshot and its restore change nothing. Meanwhile every
  // object is reported, and then the whole context, which shows the bindings the reports left.
  ASSERT_TRUE(request(YGL1_REQUEST_CONNECT, {1}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  for (uint32_t option : {0x03020008u, 0x03020009u, 0x0302000Au, 0x0302000Bu, 0x0302000Eu})
    ASSERT_TRUE(request(option, {1}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  const size_t reported = tokens.size();
  ASSERT_TRUE(request(YGL1_REQUEST_CONTEXT, {1}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  ASSERT_TRUE(request(YGL1_REQUEST_CONNECT, {0}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  // Forced again, and this time the core's reset takes it out.
  ASSERT_TRUE(request(YGL1_REQUEST_TEXTURE_FILTER, {1, GL_NEAREST, GL_NEAREST}));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  ASSERT_TRUE(client.sendToken(YGC_CLIENT_RESET, nullptr, 0));
  ASSERT_TRUE(readUntil(client, YGC_CLIENT_RESET, &tokens, 30000));
  ASSERT_TRUE(client.sendToken(YGC_API_START, endless, sizeof endless));
  ASSERT_TRUE(framesPass(client, kFrames, &tokens));
  const std::string output = sample.finish();
  EXPECT_EQ(output.find("GL error"), std::string::npos) << output;
  // The bindings after the object reports are the sample's: the framebuffer pass's texture and
  // the cube map on unit 0, no buffer, framebuffer or renderbuffer.
  uint32_t target = 0, cube = 0;
  std::map<uint32_t, ycapture::Token> context;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const ycapture::Token& t = tokens[k];
    if (t.instance != gl1) continue;
    if (k < reported && t.id == YGL1_OBJECT_TEXTURE && t.word(2) == GL_TEXTURE_CUBE_MAP_OES) cube = t.word(1);
    if (k < reported && t.id == YGL1_OBJECT_TEXTURE && t.word(3) == 64) target = t.word(1);
    if (k >= reported && t.id >= YGL1_STATE_FIRST && t.id <= YGL1_STATE_LAST && !context.count(t.id)) context[t.id] = t;
  }
  ASSERT_TRUE(target && cube) << "the texture reports";
  ASSERT_GE(context.size(), 39u) << "the whole context";
  const ycapture::Token& env = context[YGL1_STATE_TEXTURE_ENV];
  EXPECT_EQ(std::vector<uint32_t>({env.word(0), env.word(1), env.word(2)}), std::vector<uint32_t>({0, target, cube}));
  const ycapture::Token& buffers = context[YGL1_STATE_BUFFER_BINDINGS];
  EXPECT_EQ(std::vector<uint32_t>({buffers.word(0), buffers.word(1), context[0x0303002A].word(0),
                                   context[0x0303002D].word(0), context[0x03030023].word(0)}),
            std::vector<uint32_t>({0, 0, 0, 0, GL_TEXTURE0}));
  const std::vector<std::string> got = frameChecksums(output);
  ASSERT_GT(got.size(), size_t(8 * kFrames));

  // The same frames on Mesa alone.
  const std::string aloneOut = dir.file("alone.txt");
  ASSERT_EQ(run({kSample, "--pbuffer", "--every-frame", "--frames", std::to_string(got.size())}, sampleEnv(), aloneOut, 120),
            0);
  const std::vector<std::string> alone = frameChecksums(readFile(aloneOut));
  ASSERT_EQ(alone.size(), got.size());
  // Exactly the two forced stretches differ, each frame of them (the sample's textured quads are
  // magnified, so nearest filtering shows), and every frame after the reset is as alone.
  const auto runs = differingRuns(got, alone);
  ASSERT_EQ(runs.size(), 2u) << "frames differing from the sample alone: " << [&] {
    std::string list;
    for (const auto& r : runs) list += " " + std::to_string(r.first) + "+" + std::to_string(r.second);
    return list;
  }();
  for (const auto& r : runs) {
    EXPECT_GE(r.second, size_t(kFrames - 1)) << "forced from the next frame on";
    EXPECT_LE(r.second, size_t(kFrames + 2)) << "lifted at the next frame";
  }
  // Between them the filter was lifted, connect and disconnect ran and every object and the
  // whole context were reported: as alone.
  EXPECT_GE(runs[1].first - (runs[0].first + runs[0].second), size_t(5 * kFrames - 2));
  EXPECT_GE(got.size() - (runs[1].first + runs[1].second), size_t(kFrames - 2)) << "the reset lifts it";
}

// The sample's pixels under the profiler's forced state: with the sample connected, each forced
// state in turn for some frames, then lifted. Every frame is what the sample draws on Mesa alone,
// or what it draws holding that state itself (--set, the scene's own calls for it overruled), at
// the same frame: the sample's own calls for the state were held back meanwhile. Each forced
// stretch shows, and after it is lifted, and after a disconnect with the last one still forced,
// the frames are the sample's own again. The frames are compared by the checksums the sample prints with --every-frame.
TEST(Gl1Capture, ForcedStateDrawsWhatTheSampleDrawsHoldingThatStateItself) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  struct Case {
    const char* set;              // the sample's --set for the same state
    uint32_t request;
    std::vector<uint32_t> words;  // the request's words switching it on; word 0 set to 0 lifts it
  };
  const Case cases[] = {
      {"alpha-test-off", 0x03020026u, {1}}, {"alpha-never", 0x03020027u, {1}}, {"blend-off", 0x03020028u, {1}},
      {"stencil-off", 0x03020029u, {1}},    {"stencil-never", 0x0302002Au, {1}}, {"depth-off", 0x0302002Bu, {1}},
      {"depth-never", 0x0302002Cu, {1}},    {"texture-off", YGL1_REQUEST_TEXTURE_UNIT_OFF, {1, 0}},
  };
  TempDir dir("y3d_gl1_forced");
  ASSERT_TRUE(dir.ok());
  EndlessSample sample;
  std::string why;
  ASSERT_TRUE(sample.start(dir, &why)) << why;
  const int kFrames = 12;
  ASSERT_TRUE(sample.request(YGL1_REQUEST_CONNECT, {1}));
  ASSERT_TRUE(sample.frames(5));
  for (const Case& c : cases) {
    ASSERT_TRUE(sample.request(c.request, c.words));
    ASSERT_TRUE(sample.frames(kFrames)) << c.set;
    // Lifted; the last one stays forced while the profiler disconnects.
    std::vector<uint32_t> off = c.words;
    off[0] = 0;
    ASSERT_TRUE(&c == &cases[std::size(cases) - 1] ? sample.request(YGL1_REQUEST_CONNECT, {0})
                                                   : sample.request(c.request, off));
    ASSERT_TRUE(sample.frames(kFrames)) << c.set;
  }
  const std::string output = sample.finish();
  EXPECT_EQ(output.find("GL error"), std::string::npos) << output;
  const std::vector<std::string> got = frameChecksums(output);
  ASSERT_GT(got.size(), size_t(2 * kFrames * 8));

  // The same frames on Mesa alone, and holding each state.
  auto sums = [&](const std::vector<std::string>& extra, const std::string& name) {
    std::vector<std::string> args = {kSample, "--pbuffer", "--every-frame", "--frames", std::to_string(got.size())};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string file = dir.file(name + ".txt");
    EXPECT_EQ(run(args, sampleEnv(), file, 300), 0) << readFile(file);
    return frameChecksums(readFile(file));
  };
  const std::vector<std::string> alone = sums({}, "alone");
  ASSERT_EQ(alone.size(), got.size());
  std::vector<std::vector<std::string>> held;
  for (const Case& c : cases) {
    held.push_back(sums({"--set", c.set}, c.set));
    ASSERT_EQ(held.back().size(), got.size()) << c.set;
  }
  // The frames that differ from the sample's own come in one stretch per case, in order, each
  // frame of it as the sample draws holding that state itself.
  const auto runs = differingRuns(got, alone);
  ASSERT_EQ(runs.size(), std::size(cases)) << "stretches of frames differing from the sample alone";
  for (size_t k = 0; k < runs.size(); ++k) {
    EXPECT_GE(runs[k].second, size_t(kFrames - 2)) << cases[k].set << ": forced from the next frame on";
    EXPECT_LE(runs[k].second, size_t(kFrames + 2)) << cases[k].set << ": lifted at the next frame";
    for (size_t f = runs[k].first; f < runs[k].first + runs[k].second; ++f)
      EXPECT_EQ(got[f], held[k][f]) << cases[k].set << ", frame " << f;
  }
}

}  // namespace

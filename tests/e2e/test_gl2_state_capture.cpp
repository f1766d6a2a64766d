// End to end, the GL ES 2/3 state reports: our sample program (GL ES 3 context) runs through the
// launcher on the stand-in drivers with the tools library; the capture client asks for the whole
// context and for the state of every object kind, captures two frames and checks the records
// field by field against what the program set up. Each captured frame repeats the reports (the
// requests stay set), so the second frame's records show that the first frame's reports left
// the program's state as it was; the program goes on drawing without a GL error. Requests for an
// instance that does not exist get nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "capture_client.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

// GL enums the records hold (the test includes no GL header).
enum : uint32_t {
  kTexture2D = 0x0DE1,
  kRgba = 0x1908,
  kRgba8 = 0x8058,
  kUnsignedByte = 0x1401,
  kNearest = 0x2600,
  kLinear = 0x2601,
  kRepeat = 0x2901,
  kClampToEdge = 0x812F,
  kStaticDraw = 0x88E4,
  kDepth16 = 0x81A5,
  kTexture = 0x1702,
  kRenderbuffer = 0x8D41,
  kComplete = 0x8CD5,
  kVertexShader = 0x8B31,
  kFragmentShader = 0x8B30,
  kFloat = 0x1406,
  kFloatMat4 = 0x8B5C,
  kFloatVec4 = 0x8B52,
  kTexture0 = 0x84C0,
};

uint32_t f32(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

std::string nameOf(const ycapture::Token& t, size_t offset, uint32_t length) {
  if (offset + length > t.payload.size()) return "<past the payload>";
  std::string s(reinterpret_cast<const char*>(t.payload.data() + offset), length);
  return std::string(s.c_str());
}

// The state records of one captured frame.
struct Frame {
  std::vector<const ycapture::Token*> all;
  std::vector<const ycapture::Token*> of(uint32_t id) const {
    std::vector<const ycapture::Token*> out;
    for (auto* t : all)
      if (t->id == id) out.push_back(t);
    return out;
  }
  const ycapture::Token* one(uint32_t id) const {
    auto v = of(id);
    return v.empty() ? nullptr : v.front();
  }
};

void expectWords(const ycapture::Token* t, const std::vector<uint32_t>& words, const char* what) {
  ASSERT_NE(t, nullptr) << what;
  for (size_t k = 0; k < words.size(); ++k) EXPECT_EQ(t->word(k), words[k]) << what << " word " << k;
}

TEST(Gl2StateCapture, ContextAndEveryObjectKindOfTheSampleProgram) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built";
  if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";

  TempDir dir("y3d_gl2_state");
  ASSERT_TRUE(dir.ok());
  const std::string out = dir.file("program.txt");
  Process app(start({kLauncher, "--", kSample, "--pbuffer", "--gles", "3", "--size", "96x80", "--frames", "100000"},
                    sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  std::vector<ycapture::Token> tokens;
  std::string error;
  const uint32_t gl2 = attachToFirstGl2Context(client, &tokens, &error);
  ASSERT_NE(gl2, 0u) << error << "\n" << readFile(out);

  auto send = [&](uint32_t id, uint32_t value, uint32_t instance) {
    EXPECT_TRUE(client.sendToken(id, &value, 4, instance)) << std::hex << id;
  };
  // The whole context, then every object kind's states.
  const uint32_t requests[] = {0x0402000A, 0x0402000B, 0x0402000E, 0x04020011, 0x04020012,
                               0x04020015, 0x04020018, 0x04020045, 0x04020048, 0x0402004B};
  for (uint32_t r : requests) send(r, 1, gl2);
  send(0x0402000A, 1, gl2 + 1);  // no such instance
  usleep(300000);

  // Captures frames and answers the state records of the first frame that has any.
  auto captureReports = [&](uint32_t count, std::vector<ycapture::Token>* got, Frame* frame) {
    uint32_t words[2] = {0, count};
    ASSERT_TRUE(client.sendToken(0x01020006, words, sizeof words, 0));
    got->clear();
    ASSERT_TRUE(readUntil(client, 0x01020007, got, 60000)) << readFile(out);
    std::vector<Frame> frames;
    for (const auto& t : *got) {
      if (t.id == 0x01020004) frames.emplace_back();
      if ((t.id >> 16) != 0x0403u) continue;
      EXPECT_EQ(t.instance, gl2) << "only the program's context reports";
      if (!frames.empty() && t.instance == gl2) frames.back().all.push_back(&t);
    }
    EXPECT_EQ(frames.size(), count);
    for (const Frame& k : frames)
      if (!k.all.empty()) {
        *frame = k;
        return;
      }
  };
  std::vector<ycapture::Token> firstTokens, secondTokens;
  Frame f, again;
  captureReports(2, &firstTokens, &f);
  for (uint32_t r : requests) send(r, 0, gl2);
  usleep(300000);
  EXPECT_TRUE(app.running()) << readFile(out);
  EXPECT_EQ(readFile(out).find("failed"), std::string::npos) << readFile(out);
  ASSERT_FALSE(f.all.empty()) << "no state records";

  // Textures: the 16x16 checker (immutable storage) and the framebuffer's 64x64 colour texture.
  uint32_t checker = 0, fboTex = 0;
  for (auto* t : f.of(YGL2_STATE_TEXTURE)) {
    ASSERT_EQ(t->size, 96u);
    if (t->word(3) == 16) checker = t->word(1);
    if (t->word(3) == 64) fboTex = t->word(1);
    const bool small = t->word(3) == 16;
    expectWords(t, {96, t->word(1), kTexture2D, small ? 16u : 64u, small ? 16u : 64u, 1,
                    small ? kRgba8 : kRgba, kRgba, kUnsignedByte, small ? kRepeat : kClampToEdge,
                    small ? kRepeat : kClampToEdge, kRepeat, small ? kNearest : kLinear, small ? kNearest : kLinear,
                    0, 0, 0, 0, 0},
                "texture");
    EXPECT_EQ(t->word(19), 1u) << "valid levels";
    EXPECT_EQ(t->word(21), 1u);
  }
  ASSERT_NE(checker, 0u);
  ASSERT_NE(fboTex, 0u);

  // Buffers: the mesh's 81 vertices of 5 floats and its 384 indices of 2 bytes.
  std::map<uint32_t, uint32_t> bufferBySize;
  for (auto* t : f.of(YGL2_STATE_BUFFER)) {
    EXPECT_EQ(t->size, 32u);
    expectWords(t, {32, t->word(1), 0x8892, t->word(3), kStaticDraw}, "buffer");
    EXPECT_EQ(t->word(7), 1u);
    bufferBySize[t->word(3)] = t->word(1);
  }
  ASSERT_TRUE(bufferBySize.count(1620)) << "vertex buffer";
  ASSERT_TRUE(bufferBySize.count(768)) << "index buffer";
  const uint32_t vbo = bufferBySize[1620];

  const auto* rb = f.one(YGL2_STATE_RENDERBUFFER);
  expectWords(rb, {24, rb ? rb->word(1) : 0, 64, 64, kDepth16, 1}, "renderbuffer");

  const auto* fb = f.one(YGL2_STATE_FRAMEBUFFER);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->size, 72u);
  expectWords(fb, {72, fb->word(1), kTexture, fboTex, 0, 0, 0, kRenderbuffer, rb ? rb->word(1) : 0, 0, 0, 0, 0, 0, 0,
                   0, 0, kComplete},
              "framebuffer");

  // Shaders: flagged for deletion by the program, still attached, compiled.
  std::map<uint32_t, uint32_t> shaderType;
  for (auto* t : f.of(YGL2_STATE_SHADER)) {
    expectWords(t, {28, t->word(1), 0, t->word(3), 1, 1, 1}, "shader");
    shaderType[t->word(1)] = t->word(3);
  }
  ASSERT_EQ(shaderType.size(), 2u);

  const auto* program = f.one(YGL2_STATE_PROGRAM);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->size, 48u + 4u * (2 + 3 + 2));
  expectWords(program, {48, program->word(1), 0, 0, 1}, "program");
  EXPECT_EQ(program->word(9), 2u);
  EXPECT_EQ(program->word(10), 3u);
  EXPECT_EQ(program->word(11), 2u);
  EXPECT_TRUE(shaderType.count(program->word(12)) && shaderType.count(program->word(13)));
  EXPECT_NE(shaderType[program->word(12)], shaderType[program->word(13)]);
  for (uint32_t s : {program->word(12), program->word(13)})
    EXPECT_TRUE(shaderType[s] == kVertexShader || shaderType[s] == kFragmentShader);
  std::map<std::string, const ycapture::Token*> attributes, uniforms;
  for (auto* t : f.of(YGL2_STATE_PROGRAM_ATTRIBUTE)) attributes[nameOf(*t, 24, t->word(5))] = t;
  for (auto* t : f.of(YGL2_STATE_PROGRAM_UNIFORM)) uniforms[nameOf(*t, 40, t->word(8))] = t;
  ASSERT_EQ(attributes.size(), 2u);
  ASSERT_TRUE(attributes.count("a_pos") && attributes.count("a_uv"));
  EXPECT_EQ(attributes["a_pos"]->word(2), 0u);
  EXPECT_EQ(attributes["a_uv"]->word(2), 1u);
  EXPECT_EQ(attributes["a_pos"]->size, 24u + 8u);
  ASSERT_TRUE(uniforms.count("u_mvp") && uniforms.count("u_tint") && uniforms.count("u_tex"));
  expectWords(uniforms["u_mvp"], {40, program->word(1), uniforms["u_mvp"]->word(2), kFloatMat4, 1, kFloat, 4, 4, 8, 64},
              "u_mvp");
  const ycapture::Token* tint = uniforms["u_tint"];
  expectWords(tint, {40, program->word(1), tint->word(2), kFloatVec4, 1, kFloat, 4, 1, 8, 16}, "u_tint");
  const ycapture::Token* tex = uniforms["u_tex"];
  expectWords(tex, {40, program->word(1), tex->word(2), 0x8B5E /* sampler 2D */, 1, 0x1404 /* int */, 1, 1, 8, 4},
              "u_tex");
  EXPECT_EQ(tex->word(12), 0u) << "u_tex reads unit 0";
  // The values at the report: the last draw's tint (1.0, 0.8, 0.8, 1.0).
  EXPECT_EQ(tint->word(12), f32(1.0f));
  EXPECT_EQ(tint->word(13), f32(0.8f));
  EXPECT_EQ(tint->word(15), f32(1.0f));

  // The vertex array object of the mesh: position (3 floats) and uv (2 floats) from the buffer.
  std::vector<const ycapture::Token*> attribs = f.of(YGL2_STATE_VERTEX_ATTRIB);
  uint32_t vao = 0;
  for (auto* t : attribs)
    if (t->word(25) != 0) vao = t->word(25);
  ASSERT_NE(vao, 0u) << "no vertex array object attributes";
  for (auto* t : attribs) {
    if (t->word(25) != vao || t->word(1) > 1) continue;
    const bool pos = t->word(1) == 0;
    expectWords(t, {108, t->word(1), pos ? 3u : 2u, kFloat}, "vao attribute");
    EXPECT_EQ(t->word(16), 1u);
    EXPECT_EQ(t->word(17), vbo);
    EXPECT_EQ(t->word(20), 20u);
    EXPECT_EQ(t->word(22), pos ? 0u : 12u);
  }

  // The whole context, at the end of a frame: the screen pass's state.
  expectWords(f.one(YGL2_STATE_VIEWPORT), {20, 0, 0, 96, 80}, "viewport");
  expectWords(f.one(YGL2_STATE_COLOR), {36, 1, 1, 1, 1, f32(0.05f), f32(0.05f), f32(0.08f), f32(1.0f)}, "colour");
  expectWords(f.one(YGL2_STATE_FRAMEBUFFER_BINDING), {8, 0}, "framebuffer binding");
  expectWords(f.one(YGL2_STATE_PROGRAM_BINDING), {8, program->word(1)}, "program binding");
  expectWords(f.one(YGL2_STATE_ACTIVE_TEXTURE), {8, kTexture0}, "active texture");
  expectWords(f.one(YGL2_STATE_BUFFER_BINDINGS), {12, 0, 0}, "buffer bindings");
  expectWords(f.one(YGL2_STATE_TEXTURE_UNIT), {36, 0, checker}, "texture unit 0");
  const ycapture::Token* enables = f.one(YGL2_STATE_ENABLES);
  ASSERT_NE(enables, nullptr);
  EXPECT_EQ(enables->word(3), 0u) << "depth test off after the framebuffer pass";

  // Asked again later, the same records with the same contents: the reports changed nothing the
  // program had set.
  for (uint32_t r : requests) send(r, 1, gl2);
  usleep(300000);
  captureReports(1, &secondTokens, &again);
  for (uint32_t r : requests) send(r, 0, gl2);
  ASSERT_EQ(again.all.size(), f.all.size());
  for (size_t k = 0; k < f.all.size(); ++k) {
    EXPECT_EQ(again.all[k]->id, f.all[k]->id) << k;
    if (f.all[k]->id == YGL2_STATE_PROGRAM_UNIFORM) continue;  // u_mvp turns from frame to frame
    EXPECT_EQ(again.all[k]->payload, f.all[k]->payload) << std::hex << f.all[k]->id;
  }
  EXPECT_TRUE(app.running()) << readFile(out);
  client.close();
}

}  // namespace

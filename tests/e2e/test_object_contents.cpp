// End to end, the contents of GL ES objects: our sample program makes, with --textures, textures
// of many formats and types (mipmaps, a cube map, a compressed one), a buffer and a colour
// renderbuffer (sample_textures.h), and runs through the launcher on the stand-in drivers with
// the tools library. The capture client asks once for the contents of every texture, buffer and
// renderbuffer; every image, every buffer byte and every renderbuffer pixel that arrives equals
// what the program uploaded or drew. The reads leave the program's state as it was: its last
// frame is the same as on Mesa alone.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "sample_textures.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;
using namespace y3dsample;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

constexpr uint32_t kTextureData = 0x04040003u, kBufferData = 0x04040004u, kRenderbufferData = 0x04040005u;
constexpr uint32_t kCubeFaceFirst = 0x8515u;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X

std::vector<uint8_t> bytesAfter(const ycapture::Token& t, size_t offset, size_t count) {
  if (offset + count > t.payload.size()) return {};
  return std::vector<uint8_t>(t.payload.begin() + static_cast<long>(offset),
                              t.payload.begin() + static_cast<long>(offset + count));
}

std::vector<uint8_t> expectedImage(size_t texture, int face, int level) {
  const size_t n = sampleImageBytes(kSampleTextures[texture], level);
  std::vector<uint8_t> out(n);
  for (size_t k = 0; k < n; ++k) out[k] = sampleByte(texture, face, level, k);
  return out;
}

TEST(ObjectContents, EveryTextureBufferAndRenderbufferArrivesAsTheProgramMadeIt) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built";
  if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_object_contents");
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> sample = {kSample, "--pbuffer", "--gles", "3", "--textures", "--size", "64x48",
                                           "--frames", "2500"};
  const std::string referenceOut = dir.file("reference.txt");
  ASSERT_EQ(run(sample, sampleEnv(), referenceOut, 120), 0) << readFile(referenceOut);
  const std::string reference = readFile(referenceOut);
  ASSERT_EQ(reference.rfind("checksum 0x", 0), 0u) << reference;

  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  const std::string out = dir.file("program.txt");
  std::vector<std::string> launched = {kLauncher, "--"};
  launched.insert(launched.end(), sample.begin(), sample.end());
  Process app(start(launched, sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  std::vector<ycapture::Token> tokens;
  std::string error;
  const uint32_t gl2 = attachToFirstGl2Context(client, &tokens, &error);
  ASSERT_NE(gl2, 0u) << error << "\n" << readFile(out);
  // The contents of every texture, buffer and renderbuffer, once.
  for (uint32_t request : {0x0402000Cu, 0x0402000Fu, 0x04020013u}) {
    const uint32_t words[3] = {0, 1, 0};
    ASSERT_TRUE(client.sendToken(request, words, sizeof words, gl2));
  }
  const uint32_t frames[2] = {0, 2};
  ASSERT_TRUE(client.sendToken(0x01020006, frames, sizeof frames, 0));
  tokens.clear();
  ASSERT_TRUE(readUntil(client, 0x01020007, &tokens, 60000)) << readFile(out);
  std::vector<const ycapture::Token*> images, buffers, renderbuffers;
  for (const auto& t : tokens) {
    if (t.instance != gl2) continue;
    if (t.id == kTextureData) images.push_back(&t);
    if (t.id == kBufferData) buffers.push_back(&t);
    if (t.id == kRenderbufferData) renderbuffers.push_back(&t);
  }

  // Textures: find each of the program's by its first image, then every level and face.
  std::map<std::pair<uint32_t, uint32_t>, const ycapture::Token*> byNameAndImage;  // (name, target << 8 | level)
  for (const auto* t : images) {
    ASSERT_GE(t->size, 64u);
    EXPECT_EQ(t->word(0), 64u);
    EXPECT_EQ(t->size, 64u + ((t->word(14) + 3u) & ~3u)) << "the pixels follow the description, padded";
    byNameAndImage[{t->word(1), t->word(2) << 8 | t->word(3)}] = t;
  }
  for (size_t k = 0; k < kSampleTextureCount; ++k) {
    const SampleTexture& s = kSampleTextures[k];
    SCOPED_TRACE(s.what);
    const bool cube = s.target == kTextureCube;
    const uint32_t firstTarget = cube ? kCubeFaceFirst : s.target;
    const std::vector<uint8_t> first = expectedImage(k, 0, 0);
    uint32_t name = 0;
    for (const auto* t : images)
      if (t->word(2) == firstTarget && t->word(3) == 0 && t->word(10) == uint32_t(s.width) &&
          t->word(11) == uint32_t(s.height) && bytesAfter(*t, 64, first.size()) == first)
        name = t->word(1);
    ASSERT_NE(name, 0u) << "no image equals the program's level 0";
    for (int level = 0; level < s.levels; ++level)
      for (int face = 0; face < (cube ? 6 : 1); ++face) {
        SCOPED_TRACE("level " + std::to_string(level) + " face " + std::to_string(face));
        const uint32_t target = cube ? kCubeFaceFirst + uint32_t(face) : s.target;
        const auto found = byNameAndImage.find({name, target << 8 | uint32_t(level)});
        ASSERT_NE(found, byNameAndImage.end()) << "the image did not arrive";
        const ycapture::Token& t = *found->second;
        const std::vector<uint8_t> expected = expectedImage(k, face, level);
        EXPECT_EQ(t.word(10), uint32_t(sampleLevelSize(s.width, level)));
        EXPECT_EQ(t.word(11), uint32_t(sampleLevelSize(s.height, level)));
        EXPECT_EQ(t.word(14), expected.size()) << "data bytes";
        EXPECT_EQ(t.word(15), s.type) << "the type of the pixels";
        EXPECT_EQ(bytesAfter(t, 64, expected.size()), expected);
      }
  }

  // The buffer, by its size.
  bool bufferFound = false;
  for (const auto* t : buffers) {
    ASSERT_GE(t->size, 20u);
    if (t->word(4) != kSampleBufferBytes) continue;
    bufferFound = true;
    EXPECT_EQ(t->size, 20u + ((kSampleBufferBytes + 3u) & ~3u));
    std::vector<uint8_t> expected(kSampleBufferBytes);
    for (size_t k = 0; k < expected.size(); ++k) expected[k] = sampleBufferByte(k);
    EXPECT_EQ(bytesAfter(*t, 20, expected.size()), expected);
    EXPECT_EQ(bytesAfter(*t, 20 + kSampleBufferBytes, 3), (std::vector<uint8_t>{0, 0, 0})) << "zero pad bytes";
  }
  EXPECT_TRUE(bufferFound) << buffers.size() << " buffers arrived";

  // The colour renderbuffer: every pixel the colour it was cleared to.
  bool renderbufferFound = false;
  for (const auto* t : renderbuffers) {
    ASSERT_GE(t->size, 48u);
    if (t->word(8) != uint32_t(kSampleRenderbufferWidth) || t->word(9) != uint32_t(kSampleRenderbufferHeight))
      continue;
    renderbufferFound = true;
    EXPECT_EQ((std::vector<uint32_t>{t->word(2), t->word(3), t->word(4), t->word(5), t->word(6), t->word(7)}),
              (std::vector<uint32_t>{1, 4, 8, 8, 8, 8}));
    EXPECT_EQ(t->word(10), uint32_t(kSampleRenderbufferWidth) * 4);
    const uint32_t bytes = t->word(11);
    ASSERT_EQ(bytes, uint32_t(kSampleRenderbufferWidth * kSampleRenderbufferHeight * 4));
    const std::vector<uint8_t> pixels = bytesAfter(*t, 48, bytes);
    ASSERT_EQ(pixels.size(), bytes);
    for (size_t p = 0; p < pixels.size(); p += 4)
      EXPECT_EQ(bytesAfter(*t, 48 + p, 4),
                std::vector<uint8_t>(kSampleRenderbufferColour, kSampleRenderbufferColour + 4))
          << "pixel " << p / 4;
  }
  EXPECT_TRUE(renderbufferFound) << renderbuffers.size() << " renderbuffers arrived";

  // The program ran on as it would have: the same last frame, no GL error.
  client.close();
  EXPECT_EQ(finish(app.pid, 120), 0) << readFile(out);
  app.pid = -1;
  EXPECT_EQ(readFile(out), reference);
}

}  // namespace

// End to end, an unmodified program's texture contents: glmark2-es2's texture scene uploads its
// image with glTexImage2D while it sets the scene up, before its context's first frame (so before
// the context registers and a profiler can turn anything on for it). The capture client asks the
// scene's context for the contents of its textures; the level-0 image that arrives equals, byte
// for byte, the pixels apitrace saved from the same program's glTexImage2D call.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kGlmark2 = "/usr/bin/glmark2-es2";
const std::string kApitrace = "/usr/bin/apitrace";
constexpr uint32_t kTextureData = 0x04040003u;
constexpr uint32_t kEndlessFrames = 0xEFFFFFFFu;

// apitrace's record of the scene's glTexImage2D: its arguments and the pixels it saved.
struct TracedUpload {
  uint32_t width = 0, height = 0;
  std::string format, type;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string s = readFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Traces the scene with apitrace and reads back its one level-0 glTexImage2D.
TracedUpload traceUpload(TempDir& dir, const std::vector<std::string>& scene, std::string* error) {
  TracedUpload u;
  const std::string trace = dir.file("glmark2.trace");
  std::vector<std::string> args = {kApitrace, "trace", "--api", "egl", "--output", trace};
  args.insert(args.end(), scene.begin(), scene.end());
  if (run(args, childEnv({}), dir.file("traced.txt"), 120) != 0) {
    *error = "apitrace trace failed:\n" + readFile(dir.file("traced.txt"));
    return u;
  }
  // The blobs go to the working directory of the dump.
  const std::string dumped = dir.file("dump.txt");
  const std::string command = "cd '" + dir.file("") + "' && " + kApitrace +
                              " dump --blobs --grep=glTexImage2D --arg-names=no '" + trace + "'";
  if (run({"/bin/sh", "-c", command}, childEnv({}), dumped, 120) != 0) {
    *error = "apitrace dump failed:\n" + readFile(dumped);
    return u;
  }
  const std::string dump = readFile(dumped);
  // "N glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 512, 512, 0, GL_RGB, GL_UNSIGNED_BYTE, blob("blob_callN.bin"))"
  const size_t call = dump.find("glTexImage2D(GL_TEXTURE_2D, 0, ");
  const size_t blob = dump.find("blob(\"", call);
  if (call == std::string::npos || blob == std::string::npos) {
    *error = "no level-0 glTexImage2D with pixels in the dump:\n" + dump;
    return u;
  }
  std::vector<std::string> fields;
  size_t at = call + strlen("glTexImage2D(");
  for (int k = 0; k < 8; ++k) {
    const size_t comma = dump.find(", ", at);
    fields.push_back(dump.substr(at, comma - at));
    at = comma + 2;
  }
  u.width = static_cast<uint32_t>(strtoul(fields[3].c_str(), nullptr, 10));
  u.height = static_cast<uint32_t>(strtoul(fields[4].c_str(), nullptr, 10));
  u.format = fields[6];
  u.type = fields[7];
  const size_t name = blob + strlen("blob(\"");
  u.pixels = readBytes(dir.file(dump.substr(name, dump.find('"', name) - name)));
  if (u.pixels.empty()) *error = "the blob of the call is empty";
  return u;
}

TEST(Glmark2Textures, TextureContentsEqualThePixelsAnotherTracerSawUploaded) {
  if (!fileExists(kGlmark2)) GTEST_SKIP() << kGlmark2 << " is not installed (Debian package glmark2-es2-x11)";
  if (!fileExists(kApitrace)) GTEST_SKIP() << "apitrace is not installed (Debian packages apitrace, apitrace-tracers)";
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: an X server (Xvfb) is needed";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_glmark2_textures");
  ASSERT_TRUE(dir.ok());
  std::string error;
  const TracedUpload traced = traceUpload(dir, {kGlmark2, "-s", "64x48", "-b", "texture:duration=1"}, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(traced.format, "GL_RGB");
  ASSERT_EQ(traced.type, "GL_UNSIGNED_BYTE");
  ASSERT_EQ(traced.pixels.size(), size_t(traced.width) * traced.height * 3);

  ASSERT_TRUE(waitForFreePort());
  const std::string out = dir.file("program.txt");
  Process app(start({kLauncher, "--", kGlmark2, "-s", "64x48", "-b", "texture:duration=8"}, profiledEnv({}), out));
  ycapture::Client client;
  ASSERT_TRUE(client.connect(ycapture::kDefaultPort, 30000)) << client.error() << "\n" << readFile(out);
  ASSERT_TRUE(client.sendToken(0x01020002u, nullptr, 0));  // the reports of what is registered
  const uint32_t endless[2] = {0, kEndlessFrames};
  ASSERT_TRUE(client.sendToken(YGC_API_START, endless, sizeof endless));
  // Each context that registers is asked for its textures' contents; the scene's image is the
  // one of the traced size.
  std::vector<ycapture::Token> tokens;
  ycapture::Token image;
  const bool found = readUntil(client, &tokens, 60000, [&](const ycapture::Token& t) {
    if (t.id == YGL2_REPORT_INIT) {
      const uint32_t words[3] = {0, 1, 0};
      client.sendToken(0x0402000Cu, words, sizeof words, t.instance);
    }
    if (t.id == kTextureData && t.word(3) == 0 && t.word(10) == traced.width && t.word(11) == traced.height) {
      image = t;
      return true;
    }
    return false;
  });
  client.close();
  std::map<uint32_t, size_t> seen;
  for (const auto& t : tokens) ++seen[t.id];
  std::string ids;
  for (const auto& [id, n] : seen) ids += " " + std::to_string(n) + "x" + std::to_string(id >> 16) + ":" + std::to_string(id & 0xFFFF);
  ASSERT_TRUE(found) << "no texture of the traced size arrived; tokens (family:number):" << ids << "\n" << readFile(out);
  EXPECT_EQ(image.word(2), 0x0DE1u) << "GL_TEXTURE_2D";
  EXPECT_EQ(image.word(5), 3u) << "components";
  EXPECT_EQ(image.word(14), traced.pixels.size()) << "data bytes";
  ASSERT_GE(image.payload.size(), 64 + traced.pixels.size());
  const std::vector<uint8_t> pixels(image.payload.begin() + 64, image.payload.begin() + 64 + long(traced.pixels.size()));
  size_t differ = 0;
  for (size_t k = 0; k < pixels.size(); ++k) differ += pixels[k] != traced.pixels[k];
  EXPECT_EQ(differ, 0u) << "bytes differ from the traced upload";
}

}  // namespace

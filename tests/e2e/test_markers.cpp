// End to end, debug markers: our sample program with --markers puts each frame in a group
// "frame", its first pass in a group "fbo pass" inside it (pushed with a length shorter than the
// text it points to) and an event marker with the frame's number in that pass. Captured through
// the launcher, every frame holds the three marker records and the two pops in that order, each
// marker record with the marker's text and the whole stack as it stood: bottom first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
constexpr uint32_t kInsert = 0x040500B4u, kPush = 0x040500B5u, kPop = 0x040500B6u;

// The marker block: the marker and the stacked texts, each up to its zero byte.
std::vector<std::string> markerBlock(const ycapture::Token& t) {
  std::vector<std::string> parts;
  std::string s(t.payload.begin() + 8, t.payload.end());
  const size_t first = s.find('\0');
  parts.push_back(s.substr(0, first));
  parts.push_back(s.substr(first + 1, s.find('\0', first + 1) - first - 1));
  return parts;
}

TEST(Markers, EveryFrameCarriesItsMarkersWithTheStack) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built";
  if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  ASSERT_TRUE(waitForFreePort());
  TempDir dir("y3d_markers");
  const std::string out = dir.file("program.txt");
  Process app(start({kLauncher, "--", kSample, "--pbuffer", "--markers", "--size", "32x32", "--frames", "100000"},
                    sampleEnv(), out));
  ycapture::Client client;
  std::vector<ycapture::Token> tokens;
  std::string error;
  const uint32_t gl2 = attachToFirstGl2Context(client, &tokens, &error);
  ASSERT_NE(gl2, 0u) << error << "\n" << readFile(out);
  const uint32_t one = 1, frames[2] = {0, 3};
  ASSERT_TRUE(client.sendToken(0x04020001u, &one, 4, gl2));
  ASSERT_TRUE(client.sendToken(0x04020003u, &one, 4, gl2));
  usleep(200000);
  ASSERT_TRUE(client.sendToken(0x01020006u, frames, sizeof frames));
  ASSERT_TRUE(readUntil(client, 0x01020007u, &tokens, 60000)) << readFile(out);
  const std::vector<CapturedFrame> captured = wholeFrames(tokens);
  ASSERT_GE(captured.size(), 2u);
  size_t checked = 0;
  for (const CapturedFrame& f : captured) {
    std::vector<const ycapture::Token*> marks;
    for (const auto& t : f.api)
      if (t.id == kInsert || t.id == kPush || t.id == kPop) marks.push_back(&t);
    if (marks.empty()) continue;  // a frame before the requests took effect
    SCOPED_TRACE("frame " + std::to_string(f.number));
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ((std::vector<uint32_t>{marks[0]->id, marks[1]->id, marks[2]->id, marks[3]->id, marks[4]->id}),
              (std::vector<uint32_t>{kPush, kPush, kInsert, kPop, kPop}));
    EXPECT_EQ(markerBlock(*marks[0]), (std::vector<std::string>{"frame", "frame"}));
    EXPECT_EQ(marks[1]->word(1), 8u) << "the length as passed";
    EXPECT_EQ(markerBlock(*marks[1]), (std::vector<std::string>{"fbo pass", "framefbo pass"}));
    const std::vector<std::string> event = markerBlock(*marks[2]);
    EXPECT_EQ(event[0].compare(0, 6, "frame "), 0) << event[0];
    EXPECT_EQ(event[1], "framefbo pass");
    EXPECT_EQ(marks[3]->size, 0u);
    for (const ycapture::Token* m : marks) EXPECT_EQ(m->size % 4, 0u);
    ++checked;
  }
  EXPECT_GE(checked, 1u) << "no frame held the markers";
  client.close();
}

}  // namespace

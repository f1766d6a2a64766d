// End to end, the extension and vendor calls of the GL ES 2/3 table: our program
// y3d_gl2_extensions asks eglGetProcAddress for every one of them and calls each with valid and
// with bad arguments, frame after frame. On Mesa alone (the calls Mesa lists) it reaches its end;
// through the launcher on the stand-in drivers with the tools library every call is found and
// served, and a captured frame holds one GL ES 2/3 record per call the program made in it, in
// order: an API token (the call's own, or the GL ES 3.0 call's it is recorded as) or a text token
// of the context's instance naming the call.
#include <gtest/gtest.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kProgram = Y3D_GL2_EXTENSIONS_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

constexpr uint32_t kTextToken = 0x0102000Du;

// The GL ES 2/3 call of each API token id, from the table.
const std::map<uint32_t, std::string>& callOfToken() {
  static const std::map<uint32_t, std::string> calls = [] {
    std::map<uint32_t, std::string> m;
#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, ...) \
  if (number) m[0x04050000u | (number)] = #name;
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
    return m;
  }();
  return calls;
}

// An extension call may be recorded as the GL ES 3.0 call it stands for: the same name without
// its suffix (glBindVertexArrayOES as glBindVertexArray), glDiscardFramebufferEXT as
// glInvalidateFramebuffer.
bool recordedAs(const std::string& call, const std::string& recorded) {
  if (call == recorded) return true;
  if (call == "glDiscardFramebufferEXT" && recorded == "glInvalidateFramebuffer") return true;
  for (const char* suffix : {"OES", "EXT", "ANGLE"}) {
    const size_t n = strlen(suffix);
    if (call.size() > n && call.compare(call.size() - n, n, suffix) == 0 && call.substr(0, call.size() - n) == recorded)
      return true;
  }
  return false;
}

// A text token naming the call: its text holds "name(" (the case of the name may differ).
bool textNames(const ycapture::Token& t, const std::string& call) {
  const std::string text(t.payload.begin(), t.payload.end());
  const std::string wanted = call + "(";
  for (size_t at = 0; at + wanted.size() <= text.size(); ++at)
    if (strncasecmp(text.c_str() + at, wanted.c_str(), wanted.size()) == 0) return true;
  return false;
}

// The GL calls the program printed for its frame 0, in order.
std::vector<std::string> callsOfFirstFrame(const std::string& output) {
  std::vector<std::string> calls;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string frame, number, call, name;
    words >> frame >> number >> call >> name;
    if (frame != "frame" || number != "0") continue;
    if (call == "swap") break;
    if (call == "call") calls.push_back(name);
  }
  return calls;
}

// The layer records no call of the vendor's instanced draws (they are not among its shims).
bool notRecorded(const std::string& call) {
  return call == "glDrawArraysInstancedXXX" || call == "glDrawElementsInstancedXXX";
}

TEST(Gl2Extensions, OnMesaAloneTheProgramReachesItsEnd) {
  TempDir dir("y3d_gl2_extensions_mesa");
  ASSERT_TRUE(dir.ok());
  const std::string out = dir.file("mesa.txt");
  // Mesa's EGL answers any name with a stub: only what Mesa lists is called.
  ASSERT_EQ(run({kProgram, "--frames", "3", "--offered-only"}, childEnv({{"DISPLAY", ""}}), out, 120), 0)
      << readFile(out);
  const std::string output = readFile(out);
  EXPECT_NE(output.find(", 0 missing"), std::string::npos) << output;
  EXPECT_NE(output.find("\nend\n"), std::string::npos) << output;
}

TEST(Gl2Extensions, EveryCallIsServedAndRecordedInOrder) {
  if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl2_extensions");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  const std::string out = dir.file("program.txt");
  Process app(start({kLauncher, "--", kProgram, "--frames", "1500"}, sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  std::vector<ycapture::Token> tokens;
  std::string error;
  const uint32_t gl2 = attachToFirstGl2Context(client, &tokens, &error);
  ASSERT_NE(gl2, 0u) << error << "\n" << readFile(out);
  const uint32_t connect[1] = {1};
  ASSERT_TRUE(client.sendToken(0x04020001u, connect, sizeof connect, gl2));
  const uint32_t apiTokens[1] = {1};
  ASSERT_TRUE(client.sendToken(0x04020003u, apiTokens, sizeof apiTokens, gl2));
  const uint32_t frames[2] = {0, 2};
  ASSERT_TRUE(client.sendToken(0x01020006u, frames, sizeof frames, 0));
  tokens.clear();
  ASSERT_TRUE(readUntil(client, 0x01020007u, &tokens, 60000)) << readFile(out);
  client.close();

  // The program ran to its end with every call found.
  const int status = finish(app.pid, 120);
  app.pid = -1;
  const std::string output = readFile(out);
  ASSERT_EQ(status, 0) << output;
  ASSERT_NE(output.find("asked 89 calls, 0 missing"), std::string::npos) << output;
  const std::vector<std::string> calls = callsOfFirstFrame(output);
  ASSERT_FALSE(calls.empty()) << output;

  // The GL ES 2/3 records of the first whole captured frame: API tokens and the instance's text.
  std::vector<const ycapture::Token*> records;
  bool open = false, done = false;
  for (const auto& t : tokens) {
    if (done) break;
    if (t.id == YGC_FRAME_START) {
      open = true;
      records.clear();
    } else if (t.id == YGC_FRAME_STOP) {
      done = open;
    } else if (open && ((t.id >> 16) == 0x0405u || (t.id == kTextToken && t.instance == gl2))) {
      records.push_back(&t);
    }
  }
  ASSERT_TRUE(done) << "no whole frame was captured (" << tokens.size() << " tokens)";

  size_t at = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    const std::string& call = calls[k];
    if (notRecorded(call)) continue;
    ASSERT_LT(at, records.size()) << "the frame ends before call " << k << " " << call;
    const ycapture::Token& t = *records[at++];
    if (t.id == kTextToken) {
      ASSERT_TRUE(textNames(t, call)) << "call " << k << " " << call << ": a text record of another call";
    } else {
      const auto named = callOfToken().find(t.id);
      const std::string recorded = named == callOfToken().end() ? "?" : named->second;
      ASSERT_TRUE(recordedAs(call, recorded))
          << "call " << k << " " << call << ": token 0x" << std::hex << t.id << " (" << recorded << ")";
    }
  }
  EXPECT_EQ(at, records.size()) << "records beyond the program's calls";
}

}  // namespace

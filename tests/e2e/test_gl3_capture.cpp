// End to end, the GL ES 3.0 calls: our sample program's GL ES 3.0 pass (--es3-features) runs
//   - on Mesa directly, traced by apitrace;
//   - through the launcher on the stand-in drivers with the tools library, the capture client
//     attached over TCP, the GL ES 2/3 layer connected with API tokens on and EGL API logging on,
//     capturing three frames.
// Every frame of the sample makes the same calls, with arguments that depend on the frame's number
// only, so a captured frame holds each call of apitrace's frame of the same number that the layer
// records, in the same order, with the words its record carries for the call's arguments, results
// and out-values.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apitrace_compare.h"
#include "capture_client.h"
#include "e2e_support.h"
#include "sample_es3_features.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;
using namespace y3dapitrace;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kApitrace = "/usr/bin/apitrace";
const std::string kEglTracer = "/usr/lib/x86_64-linux-gnu/apitrace/wrappers/egltrace.so";
// A sanitizer build's sample needs its runtime first in LD_PRELOAD (empty otherwise).
const std::string kSanitizerRuntime = Y3D_LAUNCH_SANITIZER_RUNTIME;

constexpr uint32_t kEglSwapBuffers = 0x02050019u;
constexpr uint32_t kCaptureDone = 0x01020007u;

const std::vector<std::string> kSampleArgs = {"--pbuffer", "--gles", "3", "--es3-features"};

// The captured frames and apitrace's frame of the same program.
struct Runs {
  std::string skip, failure, log;
  uint32_t gl2Instance = 0;
  std::vector<CapturedFrame> frames;
  long sampleFrame = 0;  // the sample's number of frames[1]
  std::string traceSkip, traceFailure;
  std::vector<TracedCall> traced;
  TracedState tracedStart;
};

// apitrace's record of the sample's frame `frame` on Mesa.
void traceOnMesa(Runs* out, long frame) {
  if (!fileExists(kApitrace) || !fileExists(kEglTracer)) {
    out->traceSkip = "apitrace is not installed (Debian packages apitrace, apitrace-tracers)";
    return;
  }
  TempDir dir("y3d_gl3_traced");
  const std::string trace = dir.file("sample.trace"), dumped = dir.file("dump.txt");
  std::vector<std::string> args = {kSample};
  args.insert(args.end(), kSampleArgs.begin(), kSampleArgs.end());
  args.insert(args.end(), {"--frames", std::to_string(frame + 2)});
  const int status =
      run(args, childEnv({{"DISPLAY", ""}, {"TRACE_FILE", trace}, {"LD_PRELOAD", kSanitizerRuntime.empty() ? kEglTracer : kSanitizerRuntime + ":" + kEglTracer}}), dir.file("traced.txt"), 60);
  if (status != 0) {
    out->traceFailure = "the sample under apitrace: status " + std::to_string(status) + "\n" + readFile(dir.file("traced.txt"));
    return;
  }
  // -v: the calls apitrace marks verbose (glIs*, glGetError, glGetStringi) too.
  if (run({kApitrace, "dump", "-v", "--call-nos=no", "--arg-names=no", trace}, childEnv({}), dumped, 60) != 0) {
    out->traceFailure = "apitrace dump failed:\n" + readFile(dumped);
    return;
  }
  std::string error;
  out->traced = frameAt(readFile(dumped), frame, &error, &out->tracedStart);
  if (!error.empty()) out->traceFailure = error;
}

const Runs& runs() {
  static const Runs r = [] {
    Runs out;
    if (kSample.empty()) {
      out.skip = "y3d_gles2_sample is not built";
      return out;
    }
    if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) {
      out.skip = "the stand-in drivers are not built";
      return out;
    }
    TempDir dir("y3d_gl3_capture");
    const std::string log = dir.file("program.txt");
    auto fail = [&](const std::string& why) {
      out.failure = why;
      out.log = readFile(log);
      return out;
    };
    if (!waitForFreePort()) return fail("another program listens on the profiler's port");
    std::vector<std::string> args = {kLauncher, "--", kSample};
    args.insert(args.end(), kSampleArgs.begin(), kSampleArgs.end());
    args.insert(args.end(), {"--frames", "100000"});
    Process app(start(args, sampleEnv(), log));
    if (app.pid <= 0) return fail("the launcher did not start");
    ycapture::Client client;
    std::vector<ycapture::Token> tokens;
    std::string error;
    out.gl2Instance = attachToFirstGl2Context(client, &tokens, &error);
    if (out.gl2Instance == 0) return fail(error);
    const uint32_t one = 1, frames[2] = {0, 3};
    client.sendToken(0x04020001u, &one, 4, out.gl2Instance);  // connect: the shims in
    client.sendToken(0x04020003u, &one, 4, out.gl2Instance);  // GL ES API tokens
    client.sendToken(0x02020003u, &one, 4);                   // EGL API tokens
    usleep(200000);                                           // the next frame boundary applies them
    client.sendToken(YGC_API_START, frames, sizeof frames);
    tokens.clear();
    if (!readUntil(client, kCaptureDone, &tokens, 60000)) return fail("the capture of 3 frames did not end");
    if (!app.running()) return fail("the program stopped");
    out.frames = wholeFrames(tokens);
    client.close();
    app.stop();
    out.log = readFile(log);
    if (out.frames.size() < 2) return out;
    // The sample's number of the second frame captured: the last argument of its glVertexAttribI4ui.
    for (const ycapture::Token& t : out.frames[1].api)
      if (t.id == YGL2_TOKEN_glVertexAttribI4ui) out.sampleFrame = t.word(5);
    if (out.sampleFrame <= 0) return fail("no glVertexAttribI4ui in the frame");
    traceOnMesa(&out, out.sampleFrame);
    return out;
  }();
  return r;
}

std::vector<std::string> namesOf(const std::vector<ycapture::Token>& api) {
  std::vector<std::string> names;
  for (const auto& t : api) names.push_back(recordedName(t.id));
  return names;
}

std::string describe(const std::vector<ycapture::Token>& api) {
  std::string s;
  for (const auto& n : namesOf(api)) s += " " + n;
  return s;
}

const ycapture::Token* findCall(const std::vector<ycapture::Token>& api, const std::string& name, size_t from = 0,
                                size_t* at = nullptr) {
  for (size_t k = from; k < api.size(); ++k)
    if (recordedName(api[k].id) == name) {
      if (at) *at = k;
      return &api[k];
    }
  return nullptr;
}

class Gl3Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    const Runs& r = runs();
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    ASSERT_TRUE(r.failure.empty()) << r.failure << "\n" << r.log;
    ASSERT_GE(r.frames.size(), 2u) << r.log;
  }
};

// The frames are steady: each holds the same calls, only GL ES calls before the closing swap,
// every one from the sample's context; and among them a call of each group of GL ES 3.0 calls.
TEST_F(Gl3Capture, FramesHoldEveryGroupOfGlEs3CallsTheSameEachFrame) {
  const Runs& r = runs();
  const std::vector<std::string> first = namesOf(r.frames[0].api);
  for (const CapturedFrame& frame : r.frames) {
    SCOPED_TRACE("frame " + std::to_string(frame.number) + ":" + describe(frame.api));
    ASSERT_FALSE(frame.api.empty());
    EXPECT_EQ(frame.api.back().id, kEglSwapBuffers);
    for (size_t k = 0; k + 1 < frame.api.size(); ++k) {
      EXPECT_EQ(frame.api[k].id >> 16, 0x0405u);
      EXPECT_EQ(frame.api[k].instance, r.gl2Instance);
    }
    EXPECT_EQ(namesOf(frame.api), first);
  }
  const std::set<std::string> held(first.begin(), first.end());
  const char* const expected[] = {
      // vertex arrays, instanced draws, integer attributes
      "glBindVertexArray", "glIsVertexArray", "glDrawRangeElements", "glDrawArraysInstanced",
      "glDrawElementsInstanced", "glVertexAttribDivisor", "glVertexAttribIPointer", "glVertexAttribI4i",
      "glVertexAttribI4iv", "glVertexAttribI4ui", "glVertexAttribI4uiv", "glGetVertexAttribIiv",
      "glGetVertexAttribIuiv",
      // uniform buffers and uint uniforms
      "glBindBufferBase", "glBindBufferRange", "glGetUniformBlockIndex", "glUniformBlockBinding",
      "glGetActiveUniformBlockiv", "glGetActiveUniformBlockName", "glGetUniformIndices", "glGetActiveUniformsiv",
      "glUniform1ui", "glUniform2ui", "glUniform3ui", "glUniform4ui", "glUniform1uiv", "glUniform2uiv",
      "glUniform3uiv", "glUniform4uiv", "glGetUniformuiv", "glGetFragDataLocation",
      // transform feedback
      "glTransformFeedbackVaryings", "glGenTransformFeedbacks", "glBindTransformFeedback",
      "glBeginTransformFeedback", "glPauseTransformFeedback", "glResumeTransformFeedback", "glEndTransformFeedback",
      "glIsTransformFeedback", "glDeleteTransformFeedbacks", "glGetTransformFeedbackVarying",
      // 3D, array, compressed and immutable textures, layers
      "glTexImage3D", "glTexSubImage3D", "glCompressedTexImage3D", "glCompressedTexSubImage3D",
      "glCopyTexSubImage3D", "glTexStorage2D", "glTexStorage3D", "glFramebufferTextureLayer",
      // samplers
      "glGenSamplers", "glBindSampler", "glSamplerParameteri", "glSamplerParameteriv", "glSamplerParameterf",
      "glSamplerParameterfv", "glGetSamplerParameteriv", "glGetSamplerParameterfv", "glIsSampler",
      "glDeleteSamplers",
      // syncs
      "glFenceSync", "glWaitSync", "glClientWaitSync", "glGetSynciv", "glIsSync", "glDeleteSync",
      // queries
      "glGenQueries", "glBeginQuery", "glEndQuery", "glGetQueryiv", "glGetQueryObjectuiv", "glIsQuery",
      "glDeleteQueries",
      // buffers
      "glMapBufferRange", "glGetBufferPointerv", "glFlushMappedBufferRange", "glUnmapBuffer",
      "glCopyBufferSubData", "glGetBufferParameteri64v",
      // framebuffers
      "glDrawBuffers", "glClearBufferfv", "glClearBufferiv", "glClearBufferuiv", "glClearBufferfi",
      "glRenderbufferStorageMultisample", "glReadBuffer", "glBlitFramebuffer", "glInvalidateFramebuffer",
      "glInvalidateSubFramebuffer",
      // state
      "glGetStringi", "glGetIntegeri_v", "glGetInteger64v", "glGetInteger64i_v", "glGetInternalformativ",
      "glProgramParameteri"};
  std::string missing;
  for (const char* name : expected)
    if (!held.count(name)) missing += std::string(" ") + name;
  EXPECT_TRUE(missing.empty()) << "not in the frame:" << missing;
}

// The records that refer to each other within a frame: the fence's handle in every sync call,
// the generated names in the calls that use them, the program binary that is read and loaded.
TEST_F(Gl3Capture, RecordsOfAFrameAgreeWithEachOther) {
  const std::vector<ycapture::Token>& api = runs().frames.back().api;
  size_t at = 0;
  const ycapture::Token* fence = findCall(api, "glFenceSync", 0, &at);
  ASSERT_NE(fence, nullptr);
  ASSERT_EQ(fence->size, 16u);
  const uint32_t sync = fence->word(3);
  EXPECT_NE(sync, 0u) << "the fence's handle";
  for (const char* user : {"glWaitSync", "glClientWaitSync"}) {
    const ycapture::Token* t = findCall(api, user, at);
    ASSERT_NE(t, nullptr) << user;
    EXPECT_EQ(t->word(1), 0u) << user;
    EXPECT_EQ(t->word(2), sync) << user << ": the sync at byte 8";
  }
  for (const char* user : {"glGetSynciv", "glIsSync", "glDeleteSync"}) {
    const ycapture::Token* t = findCall(api, user, at);
    ASSERT_NE(t, nullptr) << user;
    EXPECT_EQ(t->word(1), sync) << user;
  }

  // The query names generated in the frame are the ones begun, read and deleted.
  const ycapture::Token* gen = findCall(api, "glGenQueries");
  ASSERT_NE(gen, nullptr);
  ASSERT_EQ(gen->word(1), 2u);
  ASSERT_EQ(gen->size, 20u) << "12 bytes and the two names";
  const std::set<uint32_t> names = {gen->word(3), gen->word(4)};
  for (size_t k = 0; k < api.size(); ++k) {
    const std::string n = recordedName(api[k].id);
    if (n == "glBeginQuery") {
      EXPECT_TRUE(names.count(api[k].word(2))) << api[k].word(2);
    }
    if (n == "glGetQueryObjectuiv") {
      EXPECT_TRUE(names.count(api[k].word(1))) << api[k].word(1);
    }
  }

  // The mapped range's pointer is the one the program asked back while the buffer was mapped (the
  // record of glGetBufferPointerv carries only its argument, the address of the program's variable).
  const ycapture::Token* map = findCall(api, "glMapBufferRange");
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->word(5), 0u) << "the mapping's address";
  const ycapture::Token* unmap = findCall(api, "glUnmapBuffer");
  ASSERT_NE(unmap, nullptr);
  EXPECT_EQ(unmap->word(2), 1u) << "GL_TRUE";

  // The program binary read back is the one loaded: its format, its length, its bytes' block.
  const ycapture::Token* get = findCall(api, "glGetProgramBinary");
  const ycapture::Token* load = findCall(api, "glProgramBinary");
  if (!get) {
    EXPECT_EQ(load, nullptr);
    GTEST_SKIP() << "the driver offers no program binary format";
  }
  ASSERT_NE(load, nullptr);
  ASSERT_EQ(get->size, 24u);
  ASSERT_EQ(load->word(0), 20u);
  const uint32_t length = get->word(3), format = get->word(4);
  EXPECT_GT(length, 0u);
  EXPECT_NE(format, 0u);
  EXPECT_EQ(load->word(2), format);
  EXPECT_EQ(load->word(3), length) << "the length before the pointer";
  EXPECT_EQ(load->size, 20u + (length + 3) / 4 * 4) << "the binary's bytes follow the fixed part";
}

// apitrace's frame of the same number of the same program on Mesa: every call of it that the layer records is
// in our frame, in the same order, with its arguments in the fields of its record. apitrace hides
// the driver's program binary formats from the program, so its frame has no program binary round
// trip; ours (the glGetProgramiv of the binary's length through the glProgramParameteri after
// glProgramBinary and the sample's glGetError after it, the last calls of the pass) is left out of
// the comparison.
TEST_F(Gl3Capture, FrameHoldsTheCallsApitraceSeesWithTheirArguments) {
  const Runs& r = runs();
  if (!r.traceSkip.empty()) GTEST_SKIP() << r.traceSkip;
  ASSERT_TRUE(r.traceFailure.empty()) << r.traceFailure;
  std::vector<ycapture::Token> ours = r.frames[1].api;
  const bool tracedBinary =
      std::any_of(r.traced.begin(), r.traced.end(), [](const TracedCall& c) { return c.name == "glGetProgramBinary"; });
  size_t get = 0, end = 0;
  if (!tracedBinary && findCall(ours, "glGetProgramBinary", 0, &get)) {
    ASSERT_GT(get, 0u);
    ASSERT_EQ(recordedName(ours[get - 1].id), "glGetProgramiv");
    ASSERT_EQ(ours[get - 1].word(2), static_cast<uint32_t>(GL_PROGRAM_BINARY_LENGTH));
    ASSERT_NE(findCall(ours, "glProgramParameteri", get, &end), nullptr);
    if (end + 1 < ours.size() && recordedName(ours[end + 1].id) == "glGetError") ++end;
    ours.erase(ours.begin() + static_cast<long>(get - 1), ours.begin() + static_cast<long>(end + 1));
  }
  expectSameFrame(r.traced, ours, r.tracedStart);
}

}  // namespace

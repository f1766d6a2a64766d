// The capture client's OpenCL requests: the values of its --cl-counter, --cl-override and
// --cl-analyze options, the command tokens they become, and the records of the library that
// answer them (kernel information, reverts, analyzer results), read within their payloads.
#ifndef Y3D_CAPTURE_CL_REQUESTS_H
#define Y3D_CAPTURE_CL_REQUESTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "capture_client.h"
#include "y3dtools_token_walker.h"

namespace ycapture {

enum : uint32_t {
  kClInstanceWord = 0xCBCBCBCBu,     // the instance word of every OpenCL token
  kCounterSelection = 0x0102000Au,   // core command; API 3 hands it to the OpenCL layer
  kClApi = 3u,
  kClCaptureAttachment = 0x71000002u,  // any attachment but 0x71000001 selects for capture sampling
  kClKernelOverrides = 0x0802000Eu,  // {u32 on}
  kClKernelOverride = 0x0802000Fu,   // 276-byte head, then the source
  kClKernelRevert = 0x08020010u,     // {u32 0, u32 kernel, u32 n, n bytes of text}
  kClAnalyzerBuild = 0x08040008u,    // 20-byte head, then the source and the options
  kClAnalyzerResult = 0x08040009u,   // 48-byte head, then the statistics and the log
  kClAnalyzerInit = 0x0804000Au,     // {u32 0, u32 full statistics, u32 second switch}
  kClKernelInfo = 0x08030002u,       // 296-byte fixed part, the name at byte 40
};

// The longest kernel function name a request carries (its name field is 256 bytes, NUL included).
constexpr size_t kClKernelNameMax = 255;
// The largest source file the client sends.
constexpr size_t kClSourceMax = 0xFFFFFF;

// --cl-counter GROUP:COUNTER
struct ClCounter {
  uint32_t group = 0;
  uint32_t counter = 0;
};
// --cl-override NAME=FILE, the file read at once.
struct ClOverride {
  std::string name;
  std::string file;
  std::string source;
};
// --cl-analyze FILE[:OPTIONS], the file read at once.
struct ClAnalyze {
  std::string file;
  std::string source;
  std::string options;
};

// Each parser answers false with a one-line reason in *error.
bool parseClCounter(const std::string& text, ClCounter* out, std::string* error);
bool parseClOverride(const std::string& text, ClOverride* out, std::string* error);
bool parseClAnalyze(const std::string& text, ClAnalyze* out, std::string* error);

// Whole tokens (header and payload) as the client sends them.
std::vector<uint8_t> clCounterSelectionToken(const ClCounter& counter);
std::vector<uint8_t> clKernelOverridesToken(bool on);
std::vector<uint8_t> clKernelOverrideToken(uint32_t kernel, const std::string& name, const std::string& source);
std::vector<uint8_t> clAnalyzerInitToken(bool fullStatistics);
// request: echoed by every result of the build (its word 3).
std::vector<uint8_t> clAnalyzerBuildToken(uint32_t request, const std::string& source, const std::string& options);

// The readers below take a token in place (a view of the bounded walk) or as kept in a file.

// A kernel information record: the kernel's handle (low 32 bits) and function name. False for
// another token or one too short for its fixed part.
struct ClKernelInfo {
  uint32_t kernel = 0;
  std::string name;
};
bool readClKernelInfo(const Y3DToolsToken& token, ClKernelInfo* out);
bool readClKernelInfo(const Token& token, ClKernelInfo* out);

// Matches the kernel information records with the --cl-override names. The requests wait until
// the client has taken the records that arrived with them: a record that reports another kernel
// on the same handle (the application released the first and made the second in its place)
// takes back the request of the first, so no request names a handle for a kernel that is gone.
class ClOverrideRequests {
 public:
  struct Request {
    uint32_t kernel;
    const ClOverride* override;
  };
  explicit ClOverrideRequests(const std::vector<ClOverride>& overrides) : overrides_(overrides) {}
  // Notes a token of the library; false when it is not kernel information.
  bool take(const Y3DToolsToken& token);
  bool take(const Token& token);
  // The requests to send now, in the order of their records; each is handed out once.
  std::vector<Request> due();

 private:
  const std::vector<ClOverride>& overrides_;
  std::vector<Request> pending_;
};

// A revert record: the kernel and its text (a build log, or nothing). False for another token or
// one whose text does not fit its payload.
struct ClRevert {
  uint32_t kernel = 0;
  std::string text;
};
bool readClRevert(const Y3DToolsToken& token, ClRevert* out);
bool readClRevert(const Token& token, ClRevert* out);

// One analyzer result: the head's words, the statistics and the log. False for another token or
// one whose texts do not fit its payload.
struct ClAnalyzerResult {
  uint32_t request = 0;  // the build request's word 1
  uint32_t device = 0;   // its index among the analyzer's devices
  uint32_t deviceType = 0;
  int32_t status = 0;    // CL_PROGRAM_BUILD_STATUS
  std::string statistics, log;
};
bool readClAnalyzerResult(const Y3DToolsToken& token, ClAnalyzerResult* out);
bool readClAnalyzerResult(const Token& token, ClAnalyzerResult* out);

}  // namespace ycapture

#endif

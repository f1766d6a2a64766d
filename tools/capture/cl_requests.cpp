/*
 * Turns option texts into requests, requests into command tokens, and the library's records into
 * plain structs. The parsers read source files straight away and set *out only on success, so a
 * bad option leaves it unchanged. The token builders go through tokenOf(), which puts the fixed
 * words first and any texts behind them. Each record reader has an overload for kept tokens that
 * wraps them in a view, so the checks exist once. ClOverrideRequests links both directions: take()
 * matches kernel records with the overrides and queues requests, and due() hands the queue over
 * for sending.
 */
#include "cl_requests.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "y3dtools_token_walker.h"

namespace ycapture {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Lowest byte first: 0x0102000A goes out as 0A 00 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A token of payload words followed by texts.
std::vector<uint8_t> tokenOf(uint32_t id, uint32_t instance, std::initializer_list<uint32_t> words,
                             std::initializer_list<const std::string*> texts = {}) {
  std::vector<uint8_t> payload;
  for (uint32_t w : words) putU32(payload, w);
  // The texts are joined with no terminator or separator, so the words or a fixed field width must
  // tell where each one ends.
  for (const std::string* t : texts) payload.insert(payload.end(), t->begin(), t->end());
  return encodeToken(id, payload.data(), static_cast<uint32_t>(payload.size()), instance);
}

// A u32 in decimal or 0x hex, the whole text.
bool parseU32(const std::string& text, uint32_t* out) {
  // strtoull would itself accept a sign or skip a leading space, so these are refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 goes by the prefix: "0x10" is 16, "10" is ten, and a leading zero alone means octal.
  const unsigned long long v = strtoull(text.c_str(), &end, 0);
  // errno, cleared above, reports a value too big for strtoull; *end refuses trailing text such as
  // "12x"; the last test keeps the value within 32 bits.
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The whole of a source file; it must hold something and fit a request.
bool readSource(const std::string& path, std::string* source, std::string* error) {
  if (path.empty()) {
    *error = "no source file named";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readFileBytes(path, &bytes, &why)) {
    *error = why;
    return false;
  }
  if (bytes.empty()) {
    *error = path + " is empty";
    return false;
  }
  if (bytes.size() > kClSourceMax) {
    *error = path + " is too large for a kernel source (" + std::to_string(bytes.size()) + " bytes, at most " +
             std::to_string(kClSourceMax) + ")";
    return false;
  }
  source->assign(bytes.begin(), bytes.end());
  return true;
}

// A kept token seen as the walk hands it over.
Y3DToolsToken viewOf(const Token& t) {
  // The view borrows the payload, so the token must outlive it. The size is taken from the bytes
  // held, not from the token's size field.
  const uint32_t size = static_cast<uint32_t>(t.payload.size());
  return Y3DToolsToken{t.id, size, t.instance, nullptr, t.payload.data(), YSTREAM_HEADER_SIZE + uint64_t(size)};
}

// n bytes at p as a text; empty for none.
std::string textOf(const uint8_t* p, uint64_t n) {
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool parseClCounter(const std::string& text, ClCounter* out, std::string* error) {
  const size_t colon = text.find(':');
  ClCounter c;
  // The npos test must come first, as the second substr relies on a real colon. "1:2:3" fails
  // because "2:3" is not a number.
  if (colon == std::string::npos || !parseU32(text.substr(0, colon), &c.group) ||
      !parseU32(text.substr(colon + 1), &c.counter)) {
    *error = "'" + text + "' is not GROUP:COUNTER (two numbers, e.g. 1:2)";
    return false;
  }
  *out = c;
  return true;
}

bool parseClOverride(const std::string& text, ClOverride* out, std::string* error) {
  // Splits at the first '=', so the path may contain more of them: "blur=a=b.cl" names kernel blur
  // and file a=b.cl.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
    *error = "'" + text + "' is not NAME=FILE (a kernel's function name and its new source)";
    return false;
  }
  ClOverride o;
  o.name = text.substr(0, eq);
  o.file = text.substr(eq + 1);
  if (o.name.size() > kClKernelNameMax) {
    *error = "the kernel name '" + o.name.substr(0, 32) + "...' is longer than " + std::to_string(kClKernelNameMax) +
             " bytes";
    return false;
  }
  if (!readSource(o.file, &o.source, error)) return false;
  *out = std::move(o);
  return true;
}

bool parseClAnalyze(const std::string& text, ClAnalyze* out, std::string* error) {
  // Splits at the first colon, so the options may contain colons but the path may not. Without
  // one, the whole text is the file and the options stay empty.
  const size_t colon = text.find(':');
  ClAnalyze a;
  a.file = text.substr(0, colon);
  if (colon != std::string::npos) a.options = text.substr(colon + 1);
  if (a.options.size() > kClSourceMax) {
    *error = "the build options are too long";
    return false;
  }
  if (!readSource(a.file, &a.source, error)) return false;
  *out = std::move(a);
  return true;
}

// A core command, so its instance word is 0 and not the kClInstanceWord of the OpenCL tokens
// below.
std::vector<uint8_t> clCounterSelectionToken(const ClCounter& counter) {
  // {not read, API, attachment, enable, group, counter}
  return tokenOf(kCounterSelection, 0, {0, kClApi, kClCaptureAttachment, 1, counter.group, counter.counter});
}

std::vector<uint8_t> clKernelOverridesToken(bool on) {
  return tokenOf(kClKernelOverrides, kClInstanceWord, {on ? 1u : 0u});
}

std::vector<uint8_t> clKernelOverrideToken(uint32_t kernel, const std::string& name, const std::string& source) {
  // {not read, mode 1 (replace), context (the kernel's own is asked), kernel, source length,
  // char[256] function name}, then the source.
  std::string field(256, '\0');
  // At most 255 bytes are copied into a field of 256 zeros, so the name always ends in a NUL. Five
  // words and this field make 276 bytes, where the source begins.
  memcpy(&field[0], name.data(), std::min(name.size(), kClKernelNameMax));
  return tokenOf(kClKernelOverride, kClInstanceWord, {0, 1, 0, kernel, static_cast<uint32_t>(source.size())},
                 {&field, &source});
}

std::vector<uint8_t> clAnalyzerInitToken(bool fullStatistics) {
  return tokenOf(kClAnalyzerInit, kClInstanceWord, {0, fullStatistics ? 1u : 0u, 0});
}

std::vector<uint8_t> clAnalyzerBuildToken(uint32_t request, const std::string& source, const std::string& options) {
  // The two lengths are the only boundary between the texts: with a source of 100 bytes and
  // options of 8, the options start at byte 120 and the payload ends at 128.
  return tokenOf(kClAnalyzerBuild, kClInstanceWord,
                 {0, request, 0, static_cast<uint32_t>(source.size()), static_cast<uint32_t>(options.size())},
                 {&source, &options});
}

bool readClKernelInfo(const Token& token, ClKernelInfo* out) { return readClKernelInfo(viewOf(token), out); }

bool readClKernelInfo(const Y3DToolsToken& token, ClKernelInfo* out) {
  const Y3DToolsRecordView view(token.payload, token.size);
  // The fixed part is 40 bytes and a 256-byte name field, 296 in all; its length is confirmed
  // before any word is read.
  if (token.id != kClKernelInfo || !view.has(296)) return false;
  uint64_t length = 0;
  const char* name = view.text(40, 256, &length);
  if (!name) return false;
  out->kernel = view.word(2);
  out->name.assign(name, static_cast<size_t>(length));
  return true;
}

bool ClOverrideRequests::take(const Token& token) { return take(viewOf(token)); }

bool ClOverrideRequests::take(const Y3DToolsToken& token) {
  ClKernelInfo info;
  if (!readClKernelInfo(token, &info)) return false;
  // Runs even when the new name matches no override: if handle 5 was "blur" and now is "sharpen",
  // the waiting request for blur goes. It also keeps a repeated record from queuing the same
  // request twice.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&](const Request& r) { return r.kernel == info.kernel; }),
                 pending_.end());
  // Overrides that share a name are all queued, in option order. The requests point into the
  // caller's vector, which must outlive them and stay unchanged meanwhile.
  for (const ClOverride& o : overrides_)
    if (o.name == info.name) pending_.push_back(Request{info.kernel, &o});
  return true;
}

std::vector<ClOverrideRequests::Request> ClOverrideRequests::due() {
  std::vector<Request> out;
  // The swap leaves pending_ empty, so a request is not handed out again unless a new record
  // queues it.
  out.swap(pending_);
  return out;
}

bool readClRevert(const Token& token, ClRevert* out) { return readClRevert(viewOf(token), out); }

bool readClRevert(const Y3DToolsToken& token, ClRevert* out) {
  const Y3DToolsRecordView view(token.payload, token.size);
  if (token.id != kClKernelRevert || !view.has(12)) return false;
  const uint32_t n = view.word(2);
  const uint8_t* text = view.bytes(12, n);
  // A null with n of 0 is just an empty text; with n above 0 the record is refused before *out is
  // touched.
  if (!text && n) return false;
  out->kernel = view.word(1);
  out->text = textOf(text, n);
  return true;
}

bool readClAnalyzerResult(const Token& token, ClAnalyzerResult* out) { return readClAnalyzerResult(viewOf(token), out); }

bool readClAnalyzerResult(const Y3DToolsToken& token, ClAnalyzerResult* out) {
  const Y3DToolsRecordView view(token.payload, token.size);
  if (token.id != kClAnalyzerResult || !view.has(48)) return false;
  // The log's length comes first in the head although the statistics come first in the payload.
  // Both are 64-bit so that 48 + statsLength cannot wrap; in 32 bits, 0xFFFFFFFF + 48 would give
  // 47.
  const uint64_t logLength = view.word(10), statsLength = view.word(11);
  const uint8_t* stats = view.bytes(48, statsLength);
  // With 100 bytes of statistics and 20 of log, the log starts at byte 148 and the payload must
  // reach 168.
  const uint8_t* log = view.bytes(48 + statsLength, logLength);
  if ((!stats && statsLength) || (!log && logLength)) return false;
  out->request = view.word(3);
  out->device = view.word(5);
  out->deviceType = view.word(6);
  // Build status values can be negative: CL_BUILD_ERROR is -2 and arrives as 0xFFFFFFFE.
  out->status = static_cast<int32_t>(view.word(7));
  out->statistics = textOf(stats, statsLength);
  out->log = textOf(log, logLength);
  return true;
}

}  // namespace ycapture

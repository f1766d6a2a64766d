// The GL ES 2/3 layer's registration records as text. Every field is read through the record's
// bounded view: a record shorter than its layout prints zeros for what it lacks.
#include <string.h>

#include "describe_line.h"
#include "hwx.h"
#include "../playback_contexts.h"
#include "ystream_gl2.h"

namespace {

// Turns each GL2 registration record into one line of text. DescribeClientStateToken filters by
// id, then either prints the line itself or hands init and capabilities records to a helper that
// builds its own line over the same buffer. Fields are read at the offsets of the wire layout. The
// result is the full text length, even when the buffer cut it, or -1 for an id or verbosity that
// has no text.
constexpr uint32_t kMetricCapabilities = 0x04010007u;

// Each format takes exactly one int, the version, because the caller passes it to append() as a
// variable the compiler cannot check. Null marks an unknown interface, which the caller prints by
// its id.
const char* interfaceFormat(uint32_t interfaceId) {
  switch (interfaceId) {
    case YGL2_INTERFACE_CLIENT: return ", Client v. %d";
    case YGL2_INTERFACE_COMMANDS: return ", YXProfiler v. %d";
    case YGL2_INTERFACE_STATE: return ", State v. %d";
    case YGL2_INTERFACE_DATA: return ", Data v. %d";
    case YGL2_INTERFACE_API: return ", API v. %d";
    default: return nullptr;
  }
}

// The enum names of a 0-terminated list of at most max u32 formats at payload offset, joined by
// ", " into out; answers the count before the first 0.
int formatList(const Y3DToolsRecordView& r, uint64_t offset, int max, char* out, size_t size) {
  // The list grows by appending, so it has to start as an empty string.
  out[0] = '\0';
  int count = 0;
  for (; count < max; ++count) {
    // A record that ends inside the list reads as 0 here and so ends it like a real terminator.
    const uint32_t format = r.u32At(offset + 4u * count);
    if (format == 0) break;
    if (count) os_strlcat(out, ", ", size);
    os_strlcat(out, YPlaybackTokenContextGL2::LookupEnumName(format), size);
  }
  // The layout also sends a lone 0 when the formats do not fit its array, so "0 texture formats
  // [none]" can mean too many as well as none.
  if (count == 0) os_strlcpy(out, "none", size);
  return count;
}

int describeCapabilities(const Y3DToolsRecordView& r, char* out, uint32_t size) {
  char textures[1024];
  char shaders[256];
  const int textureCount = formatList(r, offsetof(_YSTREAMGL2Capabilities, compressedFormats), 32, textures, sizeof(textures));
  const int shaderCount = formatList(r, offsetof(_YSTREAMGL2Capabilities, shaderBinaryFormats), 8, shaders, sizeof(shaders));
  // Gives %d the int it expects; a value with the top bit set prints as negative.
  auto i = [&](uint64_t at) { return static_cast<int>(r.u32At(at)); };
  // The numbers are byte offsets into the capabilities record and must follow the order of the
  // format string. 228 is skipped as reserved, and 244, the last mip count, is not printed. The
  // mip counts at 232, 236 and 240 belong to the sizes at 216, 220 and 224: a 4096 texture limit
  // goes with 13 levels.
  return YPlaybackLine(out, size)
      .first("GL2 capabilities report: %d texture formats [%s], %d shader formats [%s], point size range "
             "[%.3f-%.3f], line width range [%.3f-%.3f], %d sample buffers, %d max samples , %d attributes, %d "
             "varyings, %d vertex uniforms, %d fragment uniforms, %d combined texture units, %d vertex texture "
             "units, %d texture units, 2d textures up to %d per side, cube map textures up to %d per side, 3d "
             "textures up to %d per side, 2d textures up to %d mip levels, cube map textures up to %d mip levels, "
             "3d textures up to %d mip levels, shader compiler %s supported, max renderbuffer size %d",
             textureCount, textures, shaderCount, shaders, r.f32At(164), r.f32At(168), r.f32At(172), r.f32At(176),
             i(180), i(184), i(188), i(192), i(196), i(200), i(204), i(208), i(212), i(216), i(220), i(224), i(232),
             i(236), i(240), r.u32At(256) ? "IS" : "NOT", i(260))
      .length();
}

int describeInitReport(const TokenPtr& token, const Y3DToolsRecordView& r, uint32_t verbosity, char* out,
                       uint32_t size) {
  uint64_t vendorLength, versionLength, rendererLength;
  // The strings are printed with their length as precision, so they need no NUL at the end of
  // their 128 bytes. A null result is swapped for "" before it reaches %s.
  const char* vendor = r.text(offsetof(_YSTREAMGL2InitReport, vendor), 128, &vendorLength);
  const char* version = r.text(offsetof(_YSTREAMGL2InitReport, version), 128, &versionLength);
  const char* renderer = r.text(offsetof(_YSTREAMGL2InitReport, renderer), 128, &rendererLength);
  const int eglContext = static_cast<int>(r.u32At(offsetof(_YSTREAMGL2InitReport, eglContext)));
  const int readSurface = static_cast<int>(r.u32At(offsetof(_YSTREAMGL2InitReport, readSurface)));
  const int drawSurface = static_cast<int>(r.u32At(offsetof(_YSTREAMGL2InitReport, drawSurface)));
  // Constructing the line empties the buffer, so an unknown verbosity returns -1 with an empty
  // string in out.
  YPlaybackLine line(out, size);
  switch (verbosity) {
    case eDescribeName:
      return line.first("GL2 client init report").length();
    case eDescribeArguments:
      return line
          .first("GL2 client init report: EGL context %d, read surface %d, draw surface %d, vendor <%.*s>", eglContext,
                 readSurface, drawSurface, static_cast<int>(vendorLength), vendor ? vendor : "")
          .length();
    case eDescribeDetailed:
      return line
          .first("GL2 client 0x%x init report: thread 0x%x, EGL context %d, read surface %d, draw surface %d, vendor "
                 "<%.*s>, version <%.*s>, renderer <%.*s>",
                 token.instance(), r.u32At(offsetof(_YSTREAMGL2InitReport, threadId)), eglContext, readSurface,
                 drawSurface, static_cast<int>(vendorLength), vendor ? vendor : "", static_cast<int>(versionLength),
                 version ? version : "", static_cast<int>(rendererLength), renderer ? renderer : "")
          .length();
    default:
      return -1;
  }
}

}  // namespace

int YPlaybackTokenContextGL2::DescribeClientStateToken(const TokenPtr& token, EYPlaybackTokenDescribeVerbosity verbosity,
                                                       char* out, uint32_t outSize) {
  const uint32_t id = token.id();
  // The accepted ids are the six consecutive values 0x04010002 to 0x04010007. A rejected token
  // returns before the line is built, which leaves out untouched.
  if (!token.header || id < YGL2_REPORT_VERSIONS || id > kMetricCapabilities) return -1;
  const Y3DToolsRecordView r = token.view();
  YPlaybackLine line(out, outSize);
  switch (id) {
    case YGL2_REPORT_VERSIONS: {
      line.first("GL2 client interface revisions");
      // Any verbosity other than the name gets the whole list; this record has no -1 case.
      if (verbosity == eDescribeName) return line.length();
      // Each pair is two 32-bit words, the interface id and its version. The division drops an
      // incomplete tail: 20 bytes give 2 pairs, and pair 1 is read from words 2 and 3.
      const uint64_t pairs = r.size() / 8;
      for (uint64_t p = 0; p < pairs; ++p) {
        const uint32_t interfaceId = r.word(2 * p);
        const int version = static_cast<int>(r.word(2 * p + 1));
        if (const char* format = interfaceFormat(interfaceId)) {
          line.append(format, version);
        } else {
          line.append(", ((UNKNOWN REV 0x%08x)) v. %d", interfaceId, version);
        }
      }
      return line.length();
    }
    case YGL2_REPORT_INIT:
      return describeInitReport(token, r, verbosity, out, outSize);
    case YGL2_REPORT_RELEASE:
      return line.first("GL2 client release").length();
    case YGL2_REPORT_CAPABILITIES:
      if (verbosity == eDescribeName) return line.first("GL2 capabilities report").length();
      // Arguments and detailed give the same text; the test relies on eDescribeDetailed being the
      // highest verbosity handled.
      if (verbosity > eDescribeDetailed) return -1;
      return describeCapabilities(r, out, outSize);
    case YGL2_REPORT_TOKEN_CAPABILITIES:
      if (verbosity == eDescribeName) return line.first("GL2 client token cap report").length();
      if (verbosity > eDescribeDetailed) return -1;
      // The count comes from the payload size alone, one 32-bit word per token: 40 bytes report 10
      // tokens. The ids themselves are not printed.
      return line.first("GL2 client token cap report (%d tokens)", static_cast<int>(r.size() / 4)).length();
    case kMetricCapabilities:
      if (verbosity == eDescribeName) return line.first("GL2 client metric cap report").length();
      if (verbosity > eDescribeDetailed) return -1;
      return line.first("GL2 client metric cap report (%d metrics)", static_cast<int>(r.size() / 4)).length();
    default:
      return -1;
  }
}

// The GL ES 1 API table against the lists of the layer's documents, and the driver table of the
// tools library: loaded by reference from the GL ES 1 driver of a vendor directory, its slots, a
// missing export, the choice of library, the selector, a driver without a selector and no driver.
// The tools libraries are opened here with local binding (this program links none of them).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "YGLToolsAPIDrvIndirectPrototypes.h"
#include "android_log.h"

#ifndef Y3D_GL1_VENDOR_ROOT
#error "Y3D_GL1_VENDOR_ROOT: the directory of the GL ES 1 layer's vendor directories"
#endif

namespace {

// The driver table's slots in order, as the layer's documents list them.
const char* const kSlotNames[228] = {
    "glAlphaFunc", "glClearColor", "glClearDepthf", "glClipPlanef", "glColor4f", "glDepthRangef", "glFogf",
    "glFogfv", "glFrustumf", "glGetClipPlanef", "glGetFloatv", "glGetLightfv", "glGetMaterialfv",
    "glGetTexEnvfv", "glGetTexParameterfv", "glLightModelf", "glLightModelfv", "glLightf", "glLightfv",
    "glLineWidth", "glLoadMatrixf", "glMaterialf", "glMaterialfv", "glMultMatrixf", "glMultiTexCoord4f",
    "glNormal3f", "glOrthof", "glPointParameterf", "glPointParameterfv", "glPointSize", "glPolygonOffset",
    "glRotatef", "glScalef", "glTexEnvf", "glTexEnvfv", "glTexParameterf", "glTexParameterfv", "glTranslatef",
    "glActiveTexture", "glAlphaFuncx", "glBindBuffer", "glBindTexture", "glBlendFunc", "glBufferData",
    "glBufferSubData", "glClear", "glClearColorx", "glClearDepthx", "glClearStencil", "glClientActiveTexture",
    "glClipPlanex", "glColor4ub", "glColor4x", "glColorMask", "glColorPointer", "glCompressedTexImage2D",
    "glCompressedTexSubImage2D", "glCopyTexImage2D", "glCopyTexSubImage2D", "glCullFace", "glDeleteBuffers",
    "glDeleteTextures", "glDepthFunc", "glDepthMask", "glDepthRangex", "glDisable", "glDisableClientState",
    "glDrawArrays", "glDrawElements", "glEnable", "glEnableClientState", "glFinish", "glFlush", "glFogx",
    "glFogxv", "glFrontFace", "glFrustumx", "glGetBooleanv", "glGetBufferParameteriv", "glGetClipPlanex",
    "glGenBuffers", "glGenTextures", "glGetError", "glGetFixedv", "glGetIntegerv", "glGetLightxv",
    "glGetMaterialxv", "glGetPointerv", "glGetString", "glGetTexEnviv", "glGetTexEnvxv",
    "glGetTexParameteriv", "glGetTexParameterxv", "glHint", "glIsBuffer", "glIsEnabled", "glIsTexture",
    "glLightModelx", "glLightModelxv", "glLightx", "glLightxv", "glLineWidthx", "glLoadIdentity",
    "glLoadMatrixx", "glLogicOp", "glMaterialx", "glMaterialxv", "glMatrixMode", "glMultMatrixx",
    "glMultiTexCoord4x", "glNormal3x", "glNormalPointer", "glOrthox", "glPixelStorei", "glPointParameterx",
    "glPointParameterxv", "glPointSizex", "glPolygonOffsetx", "glPopMatrix", "glPushMatrix", "glReadPixels",
    "glRotatex", "glSampleCoverage", "glSampleCoveragex", "glScalex", "glScissor", "glShadeModel",
    "glStencilFunc", "glStencilMask", "glStencilOp", "glTexCoordPointer", "glTexEnvi", "glTexEnvx",
    "glTexEnviv", "glTexEnvxv", "glTexImage2D", "glTexParameteri", "glTexParameterx", "glTexParameteriv",
    "glTexParameterxv", "glTexSubImage2D", "glTranslatex", "glVertexPointer", "glViewport",
    "glCurrentPaletteMatrixOES", "glLoadPaletteFromModelViewMatrixOES", "glMatrixIndexPointerOES",
    "glWeightPointerOES", "glPointSizePointerOES", "glDrawTexsOES", "glDrawTexiOES", "glDrawTexxOES",
    "glDrawTexsvOES", "glDrawTexivOES", "glDrawTexxvOES", "glDrawTexfOES", "glDrawTexfvOES",
    "glBlendEquationSeparateOES", "glBlendFuncSeparateOES", "glBlendEquationOES", "glIsRenderbufferOES",
    "glBindRenderbufferOES", "glDeleteRenderbuffersOES", "glGenRenderbuffersOES", "glRenderbufferStorageOES",
    "glGetRenderbufferParameterivOES", "glIsFramebufferOES", "glBindFramebufferOES",
    "glDeleteFramebuffersOES", "glGenFramebuffersOES", "glCheckFramebufferStatusOES",
    "glFramebufferRenderbufferOES", "glFramebufferTexture2DOES", "glGetFramebufferAttachmentParameterivOES",
    "glGenerateMipmapOES", "glTexGenfOES", "glTexGenfvOES", "glTexGeniOES", "glTexGenivOES", "glTexGenxOES",
    "glTexGenxvOES", "glGetTexGenfvOES", "glGetTexGenivOES", "glGetTexGenxvOES", "glGetPerfMonitorGroupsAMD",
    "glGetPerfMonitorCountersAMD", "glGetPerfMonitorGroupStringAMD", "glGetPerfMonitorCounterStringAMD",
    "glGetPerfMonitorCounterInfoAMD", "glGenPerfMonitorsAMD", "glDeletePerfMonitorsAMD",
    "glSelectPerfMonitorCountersAMD", "glBeginPerfMonitorAMD", "glEndPerfMonitorAMD",
    "glGetPerfMonitorCounterDataAMD", "glTexImage3DOES", "glTexSubImage3DOES", "glCopyTexSubImage3DOES",
    "glCompressedTexImage3DOES", "glCompressedTexSubImage3DOES", "glFramebufferTexture3DOES",
    "glBindVertexArrayOES", "glDeleteVertexArraysOES", "glGenVertexArraysOES", "glIsVertexArrayOES",
    "glGetDriverControlsTSVR", "glGetDriverControlStringTSVR", "glEnableDriverControlTSVR",
    "glDisableDriverControlTSVR", "glLoadMatrixfWithHintATI", "glMultMatrixfWithHintATI", "glAlphaFactorfATI",
    "glFogCoordf", "glExtGetTexSubImageTSVR", "glExtGetBufferPointervTSVR", "glExtGetTexturesTSVR",
    "glExtGetBuffersTSVR", "glExtGetRenderbuffersTSVR", "glExtGetFramebuffersTSVR", "glExtGetShadersTSVR",
    "glExtGetProgramsTSVR", "glExtIsProgramBinaryTSVR", "glExtGetTexLevelParameterivTSVR",
    "glExtTexObjectStateOverrideiTSVR", "glExtGetBinningConfigParamivTSVR", "glStartTilingTSVR",
    "glEndTilingTSVR", "glExtGetSamplersTSVR",
};

// The API token numbers, typed in by hand so the table is checked against a second source.
const struct { const char* name; unsigned number; } kTokenNumbers[] = {
    {"glActiveTexture", 0x02}, {"glAlphaFunc", 0x03}, {"glAlphaFuncx", 0x04}, {"glBindTexture", 0x05},
    {"glBlendFunc", 0x06}, {"glClear", 0x07}, {"glClearColor", 0x08}, {"glClearColorx", 0x09},
    {"glClearDepthf", 0x0A}, {"glClearDepthx", 0x0B}, {"glClearStencil", 0x0C},
    {"glClientActiveTexture", 0x0D}, {"glColor4f", 0x0E}, {"glColor4x", 0x0F}, {"glColorMask", 0x10},
    {"glColorPointer", 0x11}, {"glCompressedTexImage2D", 0x12}, {"glCompressedTexSubImage2D", 0x13},
    {"glCopyTexImage2D", 0x14}, {"glCopyTexSubImage2D", 0x15}, {"glCullFace", 0x16},
    {"glDeleteTextures", 0x17}, {"glDepthFunc", 0x18}, {"glDepthMask", 0x19}, {"glDepthRangef", 0x1A},
    {"glDepthRangex", 0x1B}, {"glDisable", 0x1C}, {"glDisableClientState", 0x1D}, {"glDrawArrays", 0x1E},
    {"glDrawElements", 0x1F}, {"glDrawTexiOES", 0x20}, {"glDrawTexsOES", 0x21}, {"glDrawTexxOES", 0x22},
    {"glDrawTexfOES", 0x23}, {"glDrawTexsvOES", 0x24}, {"glDrawTexivOES", 0x25}, {"glDrawTexfvOES", 0x26},
    {"glDrawTexxvOES", 0x27}, {"glEnable", 0x28}, {"glEnableClientState", 0x29}, {"glFinish", 0x2A},
    {"glFlush", 0x2B}, {"glFogf", 0x2C}, {"glFogfv", 0x2D}, {"glFogx", 0x2E}, {"glFogxv", 0x2F},
    {"glFrontFace", 0x30}, {"glFrustumf", 0x31}, {"glFrustumx", 0x32}, {"glGenTextures", 0x33},
    {"glGetError", 0x34}, {"glGetIntegerv", 0x35}, {"glGetString", 0x36}, {"glHint", 0x37},
    {"glLightModelf", 0x38}, {"glLightModelfv", 0x39}, {"glLightModelx", 0x3A}, {"glLightModelxv", 0x3B},
    {"glLightf", 0x3C}, {"glLightfv", 0x3D}, {"glLightx", 0x3E}, {"glLightxv", 0x3F}, {"glLineWidth", 0x40},
    {"glLineWidthx", 0x41}, {"glLoadIdentity", 0x42}, {"glLoadMatrixf", 0x43}, {"glLoadMatrixx", 0x44},
    {"glLogicOp", 0x45}, {"glMaterialf", 0x46}, {"glMaterialfv", 0x47}, {"glMaterialx", 0x48},
    {"glMaterialxv", 0x49}, {"glMatrixMode", 0x4A}, {"glMultMatrixf", 0x4B}, {"glMultMatrixx", 0x4C},
    {"glMultiTexCoord4f", 0x4D}, {"glMultiTexCoord4x", 0x4E}, {"glNormal3f", 0x4F}, {"glNormal3x", 0x50},
    {"glNormalPointer", 0x51}, {"glOrthof", 0x52}, {"glOrthox", 0x53}, {"glPixelStorei", 0x54},
    {"glPointSize", 0x55}, {"glPointSizex", 0x56}, {"glPolygonOffset", 0x57}, {"glPolygonOffsetx", 0x58},
    {"glPopMatrix", 0x59}, {"glPushMatrix", 0x5A}, {"glReadPixels", 0x5B}, {"glRotatef", 0x5C},
    {"glRotatex", 0x5D}, {"glSampleCoverage", 0x5E}, {"glSampleCoveragex", 0x5F}, {"glScalef", 0x60},
    {"glScalex", 0x61}, {"glScissor", 0x62}, {"glShadeModel", 0x63}, {"glStencilFunc", 0x64},
    {"glStencilMask", 0x65}, {"glStencilOp", 0x66}, {"glTexCoordPointer", 0x67}, {"glTexEnvf", 0x68},
    {"glTexEnvfv", 0x69}, {"glTexEnvx", 0x6A}, {"glTexEnvxv", 0x6B}, {"glTexImage2D", 0x6C},
    {"glTexParameterf", 0x6D}, {"glTexParameterfv", 0x6E}, {"glTexParameterx", 0x6F},
    {"glTexSubImage2D", 0x70}, {"glTranslatef", 0x71}, {"glTranslatex", 0x72}, {"glVertexPointer", 0x73},
    {"glViewport", 0x74}, {"glBindBuffer", 0x75}, {"glBufferData", 0x76}, {"glBufferSubData", 0x77},
    {"glDeleteBuffers", 0x78}, {"glGenBuffers", 0x79}, {"glGetBufferParameteriv", 0x7A}, {"glIsBuffer", 0x7B},
    {"glTexParameteri", 0x7D}, {"glTexParameteriv", 0x7E}, {"glTexParameterxv", 0x7F}, {"glClipPlanex", 0x80},
    {"glClipPlanef", 0x81}, {"glColor4ub", 0x82}, {"glCurrentPaletteMatrixOES", 0x83},
    {"glGetBooleanv", 0x84}, {"glGetClipPlanef", 0x85}, {"glGetClipPlanex", 0x86}, {"glGetFixedv", 0x87},
    {"glGetFloatv", 0x88}, {"glGetLightfv", 0x89}, {"glGetLightxv", 0x8A}, {"glGetMaterialfv", 0x8B},
    {"glGetMaterialxv", 0x8C}, {"glGetPointerv", 0x8D}, {"glGetTexEnvfv", 0x8E}, {"glGetTexEnviv", 0x8F},
    {"glGetTexEnvxv", 0x90}, {"glGetTexParameterfv", 0x91}, {"glGetTexParameteriv", 0x92},
    {"glGetTexParameterxv", 0x93}, {"glIsEnabled", 0x94}, {"glIsTexture", 0x95},
    {"glLoadPaletteFromModelViewMatrixOES", 0x96}, {"glMatrixIndexPointerOES", 0x97},
    {"glPointParameterf", 0x98}, {"glPointParameterx", 0x99}, {"glPointParameterfv", 0x9A},
    {"glPointParameterxv", 0x9B}, {"glPointSizePointerOES", 0x9C}, {"glTexEnvi", 0x9D}, {"glTexEnviv", 0x9E},
    {"glWeightPointerOES", 0x9F}, {"glBlendEquationOES", 0xAB}, {"glBlendFuncSeparateOES", 0xAC},
    {"glBlendEquationSeparateOES", 0xAD}, {"glTexGenfOES", 0xAE}, {"glTexGenfvOES", 0xAF},
    {"glTexGenxOES", 0xB0}, {"glTexGenxvOES", 0xB1}, {"glTexGeniOES", 0xB2}, {"glTexGenivOES", 0xB3},
    {"glGetTexGenivOES", 0xB4}, {"glGetTexGenxvOES", 0xB5}, {"glGetTexGenfvOES", 0xB6},
    {"glIsRenderbufferOES", 0xB7}, {"glBindRenderbufferOES", 0xB8}, {"glDeleteRenderbuffersOES", 0xB9},
    {"glGenRenderbuffersOES", 0xBA}, {"glRenderbufferStorageOES", 0xBB},
    {"glGetRenderbufferParameterivOES", 0xBC}, {"glGetRenderbufferStorageFormatsivOES", 0xBD},
    {"glIsFramebufferOES", 0xBE}, {"glBindFramebufferOES", 0xBF}, {"glDeleteFramebuffersOES", 0xC0},
    {"glGenFramebuffersOES", 0xC1}, {"glCheckFramebufferStatusOES", 0xC2},
    {"glFramebufferTexture2DOES", 0xC3}, {"glFramebufferRenderbufferOES", 0xC5},
    {"glGetFramebufferAttachmentParameterivOES", 0xC6}, {"glGenerateMipmapOES", 0xC7},
    {"glGetPerfMonitorGroupsAMD", 0xC8}, {"glGetPerfMonitorCountersAMD", 0xC9},
    {"glGetPerfMonitorGroupStringAMD", 0xCA}, {"glGetPerfMonitorCounterStringAMD", 0xCB},
    {"glGetPerfMonitorCounterInfoAMD", 0xCC}, {"glGenPerfMonitorsAMD", 0xCD},
    {"glDeletePerfMonitorsAMD", 0xCE}, {"glSelectPerfMonitorCountersAMD", 0xCF},
    {"glBeginPerfMonitorAMD", 0xD0}, {"glEndPerfMonitorAMD", 0xD1}, {"glGetPerfMonitorCounterDataAMD", 0xD2},
};

// The entry points whose shims only forward, and the ones without a shim.
const char* const kForwardOnly[] = {
    "glLoadMatrixfWithHintATI", "glMultMatrixfWithHintATI", "glAlphaFactorfATI", "glFogCoordf",
    "glExtGetTexSubImageTSVR", "glExtGetBufferPointervTSVR", "glExtGetTexturesTSVR", "glExtGetBuffersTSVR",
    "glExtGetRenderbuffersTSVR", "glExtGetSamplersTSVR", "glExtGetFramebuffersTSVR", "glExtGetShadersTSVR",
    "glExtGetProgramsTSVR", "glExtIsProgramBinaryTSVR", "glExtGetTexLevelParameterivTSVR",
    "glExtTexObjectStateOverrideiTSVR", "glExtGetBinningConfigParamivTSVR", "glStartTilingTSVR", "glEndTilingTSVR",
    "glGetDriverControlsTSVR", "glGetDriverControlStringTSVR", "glEnableDriverControlTSVR",
    "glDisableDriverControlTSVR"};
// Nine entry points. They are the difference between the 229 rows of the table and the 220 shims
// counted at the end of the token test, so a name moved in or out of this list changes that count
// as well.
const char* const kNoShim[] = {"glTexImage3DOES", "glTexSubImage3DOES", "glCopyTexSubImage3DOES",
                               "glCompressedTexImage3DOES", "glCompressedTexSubImage3DOES", "glBindVertexArrayOES",
                               "glDeleteVertexArraysOES", "glGenVertexArraysOES", "glIsVertexArrayOES"};

// The table rows below paste the kind column of gl1.def unquoted into an initializer, so these
// enumerators have to keep the spelling used there.
enum Kind { RECORD, FORWARD, NONE };
// One entry of gl1.def cut down to the columns the tests compare. The slot is -1 for an entry
// point without a place in the driver table, and the number is 0 for one without an API token.
struct Row {
  int slot;
  const char* name;
  Kind kind;
  unsigned number;
};
// Built by including gl1.def with its entry macro defined to emit one initializer per entry, so
// the rows keep the order of that file. The slotless variant is an alias of the same macro and
// therefore takes the same columns. The name is stringized, so an entry for glClear yields
// "glClear", and the trailing variadic part swallows columns that are not needed here.
const Row kRows[] = {
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, ...) {slot, #name, kind, number},
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
};

// Linear search by content: the std::string on the left makes the comparison look at characters,
// not at pointer values. The caller passes the element count, since the array has decayed to a
// pointer here.
bool listed(const char* const* list, size_t n, const std::string& name) {
  for (size_t i = 0; i < n; ++i)
    if (name == list[i]) return true;
  return false;
}

// The index of a row has to equal its slot number, because the table tests later use the same
// index both for a name in kSlotNames and for a pointer in the driver table.
TEST(Gl1Api, SlotsFollowTheDriverTableOrder) {
  // The size is asserted before any indexing: 228 slots plus one slotless entry. A shorter table
  // would make the loop and the access to row 228 read past its end.
  ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), 229u);
  for (int i = 0; i < 228; ++i) {
    EXPECT_EQ(kRows[i].slot, i);
    EXPECT_STREQ(kRows[i].name, kSlotNames[i]) << "slot " << i;
  }
  // The entry without a slot comes last, so it does not shift the slots before it.
  EXPECT_EQ(kRows[228].slot, -1);
  EXPECT_STREQ(kRows[228].name, "glGetRenderbufferStorageFormatsivOES");
}

// Works in two passes. The first goes from the typed numbers to the rows and demands a matching
// number and kind RECORD; the second goes over all rows and demands that those not met in the
// first pass have number 0 and are on one of the lists without a token. Together they leave no row
// unclassified.
TEST(Gl1Api, TokenNumbersAndKindsFollowTheirRecordKinds) {
  std::set<std::string> numbered;
  for (const auto& t : kTokenNumbers) {
    // Remembered so that the second pass can tell rows with a token from those without.
    numbered.insert(t.name);
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (t.name == std::string(r.name)) row = &r;
    // Asserted, not just expected, because the next checks dereference the row. A name that is
    // typed above but absent from gl1.def ends the test here and is named in the message.
    ASSERT_NE(row, nullptr) << t.name;
    // The numbers cannot be derived from the slot or from the position in the list: glAlphaFunc
    // has slot 0 but number 0x02, and the list steps from 0x7B to 0x7D.
    EXPECT_EQ(row->number, t.number) << t.name;
    EXPECT_EQ(row->kind, RECORD) << t.name;
  }
  unsigned shims = 0;
  for (const Row& r : kRows) {
    // Counted before the skip below, so that rows with a token are included. Placed after it, the
    // counter would reach only the 24 forwarding entries.
    if (r.kind != NONE) ++shims;
    if (numbered.count(r.name)) continue;
    // Zero stands for no token; the smallest typed number is 0x02, so the two cannot be confused.
    EXPECT_EQ(r.number, 0u) << r.name;
    // glFramebufferTexture3DOES forwards too, so that the program's call reaches the driver.
    if (listed(kForwardOnly, sizeof(kForwardOnly) / sizeof(*kForwardOnly), r.name) ||
        std::string(r.name) == "glFramebufferTexture3DOES")
      EXPECT_EQ(r.kind, FORWARD) << r.name;
    else if (listed(kNoShim, sizeof(kNoShim) / sizeof(*kNoShim), r.name))
      EXPECT_EQ(r.kind, NONE) << r.name;
    else
      ADD_FAILURE() << r.name << " has neither a token nor a record kind";
  }
  // 196 entries with a token plus 24 that only forward (the 23 listed and
  // glFramebufferTexture3DOES) make 220; the nine without a shim complete the 229 rows.
  EXPECT_EQ(shims, 220u);
}

// One vendor directory's tools library, opened with local binding.
struct Tools {
  // Stays open once loaded: the struct has no destructor that closes it, so the function pointers
  // and the table address below remain valid for all tests that share the instance.
  void* library = nullptr;
  std::string dir;
  uint32_t (*init)(uint32_t) = nullptr;
  void (*release)() = nullptr;
  void (*select)(uint32_t) = nullptr;
  // The address of the library's own table pointer, not a copy of its value. Reading through it
  // after each init or release shows the current state, with null meaning that no table is loaded.
  _YGLToolsDriverTable** table = nullptr;

  // The directory ends in a slash so that file names can be appended directly. If the library does
  // not open, the constructor leaves the other members null and ok() reports it. Local binding
  // matters because the instances load libraries that export the same symbol names; every symbol
  // is looked up through its own handle.
  explicit Tools(const char* name) : dir(std::string(Y3D_GL1_VENDOR_ROOT) + "/" + name + "/lib/egl/") {
    library = dlopen((dir + "liby3dtools_ombrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    init = reinterpret_cast<uint32_t (*)(uint32_t)>(dlsym(library, "yglToolsIndirectInit"));
    release = reinterpret_cast<void (*)()>(dlsym(library, "yglToolsIndirectRelease"));
    select = reinterpret_cast<void (*)(uint32_t)>(dlsym(library, "yglToolsIndirectJumpTableSelectTarget"));
    table = static_cast<_YGLToolsDriverTable**>(dlsym(library, "g_pYGLAPIDrvFunctionsInstance"));
  }
  // To be asserted before anything else is used, since a failed open or a single missing symbol
  // leaves a null pointer behind.
  bool ok() const { return library && init && release && select && table; }
  // Views the table structure as a plain array of pointers, so that slot i can be compared with
  // the export of the same index. Valid only while a table is loaded, as it dereferences the
  // current table pointer.
  void** slots() const { return reinterpret_cast<void**>(*table); }
  // Asks the loader whether the file is already in the process, without loading it. A successful
  // query still takes a reference, which is given back at once; otherwise the query itself would
  // keep the driver open and the checks after the last release would fail.
  bool isOpen(const char* file) const {
    void* h = dlopen((dir + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
};

// All three instances are built on the first call, whichever name is asked for, and then shared by
// the tests of this process. Each test therefore has to release what it loaded. A name that
// matches neither of the first two selects the directory without a driver.
Tools& tools(const char* name) {
  static Tools full("gl1layer"), noSelector("gl1layer_noselector"), noDriver("gl1layer_nodriver");
  std::string n(name);
  return n == "gl1layer" ? full : n == "gl1layer_noselector" ? noSelector : noDriver;
}

// Selector 1 leads to this library; the tests expect the software library for 0 and for 2.
const char kDriver[] = "libGLESv1_CM_ombrel.so";
const char kSoftware[] = "libGLES_android.so";

// The driver library the table was loaded from, held open while the test looks at it.
struct Held {
  void* handle;
  // Takes a reference only if the library is already loaded, so the handle is null when init
  // opened something else. It does not load a driver by itself and thus cannot hide a failed init.
  Held(const Tools& t, const char* file) : handle(dlopen((t.dir + file).c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
  // The reference must be gone before the final release is checked, which is why the tests keep
  // this object in an inner block. One that lived longer would keep the library open after the
  // table had let go of it.
  ~Held() {
    if (handle) dlclose(handle);
  }
  // T is either a function pointer type, for the helpers of the fake driver, or void* when only
  // the address is compared. A missing symbol gives null, so a helper that is called directly must
  // exist.
  template <typename T>
  T sym(const char* name) const {
    return reinterpret_cast<T>(dlsym(handle, name));
  }
};

// Follows the reference count through two loads and two releases: the table appears with the first
// init, survives the first release and vanishes with the second.
TEST(Gl1Table, LoadsTheDriverBySelectorAndKeepsItForLaterLoads) {
  Tools& t = tools("gl1layer");
  ASSERT_TRUE(t.ok()) << dlerror();
  // Requires a start without a loaded table; otherwise the first init would merely add a reference
  // and the choice of library would not be tested.
  ASSERT_EQ(*t.table, nullptr);
  ASSERT_EQ(t.init(1), 1u);
  EXPECT_TRUE(t.isOpen(kDriver));
  EXPECT_FALSE(t.isOpen(kSoftware));
  // A second load with the other selector only counts a reference.
  _YGLToolsDriverTable* first = *t.table;
  // Selector 0 would pick the software library on a fresh load. Here the call still succeeds, but
  // the table pointer stays the same and the software library stays closed.
  ASSERT_EQ(t.init(0), 1u);
  EXPECT_EQ(*t.table, first);
  EXPECT_FALSE(t.isOpen(kSoftware));
  {
    Held driver(t, kDriver);
    ASSERT_NE(driver.handle, nullptr);
    // The fake driver names itself, which proves that the handle belongs to the intended library
    // and not just to a file that was found.
    EXPECT_STREQ(driver.sym<const char* (*)()>("fake_gles1_library")(), "GLESv1_CM_ombrel");
    for (int i = 0; i < 228; ++i) {
      // Driver exports carry a prefix before the GL name, so slot 0 is compared with
      // yglDrvAPI_glAlphaFunc.
      std::string name = std::string("yglDrvAPI_") + kSlotNames[i];
      void* exported = dlsym(driver.handle, name.c_str());
      // The fake driver leaves out this one export on purpose of the test: the lookup has to give
      // null, while the slot must still hold something callable.
      if (name == "yglDrvAPI_glFogCoordf") {
        EXPECT_EQ(exported, nullptr);
        EXPECT_NE(t.slots()[i], nullptr) << "a missing export has a stub";
      } else {
        // Equality of addresses shows that the slot points straight at the driver's function, with
        // no wrapper between them.
        EXPECT_EQ(t.slots()[i], exported) << name;
      }
    }
    // The stub of the missing export answers like an absent driver; the others reach the driver.
    (*t.table)->glFogCoordf(1.0f);
    // Besides its result, this call matters for the counter read below: it is the single
    // glGetError call made through the table in this test.
    EXPECT_EQ((*t.table)->glGetError(), 0u);
    // The fake driver counts calls by slot. The count of 0 for glFogCoordf shows that its stub
    // kept the call to itself, and the count of 1 for glGetError shows that the other call
    // arrived.
    auto calls = driver.sym<uint32_t (*)(uint32_t)>("fake_gles1_calls");
    EXPECT_EQ(calls(YGL_SLOT_glFogCoordf), 0u);
    EXPECT_EQ(calls(YGL_SLOT_glGetError), 1u);
    // The value is read back from the driver after each call. Using 1 and then 0 shows that the
    // selection follows the argument and is not left at an initial value.
    t.select(1);
    EXPECT_EQ(driver.sym<uint32_t (*)()>("fake_gles1_target")(), 1u);
    t.select(0);
    EXPECT_EQ(driver.sym<uint32_t (*)()>("fake_gles1_target")(), 0u);
  }
  // Two loads are outstanding, so this release only lowers the count from 2 to 1; table and driver
  // must both still be there.
  t.release();
  EXPECT_NE(*t.table, nullptr);
  EXPECT_TRUE(t.isOpen(kDriver));
  // The last reference goes: the table pointer is cleared and the driver library is closed. The
  // temporary handle from the block above has already been dropped, so it cannot affect the
  // result.
  t.release();
  EXPECT_EQ(*t.table, nullptr);
  EXPECT_FALSE(t.isOpen(kDriver));
  t.select(1);  // nothing to select
  t.release();  // nothing to release
  EXPECT_EQ(*t.table, nullptr);
}

// Selector 2 is tried next to 0 to show that the software library is the choice for values other
// than 1, not a special case for zero.
TEST(Gl1Table, AnyOtherSelectorLoadsTheSoftwareLibrary) {
  Tools& t = tools("gl1layer");
  ASSERT_TRUE(t.ok());
  for (uint32_t selector : {0u, 2u}) {
    ASSERT_EQ(t.init(selector), 1u);
    EXPECT_TRUE(t.isOpen(kSoftware));
    EXPECT_FALSE(t.isOpen(kDriver));
    {
      Held software(t, kSoftware);
      // This slot tells the two libraries apart: the GL ES 1 driver lacks the export and gets a
      // stub, while here the slot equals the address exported by the software library.
      EXPECT_EQ(t.slots()[YGL_SLOT_glFogCoordf], software.sym<void*>("yglDrvAPI_glFogCoordf"));
    }
    // Brings the count back to zero before the next selector; without it the second init would
    // only add a reference to the table already loaded.
    t.release();
    EXPECT_EQ(*t.table, nullptr);
  }
}

// A failed init must leave nothing behind: it returns 0, the table pointer stays null and neither
// library remains open. The second pass through the loop repeats this after an earlier failure,
// with the other selector.
TEST(Gl1Table, ADriverWithoutSelectorIsNotLoaded) {
  Tools& t = tools("gl1layer_noselector");
  ASSERT_TRUE(t.ok());
  for (uint32_t selector : {1u, 0u}) {
    EXPECT_EQ(t.init(selector), 0u);
    EXPECT_EQ(*t.table, nullptr);
    EXPECT_FALSE(t.isOpen(kDriver));
    EXPECT_FALSE(t.isOpen(kSoftware));
  }
  // Both calls are made with no table loaded. There is no value to compare; the test passes if
  // they return normally.
  t.release();
  t.select(1);
}

TEST(Gl1Table, NoDriverLogsTheLoadersError) {
  Tools& t = tools("gl1layer_nodriver");
  ASSERT_TRUE(t.ok());
  // Cleared first and captured only around init, so that the text examined below comes from this
  // one load.
  android_test_log_clear();
  android_test_log_capture(1);
  EXPECT_EQ(t.init(1), 0u);
  android_test_log_capture(0);
  EXPECT_EQ(*t.table, nullptr);
  char log[2048];
  android_test_log_read(log, sizeof(log));
  std::string text(log);
  // The message has to contain the full path that was tried, followed by an opening parenthesis
  // that introduces the loader's own text.
  EXPECT_NE(text.find("PROFILER: Unable to load " + t.dir + kDriver + " ("), std::string::npos) << text;
  // This is the wording of the C library's loader for a file that is not there, so the check shows
  // that its error text is passed on. It depends on that wording, which another C library may
  // phrase differently.
  EXPECT_NE(text.find("cannot open shared object file"), std::string::npos) << text;
}

}  // namespace

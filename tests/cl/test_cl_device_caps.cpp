// The device capability record filled through the driver table from the stand-in OpenCL
// driver: its layout as the system's table gives it, its fields equal to what the driver answers,
// and the refusals that drop it or only leave a field 0.
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cl_golden.h"
#include "cl_standin_support.h"
#include "ycltools_device_caps.h"

namespace {

// The driver table of the stand-in this test is linked to.
YCLDriver standinDriver() {
  // Built on the first call and kept for the whole run. The YCLDriver returned holds only a
  // pointer into this table, so the table has to outlive every copy of it.
  static std::vector<YCLDrvFunction> table = [] {
    std::vector<YCLDrvFunction> t(YCL_SLOT_COUNT);
    // Fills each slot listed in kClGolden with the driver's own function, found by name among the
    // symbols loaded in the process. The other slots stay null, as does one whose name is not
    // found.
    for (const ClGoldenSlot& g : kClGolden)
      t[g.slot] = reinterpret_cast<YCLDrvFunction>(dlsym(RTLD_DEFAULT, (std::string("yCLDrvAPI_") + g.name).c_str()));
    return t;
  }();
  return YCLDriver{table.data()};
}

// Copies the bytes out because a field need not be aligned for its type: the platform handle is 8
// bytes wide and sits at 4948, which is not a multiple of 8.
template <class T>
T at(const std::vector<uint8_t>& record, size_t offset) {
  T v{};
  memcpy(&v, record.data() + offset, sizeof v);
  return v;
}

// Reads up to the first NUL, so a text field filled with zeros gives an empty string.
std::string textAt(const std::vector<uint8_t>& record, size_t offset) {
  return std::string(reinterpret_cast<const char*>(record.data() + offset));
}

TEST(ClDeviceCaps, TheLayoutIsTheSystemsTable) {
  // {offset, bytes, information} as the record's table gives them; the vendor ids and the
  // OpenCL 1.2 ones may fail.
  const struct {
    uint16_t offset, bytes;
    cl_device_info info;
  } kGolden[] = {
      {12, 4, 0x100D},   {16, 8, 0x1000},   {24, 4, 0x1001},   {28, 4, 0x1002},   {32, 4, 0x1003},
      {36, 4, 0x1004},   {40, 4, 0x1006},   {44, 4, 0x1007},   {48, 4, 0x1008},   {52, 4, 0x1009},
      {56, 4, 0x100A},   {60, 4, 0x100B},   {64, 4, 0x100C},   {68, 4, 0x100D},   {72, 4, 0x100E},
      {76, 4, 0x100F},   {80, 8, 0x1010},   {88, 4, 0x1011},   {92, 4, 0x1012},   {96, 4, 0x1013},
      {100, 4, 0x1014},  {104, 4, 0x1015},  {108, 4, 0x1016},  {112, 4, 0x1017},  {116, 4, 0x1018},
      {120, 4, 0x1019},  {124, 4, 0x101A},  {128, 8, 0x101B},  {136, 4, 0x101C},  {140, 4, 0x101D},
      {144, 8, 0x101E},  {152, 8, 0x101F},  {160, 8, 0x1020},  {168, 4, 0x1021},  {172, 4, 0x1022},
      {176, 8, 0x1023},  {184, 4, 0x1024},  {188, 4, 0x1025},  {192, 4, 0x1026},  {196, 4, 0x1027},
      {200, 4, 0x1028},  {208, 8, 0x1029},  {216, 8, 0x102A},  {224, 8, 0x1032},  {232, 4, 0xA800},
      {236, 4, 0xA801},  {240, 4, 0xA803},  {244, 1024, 0xA802}, {1268, 96, 0x1005}, {1364, 256, 0x102B},
      {1620, 256, 0x102C}, {1876, 512, 0x102D}, {2388, 256, 0x102E}, {2644, 256, 0x102F}, {2900, 2048, 0x1030},
      {4948, 256, 0x1031}, {5204, 4, 0x1035}, {5208, 4, 0x103E}, {5212, 1024, 0x103F}, {6236, 4, 0x1042},
      {6240, 4, 0x1043}, {6248, 8, 0x1045}, {6256, 128, 0x1044}, {6384, 128, 0x1046},
  };
  // Stops the test when the counts differ, since the loop uses one index for both tables.
  ASSERT_EQ(sizeof kGolden / sizeof kGolden[0], size_t(YCL_DEVICE_CAPS_FIELDS));
  for (int i = 0; i < YCL_DEVICE_CAPS_FIELDS; ++i) {
    const YCLDeviceCapsField& f = kYCLDeviceCapsFields[i];
    EXPECT_EQ(f.offset, kGolden[i].offset) << i;
    EXPECT_EQ(f.bytes, kGolden[i].bytes) << i;
    EXPECT_EQ(f.info, kGolden[i].info) << i;
    // The range from 0x103E to 0x1046 leaves out 0x1035, which therefore must not be marked as one
    // that may fail.
    const bool vendorOr12 = (f.info >= 0xA800) || f.info == 0x1032 || (f.info >= 0x103E && f.info <= 0x1046);
    EXPECT_EQ(f.mayFail, vendorOr12) << i;
    // size_t and handle information is asked at its own width and kept as its low 32 bits.
    const bool sized = f.info == 0x1004 || (f.info >= 0x1011 && f.info <= 0x1015) || f.info == 0x1017 ||
                       f.info == 0x1025 || f.info == 0x1042;
    // The width decides first: 1024 bytes are copied as bytes and 8 bytes are a 64-bit value. Of
    // the 4-byte fields, 0x1004 is in the list above and is asked as a size, while 0x1002 is a
    // plain 32-bit value.
    const YCLDeviceCapsKind kind = f.bytes > 8 ? YCL_CAPS_BYTES : f.bytes == 8 ? YCL_CAPS_U64 : sized ? YCL_CAPS_SIZE : YCL_CAPS_U32;
    EXPECT_EQ(f.kind, kind) << i;
    EXPECT_LE(f.offset + f.bytes, YCL_DEVICE_CAPS_SIZE);
    if (i > 0) {
      // Fields stand in rising order and do not overlap, but gaps are allowed: the field at 200
      // ends at 204 and the next starts at 208.
      EXPECT_GE(f.offset, kYCLDeviceCapsFields[i - 1].offset + kYCLDeviceCapsFields[i - 1].bytes) << i;
    }
  }
}

TEST(ClDeviceCaps, FieldsHoldWhatTheDriverAnswers) {
  cl_device_id d = clDevice();
  // Filled with 0xEE beforehand, so that a 0 found later, as in the gaps at 204 and 6244, was
  // written by the fill and not left over from the buffer.
  std::vector<uint8_t> record(YCL_DEVICE_CAPS_SIZE, 0xEE);
  ASSERT_TRUE(yclToolsFillDeviceCaps(standinDriver(), d, record.data()));
  // The record opens with its size. The last field starts at 6384 and has 128 bytes, which ends it
  // at 6512.
  EXPECT_EQ(at<uint32_t>(record, 0), 6512u);
  EXPECT_EQ(at<uint32_t>(record, 4), 0u);
  EXPECT_EQ(at<uint32_t>(record, 8), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d)));
  EXPECT_EQ(at<uint64_t>(record, 16), uint64_t(CL_DEVICE_TYPE_GPU));
  size_t group = 0;
  cl_uint units = 0, bits = 0;
  cl_ulong global = 0;
  clGetDeviceInfo(d, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
  clGetDeviceInfo(d, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr);
  clGetDeviceInfo(d, CL_DEVICE_ADDRESS_BITS, sizeof bits, &bits, nullptr);
  clGetDeviceInfo(d, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof global, &global, nullptr);
  EXPECT_EQ(at<uint32_t>(record, 36), static_cast<uint32_t>(group));
  EXPECT_EQ(at<uint32_t>(record, 28), units);
  EXPECT_EQ(at<uint32_t>(record, 12), bits);
  // The address bits are stored twice, at 12 and at 68, as the table lists 0x100D for both.
  EXPECT_EQ(at<uint32_t>(record, 68), bits);
  EXPECT_EQ(at<uint64_t>(record, 152), global);
  EXPECT_EQ(at<uint32_t>(record, 240), units);  // the vendor's shader cores
  EXPECT_EQ(textAt(record, 244), deviceText(d, CL_DEVICE_GPU_DESCRIPTION_TSVR));
  EXPECT_EQ(textAt(record, 1364), deviceText(d, CL_DEVICE_NAME));
  EXPECT_EQ(textAt(record, 2644), deviceText(d, CL_DEVICE_VERSION));
  EXPECT_EQ(textAt(record, 2900), deviceText(d, CL_DEVICE_EXTENSIONS));
  EXPECT_EQ(at<cl_platform_id>(record, 4948), clPlatform());
  EXPECT_EQ(at<uint32_t>(record, 204), 0u);
  EXPECT_EQ(at<uint32_t>(record, 6244), 0u);
  size_t sizes[3] = {};
  clGetDeviceInfo(d, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof sizes, sizes, nullptr);
  // The work item sizes are kept at full size_t width, 8 bytes each here, so the third one is at
  // 1268 + 16.
  EXPECT_EQ(at<size_t>(record, 1268), sizes[0]);
  EXPECT_EQ(at<size_t>(record, 1268 + 16), sizes[2]);
}

TEST(ClDeviceCaps, RefusalsDropTheRecordOrLeaveAVendorField0) {
  cl_device_id d = clDevice();
  // One buffer serves all the cases and is not cleared between them.
  std::vector<uint8_t> record(YCL_DEVICE_CAPS_SIZE);
  const struct {
    const char* name;
    int which;     // a switch, or -1
    int slot;      // a failing slot, or -1
    bool sent;
  } kCases[] = {
      {"extensions longer than their 2048 bytes", YSTANDIN_CL_LONG_EXTENSIONS, -1, false},
      {"vendor ids refused", YSTANDIN_CL_FAIL_VENDOR_IDS, -1, true},
      {"every query refused", -1, 3, false},
      {"an early device", YSTANDIN_CL_EARLY_DEVICE, -1, true},
  };
  for (const auto& c : kCases) {
    // The refusal is set up before the fill and taken back by the reset at the end of the round,
    // so that it does not reach the next case. A -1 means that this kind of refusal is not used.
    if (c.which >= 0) ystandinCLTestSwitch(c.which, 1);
    if (c.slot >= 0) ystandinCLTestFailSlot(c.slot, 1);
    EXPECT_EQ(yclToolsFillDeviceCaps(standinDriver(), d, record.data()), c.sent) << c.name;
    if (c.which == YSTANDIN_CL_FAIL_VENDOR_IDS) {
      // The four vendor fields lie side by side from 232, and the last, 1024 bytes at 244, ends at
      // 1268. The device name after them must still be there.
      for (size_t i = 232; i < 1268; ++i) ASSERT_EQ(record[i], 0) << c.name << " byte " << i;
      EXPECT_NE(textAt(record, 1364), "");
    }
    if (c.which == YSTANDIN_CL_EARLY_DEVICE) {
      // Searching backwards from position 0 can match only at the start, so this tests the
      // beginning of the version text and leaves the rest open.
      EXPECT_EQ(textAt(record, 2644).rfind("OpenCL 1.1 Ombrel(TM) 3", 0), 0u);
    }
    ystandinCLTestReset();
  }
  EXPECT_FALSE(yclToolsFillDeviceCaps(standinDriver(), nullptr, record.data()));
  EXPECT_FALSE(yclToolsFillDeviceCaps(YCLDriver{}, d, record.data()));  // no table loaded
}

}  // namespace

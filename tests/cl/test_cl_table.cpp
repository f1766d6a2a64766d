// The OpenCL API table as the build expands it, against the system's own tables written down in
// cl_golden.h: the slot order, the names, which rows have a shim and their token numbers.
#include <gtest/gtest.h>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "cl_golden.h"

namespace {

TEST(ClApiTable, TheExpandedTableIsTheSystemsTable) {
  const char* const names[] = {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) #name,
#include "cl.def"
  };
  const uint32_t numbers[] = {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) number,
#include "cl.def"
  };
  const int shims[] = {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) shim,
#include "cl.def"
  };
  ASSERT_EQ(sizeof names / sizeof names[0], 133u);
  int shimCount = 0;
  for (const ClGoldenSlot& g : kClGolden) {
    EXPECT_STREQ(names[g.slot], g.name) << g.slot;
    EXPECT_EQ(numbers[g.slot], g.number) << g.name;
    EXPECT_EQ(shims[g.slot], g.number != 0 ? 1 : 0) << g.name;
    shimCount += shims[g.slot];
  }
  EXPECT_EQ(shimCount, 115);
  EXPECT_EQ(YCL_SLOT_clEnqueueNDRangeKernel, 67);
  EXPECT_EQ(YCL_SLOT_clGetDeviceImageInfoTSVR, 129);
}

}  // namespace

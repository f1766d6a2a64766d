// OpenCL programs on PoCL directly and through the launcher on the stand-in OpenCL driver: our
// sample computes the same checksums both ways while the platform it sees is the vendor's, and
// clinfo and clpeak, unmodified, run to their end on the vendor's GPU.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;

TEST(ClPrograms, TheSampleComputesTheSameThroughTheDriver) {
  TempDir dir("y3d_cl_sample");
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> args = {Y3D_CL_SAMPLE_PROGRAM, "--iterations", "3", "--pause-ms", "10"};
  const std::string direct = dir.file("direct.txt"), launched = dir.file("launched.txt");
  ASSERT_EQ(run(args, childEnv({}), direct, 300), 0) << readFile(direct);
  std::vector<std::string> throughDriver = {kLauncher, "--"};
  throughDriver.insert(throughDriver.end(), args.begin(), args.end());
  ASSERT_EQ(run(throughDriver, childEnv({}), launched, 300), 0) << readFile(launched);
  const std::string a = readFile(direct), b = readFile(launched);
  const auto sumsA = linesWith(a, "iteration "), sumsB = linesWith(b, "iteration ");
  EXPECT_EQ(sumsA.size(), 3u) << a;
  EXPECT_EQ(sumsA, sumsB) << a << "\n----\n" << b;
  EXPECT_EQ(linesWith(a, "checksum "), linesWith(b, "checksum "));
  // PoCL's platform directly; the vendor's, with its GPU and its monitor, through the driver.
  EXPECT_EQ(linesWith(a, "platform: ").size(), 1u) << a;
  EXPECT_EQ(linesWith(a, "platform: ")[0].find("TESSAVAR"), std::string::npos) << a;
  ASSERT_EQ(linesWith(b, "platform: ").size(), 1u) << b;
  EXPECT_NE(linesWith(b, "platform: ")[0].find("(TESSAVAR)"), std::string::npos) << b;
  ASSERT_EQ(linesWith(b, "device: ").size(), 1u) << b;
  EXPECT_NE(linesWith(b, "device: ")[0].find("(GPU)"), std::string::npos) << b;
  EXPECT_EQ(linesWith(b, "vendor monitor: 1 kernel(s) between reads").size(), 1u) << b;
}

TEST(ClPrograms, ClinfoSeesTheVendorsGpu) {
  if (!fileExists("/usr/bin/clinfo")) GTEST_SKIP() << "clinfo is not installed";
  TempDir dir("y3d_clinfo");
  const std::string out = dir.file("clinfo.txt");
  ASSERT_EQ(run({kLauncher, "--", "/usr/bin/clinfo"}, childEnv({}), out, 300), 0) << readFile(out);
  const std::string text = readFile(out);
  const auto vendor = linesWith(text, "  Platform Vendor");
  ASSERT_FALSE(vendor.empty()) << text;
  EXPECT_NE(vendor[0].find("TESSAVAR"), std::string::npos) << vendor[0];
  const auto type = linesWith(text, "  Device Type");
  ASSERT_FALSE(type.empty()) << text;
  EXPECT_NE(type[0].find("GPU"), std::string::npos) << type[0];
  EXPECT_EQ(type[0].find("CPU"), std::string::npos) << type[0];
}

// Through the driver, with nothing captured, clinfo lists what it lists on PoCL alone but for
// the vendor and the device type: the lines that name them (the platform's vendor, the device's
// type, the contexts made by type) and the ICD loader's section, whose loader is the vendor's
// driver itself through the launcher.
std::vector<std::string> withoutVendorAndType(const std::string& listing) {
  std::vector<std::string> kept;
  size_t pos = 0;
  for (size_t nl; (nl = listing.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    const std::string line = listing.substr(pos, nl - pos);
    if (line.rfind("ICD loader properties", 0) == 0) break;
    if (line.find("Vendor") != std::string::npos || line.find("Device Type") != std::string::npos ||
        line.find("CL_DEVICE_TYPE_") != std::string::npos)
      continue;
    kept.push_back(line);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  return kept;
}

TEST(ClPrograms, ClinfoListsWhatPoclListsButTheVendorAndTheDeviceType) {
  if (!fileExists("/usr/bin/clinfo")) GTEST_SKIP() << "clinfo is not installed";
  TempDir dir("y3d_clinfo_listing");
  const std::string direct = dir.file("direct.txt"), launched = dir.file("launched.txt");
  const auto env = childEnv({{"debug.egl.profiler", "0"}});  // nothing listens for a profiler
  ASSERT_EQ(run({"/usr/bin/clinfo"}, env, direct, 300), 0) << readFile(direct);
  ASSERT_EQ(run({kLauncher, "--", "/usr/bin/clinfo"}, env, launched, 300), 0) << readFile(launched);
  const std::string a = readFile(direct), b = readFile(launched);
  const std::vector<std::string> kept = withoutVendorAndType(a);
  EXPECT_GT(kept.size(), 100u) << a;
  EXPECT_EQ(kept, withoutVendorAndType(b)) << a << "\n----\n" << b;
  // What differs is the vendor's: its name and its GPU, where PoCL alone shows its own and a CPU.
  EXPECT_NE(a.find("Device Type                                     CPU"), std::string::npos) << a;
  EXPECT_NE(b.find("Device Type                                     GPU"), std::string::npos) << b;
  EXPECT_NE(b.find("Platform Vendor                                 TESSAVAR"), std::string::npos) << b;
  EXPECT_EQ(linesWith(a, "  Device Vendor"), linesWith(b, "  Device Vendor")) << "PoCL's device vendor stays";
}

// clpeak prints no vendor: the dynamic loader's own record of its bindings shows that its launches
// went to the driver.
TEST(ClPrograms, ClpeakMeasuresKernelLatencyThroughTheDriver) {
  if (!fileExists("/usr/bin/clpeak")) GTEST_SKIP() << "clpeak is not installed";
  TempDir dir("y3d_clpeak");
  const std::string out = dir.file("clpeak.txt");
  const std::string bindings = dir.file("bindings");
  const pid_t pid = start({kLauncher, "--", "/usr/bin/clpeak", "--kernel-latency"},
                          childEnv({{"LD_DEBUG", "bindings"}, {"LD_DEBUG_OUTPUT", bindings}}), out);
  ASSERT_GT(pid, 0);
  const std::string loaderLog = bindings + "." + std::to_string(pid);
  dir.file("bindings." + std::to_string(pid));
  ASSERT_EQ(finish(pid, 600), 0) << readFile(out);
  EXPECT_NE(readFile(out).find("Kernel launch latency"), std::string::npos) << readFile(out);
  const std::string log = readFile(loaderLog);
  const std::string driver = std::string(Y3D_BUILD_VENDOR_DIR) + "/libOpenCL.so";
  bool launched = false;
  size_t pos = 0;
  for (size_t nl; !launched && (nl = log.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    const std::string line = log.substr(pos, nl - pos);
    launched = line.find("to " + driver) != std::string::npos && line.find("`clEnqueueNDRangeKernel'") != std::string::npos;
  }
  EXPECT_TRUE(launched) << "no binding of clEnqueueNDRangeKernel to " << driver;
}

}  // namespace

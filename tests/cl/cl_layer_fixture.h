// A test of the OpenCL layer's parts on the stand-in OpenCL driver over PoCL: the instance the
// driver started, channel 0 read back as tokens, a context with its queue, a kernel that adds one
// to each element of a buffer, and the stand-in's ledger of the objects made and released.
#ifndef Y3D_TESTS_CL_LAYER_FIXTURE_H
#define Y3D_TESTS_CL_LAYER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cl_capture_support.h"
#include "cl_standin_support.h"
#include "opencl_standin_test_control.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "ycltools_state.h"

inline const char* const kAddOneSource =
    "__kernel void add_one(__global int* data) { data[get_global_id(0)] += 1; }\n";

class ClLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cltest::startCapturingInstance(&capture, &instance, &core));
    session = std::make_unique<ClSession>();
    program = session->build(kAddOneSource);
    cl_int e = CL_SUCCESS;
    kernel = clCreateKernel(program, "add_one", &e);
    ASSERT_EQ(e, CL_SUCCESS);
    buffer = clCreateBuffer(session->context, CL_MEM_READ_WRITE, sizeof(cl_int) * kItems, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof buffer, &buffer), CL_SUCCESS);
    const cl_int zero = 0;
    ASSERT_EQ(clEnqueueFillBuffer(session->queue, buffer, &zero, sizeof zero, 0, sizeof(cl_int) * kItems, 0, nullptr,
                                  nullptr),
              CL_SUCCESS);
    ASSERT_EQ(clFinish(session->queue), CL_SUCCESS);
    ystandinCLTestLedger(1);
  }
  void TearDown() override {
    if (buffer) clReleaseMemObject(buffer);
    if (kernel) clReleaseKernel(kernel);
    if (program) clReleaseProgram(program);
    session.reset();
    ystandinCLTestReset();
    capture.reset();
    yclToolsTestSetTimeDivisor(1);
  }

  // A launch as the layer's parts see one: through the driver's own entry point, past the launch's
  // shim (which samples and replaces kernels itself).
  cl_int launch(cl_command_queue queue, cl_kernel k, size_t items = kItems, cl_uint waits = 0,
                const cl_event* waitList = nullptr) {
    return yCLDrvAPI_clEnqueueNDRangeKernel(queue, k, 1, nullptr, &items, nullptr, waits, waitList, nullptr);
  }
  std::vector<cl_int> contents() {
    std::vector<cl_int> out(kItems);
    EXPECT_EQ(clEnqueueReadBuffer(session->queue, buffer, CL_TRUE, 0, sizeof(cl_int) * kItems, out.data(), 0, nullptr,
                                  nullptr),
              CL_SUCCESS);
    return out;
  }
  size_t mark() { return y3dtest::flushedCount(*capture, core); }
  std::vector<y3dtest::Token> since(size_t from) { return y3dtest::flushedSince(*capture, core, from); }
  static std::vector<y3dtest::Token> only(const std::vector<y3dtest::Token>& tokens, std::vector<uint32_t> ids) {
    std::vector<y3dtest::Token> out;
    for (const y3dtest::Token& t : tokens)
      for (uint32_t id : ids)
        if (t.id == id) out.push_back(t);
    return out;
  }
  static ystandin_cl_ledger ledger() {
    ystandin_cl_ledger l;
    ystandinCLTestLedgerRead(&l);
    return l;
  }
  // Every event, kernel and program made since SetUp has been released.
  static void expectBalanced(const ystandin_cl_ledger& l) {
    for (int kind : {YSTANDIN_CL_EVENTS, YSTANDIN_CL_KERNELS, YSTANDIN_CL_PROGRAMS})
      EXPECT_EQ(l.made[kind] + l.retained[kind], l.released[kind]) << "kind " << kind;
  }

  static constexpr size_t kItems = 64;
  std::unique_ptr<y3dtest::ChannelZeroCapture> capture;
  YCLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
  std::unique_ptr<ClSession> session;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  cl_mem buffer = nullptr;
};

#endif

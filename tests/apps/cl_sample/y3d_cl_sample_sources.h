// The OpenCL sources of y3d_cl_sample, shared with the tests that check what a capture of it
// holds.
#ifndef Y3D_CL_SAMPLE_SOURCES_H
#define Y3D_CL_SAMPLE_SOURCES_H

const char* const kSourceA =
    "#include \"shared.h\"\n"
    "kernel void scale(global const int* in, global int* out, int factor) {\n"
    "  size_t i = get_global_id(0);\n"
    "  out[i] = in[i] * factor + OFFSET;\n"
    "}\n";
const char* const kSourceB =
    "kernel void grid(global int* out, local int* scratch) {\n"
    "  size_t x = get_global_id(0), y = get_global_id(1);\n"
    "  scratch[get_local_id(0)] = (int)(x * 3 + y * 5);\n"
    "  barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  out[y * get_global_size(0) + x] = scratch[get_local_id(0)] + 1;\n"
    "}\n"
    "kernel void single(global int* out) { out[0] = 4242; }\n"
    "kernel void invert(read_only image2d_t src, write_only image2d_t dst, sampler_t s) {\n"
    "  int2 p = (int2)(get_global_id(0), get_global_id(1));\n"
    "  uint4 v = read_imageui(src, s, p);\n"
    "  write_imageui(dst, p, (uint4)(255) - v);\n"
    "}\n";
const char* const kHeader = "#define OFFSET 7\n";

// The kernels of the program built from kSourceA (behind kHeader) and kSourceB, with their
// arguments' names and type names.
struct Y3DSampleArgument {
  const char* name;
  const char* type;
};
struct Y3DSampleKernel {
  const char* name;
  Y3DSampleArgument args[3];
  unsigned count;
};
const Y3DSampleKernel kSampleKernels[] = {
    {"scale", {{"in", "int*"}, {"out", "int*"}, {"factor", "int"}}, 3},
    {"grid", {{"out", "int*"}, {"scratch", "int*"}}, 2},
    {"single", {{"out", "int*"}}, 1},
    {"invert", {{"src", "image2d_t"}, {"dst", "image2d_t"}, {"s", "sampler_t"}}, 3},
};

#endif

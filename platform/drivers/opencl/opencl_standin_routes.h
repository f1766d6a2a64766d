// How the stand-in OpenCL driver serves each slot of cl.def. A slot not named here is forwarded
// to PoCL through the dispatch table of its first argument (a PoCL handle). Named slots are:
//   1  the driver's own (in the ystandin_cl::own namespace): the vendor's platform and device
//      typing, calls whose first argument is not a handle, calls PoCL lacks, and the maker's
//      extension;
//   2  refused with CL_INVALID_OPERATION: GL and EGL sharing, which PoCL does not offer.
#ifndef Y3D_OPENCL_STANDIN_ROUTES_H
#define Y3D_OPENCL_STANDIN_ROUTES_H

#define YCL_ROUTE_clGetPlatformIDs ~, 1
#define YCL_ROUTE_clGetPlatformInfo ~, 1
#define YCL_ROUTE_clGetDeviceIDs ~, 1
#define YCL_ROUTE_clGetDeviceInfo ~, 1
#define YCL_ROUTE_clCreateContext ~, 1
#define YCL_ROUTE_clCreateContextFromType ~, 1
#define YCL_ROUTE_clGetSupportedImageFormats ~, 1
#define YCL_ROUTE_clUnloadCompiler ~, 1
#define YCL_ROUTE_clGetProgramBuildInfo ~, 1
#define YCL_ROUTE_clWaitForEvents ~, 1
#define YCL_ROUTE_clEnqueueWaitForEvents ~, 1
#define YCL_ROUTE_clGetExtensionFunctionAddress ~, 1
#define YCL_ROUTE_clGetExtensionFunctionAddressForPlatform ~, 1
#define YCL_ROUTE_clIcdGetPlatformIDsKHR ~, 1
#define YCL_ROUTE_clReleaseDeviceEXT ~, 1
#define YCL_ROUTE_clRetainDeviceEXT ~, 1
#define YCL_ROUTE_clCreateSubDevicesEXT ~, 1
#define YCL_ROUTE_clCreateBufferFromImageTSVR ~, 1
#define YCL_ROUTE_clGetPerfMonitorGroupInfoTSVR ~, 1
#define YCL_ROUTE_clGetPerfMonitorCounterInfoTSVR ~, 1
#define YCL_ROUTE_clCreatePerfMonitorTSVR ~, 1
#define YCL_ROUTE_clRetainPerfMonitorTSVR ~, 1
#define YCL_ROUTE_clReleasePerfMonitorTSVR ~, 1
#define YCL_ROUTE_clEnqueueBeginPerfMonitorTSVR ~, 1
#define YCL_ROUTE_clEnqueueEndPerfMonitorTSVR ~, 1
#define YCL_ROUTE_clEnqueueReadPerfMonitorTSVR ~, 1
#define YCL_ROUTE_clGetPerfMonitorInfoTSVR ~, 1
#define YCL_ROUTE_clGetDeviceImageInfoTSVR ~, 1

#define YCL_ROUTE_clCreateFromGLBuffer ~, 2
#define YCL_ROUTE_clCreateFromGLTexture ~, 2
#define YCL_ROUTE_clCreateFromGLTexture2D ~, 2
#define YCL_ROUTE_clCreateFromGLTexture3D ~, 2
#define YCL_ROUTE_clCreateFromGLRenderbuffer ~, 2
#define YCL_ROUTE_clGetGLObjectInfo ~, 2
#define YCL_ROUTE_clGetGLTextureInfo ~, 2
#define YCL_ROUTE_clEnqueueAcquireGLObjects ~, 2
#define YCL_ROUTE_clEnqueueReleaseGLObjects ~, 2
#define YCL_ROUTE_clGetGLContextInfoKHR ~, 2
#define YCL_ROUTE_clCreateEventFromGLsyncKHR ~, 2
#define YCL_ROUTE_clCreateFromEGLImageIMG ~, 2
#define YCL_ROUTE_clCreateFromEGLImageKHR ~, 2
#define YCL_ROUTE_clEnqueueAcquireEGLObjectsKHR ~, 2
#define YCL_ROUTE_clEnqueueReleaseEGLObjectsKHR ~, 2
#define YCL_ROUTE_clCreateEventFromEGLSyncKHR ~, 2

// YCL_ROUTE(name): 0, 1 or 2 as above.
#define YCL_SECOND_(a, b, ...) b
#define YCL_SECOND(...) YCL_SECOND_(__VA_ARGS__)
#define YCL_ROUTE(name) YCL_SECOND(YCL_ROUTE_##name, 0, ~)
#define YCL_CAT_(a, b) a##b
#define YCL_CAT(a, b) YCL_CAT_(a, b)
#define YCL_UNPACK(...) __VA_ARGS__

#endif

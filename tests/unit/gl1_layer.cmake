# The GL ES 1 tools layer on a counting GL ES 1 driver. Each vendor directory holds a test build of
# the tools library (core with its test seams, every module), the EGL and GL ES 2/3 drivers the
# core's loader looks for, and the GL ES 1 drivers of its variant.

# y3d_add_fake_gles1(<target> <dir> <output name> [NO_SELECTOR] [HIDE names...])
function(y3d_add_fake_gles1 target dir output)
  cmake_parse_arguments(ARG "NO_SELECTOR" "" "HIDE" ${ARGN})
  y3d_add_fake_driver(${target} ${dir} ${output} ${PROJECT_SOURCE_DIR}/tests/fakes/fake_gles1_driver.cpp HIDE ${ARG_HIDE})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/api)
  target_compile_definitions(${target} PRIVATE FAKE_GLES1_LIBRARY="${output}")
  if(ARG_NO_SELECTOR)
    target_compile_definitions(${target} PRIVATE FAKE_GLES1_NO_SELECTOR=1)
  endif()
endfunction()

# y3d_add_gl1_layer_vendor(<name> [NO_SELECTOR] [NO_DRIVER]): testvendor/<name>/lib with its tools
# library target y3dtools_test_<name>; the GL ES 1 driver lacks "yglDrvAPI_glFogCoordf", and the
# software GL ES library beside it is a second counting driver.
function(y3d_add_gl1_layer_vendor name)
  cmake_parse_arguments(ARG "NO_SELECTOR;NO_DRIVER" "" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/testvendor/${name}/lib)
  y3d_add_tools_library(y3dtools_test_${name} TESTING VENDOR_DIR ${dir} OUTPUT_DIR ${dir} SOURCES ${Y3D_MODULE_SOURCES})
  y3d_add_fake_driver(y3dfake_egl_${name} ${dir} EGL_ombrel ${PROJECT_SOURCE_DIR}/tests/fakes/fake_egl_driver.cpp)
  y3d_add_fake_driver(y3dfake_gl2_${name} ${dir} GLESv2_ombrel ${PROJECT_SOURCE_DIR}/tests/fakes/fake_gl2_driver.cpp)
  add_dependencies(y3dtools_test_${name} y3dfake_egl_${name} y3dfake_gl2_${name})
  if(NOT ARG_NO_DRIVER)
    set(selector "")
    if(ARG_NO_SELECTOR)
      set(selector NO_SELECTOR)
    endif()
    y3d_add_fake_gles1(y3dfake_gles1_${name} ${dir} GLESv1_CM_ombrel ${selector} HIDE yglDrvAPI_glFogCoordf)
    y3d_add_fake_gles1(y3dfake_gles_android_${name} ${dir} GLES_android ${selector})
    add_dependencies(y3dtools_test_${name} y3dfake_gles1_${name} y3dfake_gles_android_${name})
  endif()
endfunction()

y3d_add_gl1_layer_vendor(gl1layer)
y3d_add_gl1_layer_vendor(gl1layer_noselector NO_SELECTOR)
y3d_add_gl1_layer_vendor(gl1layer_nodriver NO_DRIVER)

# The driver table and the API table: the tools libraries are opened at run time, nothing of them
# is linked, so each one loads its own vendor directory's driver.
y3d_add_test(test_gl1_table SOURCES test_gl1_table.cpp LIBS android_standin)
target_include_directories(test_gl1_table PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/include
  ${PROJECT_SOURCE_DIR}/yxprofiler/api ${PROJECT_SOURCE_DIR}/platform/android)
target_compile_definitions(test_gl1_table PRIVATE Y3D_GL1_VENDOR_ROOT="${CMAKE_BINARY_DIR}/testvendor")
add_dependencies(test_gl1_table y3dtools_test_gl1layer y3dtools_test_gl1layer_noselector y3dtools_test_gl1layer_nodriver)

# The instances: lookup, start and release, through the layer's exported entry points.
y3d_add_test(test_gl1_instances SOURCES test_gl1_instances.cpp LIBS y3dtools_test_gl1layer hwx
  THREADS "Gl1InstanceThreads.*")
target_include_directories(test_gl1_instances PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/gles1tools
  ${PROJECT_SOURCE_DIR}/platform/hwx)

# The shims: their API tokens through channel 1's user memory, on a spy driver table.
y3d_add_test(test_gl1_shims SOURCES test_gl1_shims.cpp test_gl1_shim_records.cpp test_gl1_shim_draws.cpp
  test_gl1_shim_state.cpp test_gl1_shim_objects.cpp
  LIBS y3dtools_test_gl1layer ycapture hwx THREADS "Gl1Shims.TwoThreads*:Gl1Shims.AThreadWithout*")
target_include_directories(test_gl1_shims PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/gles1tools
  ${PROJECT_SOURCE_DIR}/platform/hwx)

# The layer on the stand-in GL ES 1 driver over Mesa, for what needs Mesa's pipeline (the shims'
# benchmark): a test tools library with every module, the EGL and GL ES 2/3 drivers the core's
# loader looks for, and the stand-in driver that starts the layer for its contexts.
if(COMMAND y3d_add_gles1_standin)
  set(dir ${CMAKE_BINARY_DIR}/testvendor/gl1mesa/lib)
  y3d_add_tools_library(y3dtools_test_gl1mesa TESTING VENDOR_DIR ${dir} OUTPUT_DIR ${dir} SOURCES ${Y3D_MODULE_SOURCES})
  y3d_add_fake_driver(y3dfake_egl_gl1mesa ${dir} EGL_ombrel ${PROJECT_SOURCE_DIR}/tests/fakes/fake_egl_driver.cpp)
  y3d_add_fake_driver(y3dfake_gl2_gl1mesa ${dir} GLESv2_ombrel ${PROJECT_SOURCE_DIR}/tests/fakes/fake_gl2_driver.cpp)
  y3d_add_gles1_standin(y3dgl1_standin_gl1mesa OUTPUT_DIR ${dir} TOOLS_LIBRARY ${dir}/egl/liby3dtools_ombrel.so)
  add_dependencies(y3dtools_test_gl1mesa y3dfake_egl_gl1mesa y3dfake_gl2_gl1mesa y3dgl1_standin_gl1mesa)
endif()

# The shims on Mesa: a program's calls through the stand-in driver on the shims.
if(TARGET y3dtools_test_gl1mesa)
  y3d_add_test(test_gl1_shims_mesa SOURCES test_gl1_shims_mesa.cpp
    LIBS y3dtools_test_gl1mesa ycapture ${Y3D_MESA_EGL_LIBRARY})
  target_include_directories(test_gl1_shims_mesa PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/gles1tools
    ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(test_gl1_shims_mesa PRIVATE
    Y3D_GL1_MESA_DRIVER="${CMAKE_BINARY_DIR}/testvendor/gl1mesa/lib/egl/libGLESv1_CM_ombrel.so")
endif()

# Reports, forced state, counters, requests and the frame-boundary steps on a spy driver.
y3d_add_test(test_gl1_reports SOURCES test_gl1_reports.cpp gl1_spy_driver.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/token_reader.cpp LIBS y3dtools_test_gl1layer ycapture hwx
  THREADS "Gl1LayerThreads.*")
target_include_directories(test_gl1_reports PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/gles1tools
  ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/platform/hwx)

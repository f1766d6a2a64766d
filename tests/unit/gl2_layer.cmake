# The GL ES 2/3 tools layer on the stand-in GL ES 2/3 driver over Mesa. Each vendor directory holds
# a test build of the tools library (core with its test seams, every module), the stand-in driver
# whose tools library it is (without "core_glFogfvAMD", so that a missing export is exercised), the
# stereo library and an EGL driver that has only the current-context function the core's loader
# looks up. Contexts are made with Mesa's EGL directly.
if(NOT COMMAND y3d_add_gles2_standin)
  message(WARNING "the stand-in GL ES 2/3 driver is not built: the GL ES 2/3 layer's tests are not built")
  return()
endif()

# y3d_add_gl2_layer_vendor(<name> [NO_SELECTOR]): testvendor/<name>/lib with its tools library target
# y3dtools_test_<name>.
function(y3d_add_gl2_layer_vendor name)
  cmake_parse_arguments(ARG "NO_SELECTOR" "" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/testvendor/${name}/lib)
  y3d_add_tools_library(y3dtools_test_${name} TESTING VENDOR_DIR ${dir} OUTPUT_DIR ${dir} SOURCES ${Y3D_MODULE_SOURCES})
  set(selector "")
  if(ARG_NO_SELECTOR)
    set(selector NO_SELECTOR)
  endif()
  y3d_add_gles2_standin(y3dgl2_standin_${name} ${selector} OUTPUT_DIR ${dir}
    TOOLS_LIBRARY ${dir}/egl/liby3dtools_ombrel.so HIDE core_glFogfvAMD)
  y3d_add_s3d_standin(y3ds3d_${name} OUTPUT_DIR ${dir})
  y3d_add_fake_driver(y3dfake_egl_${name} ${dir} EGL_ombrel ${PROJECT_SOURCE_DIR}/tests/fakes/fake_egl_driver.cpp)
  add_dependencies(y3dtools_test_${name} y3dgl2_standin_${name} y3ds3d_${name} y3dfake_egl_${name})
endfunction()

y3d_add_gl2_layer_vendor(gl2layer)
y3d_add_gl2_layer_vendor(gl2layer_noselector NO_SELECTOR)
set(gl2_vendor ${CMAKE_BINARY_DIR}/testvendor/gl2layer/lib)

# y3d_add_gl2_layer_test(<name> SOURCES ... [DEFINES ...]): a test of the layer's exported entry
# points on the stand-in driver of the gl2layer vendor directory, linked to its tools library.
function(y3d_add_gl2_layer_test name)
  cmake_parse_arguments(ARG "" "THREADS" "SOURCES;DEFINES" ${ARGN})
  y3d_add_test(${name} SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/token_reader.cpp
    LIBS y3dtools_test_gl2layer ycapture hwx ${Y3D_MESA_EGL_LIBRARY} THREADS "${ARG_THREADS}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/ygl2tools
    ${PROJECT_SOURCE_DIR}/tests/support ${Y3D_GLES2_STANDIN_DIR} ${PROJECT_SOURCE_DIR}/platform/hwx)
  target_compile_definitions(${name} PRIVATE Y3D_GL2_VENDOR="${gl2_vendor}" ${ARG_DEFINES})
endfunction()

# Instances, requests and registration, through the layer's exported entry points.
y3d_add_gl2_layer_test(test_gl2_layer SOURCES test_gl2_instances.cpp test_gl2_requests.cpp test_gl2_registration.cpp
  THREADS "*")

# The driver table: the tools libraries are opened at run time, nothing of them is linked.
y3d_add_test(test_gl2_table SOURCES test_gl2_table.cpp)
target_include_directories(test_gl2_table PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/include
  ${PROJECT_SOURCE_DIR}/yxprofiler/api ${Y3D_GLES3_INCLUDE_DIR} ${Y3D_GLES2_STANDIN_DIR})
target_compile_definitions(test_gl2_table PRIVATE Y3D_GL2_VENDOR="${gl2_vendor}"
  Y3D_GL2_NOSELECTOR_VENDOR="${CMAKE_BINARY_DIR}/testvendor/gl2layer_noselector/lib")
add_dependencies(test_gl2_table y3dtools_test_gl2layer y3dtools_test_gl2layer_noselector)

# The API token record and the GL ES 2.0 shims whose records are their arguments, through the
# exported shim_ functions.
y3d_add_gl2_layer_test(test_gl2_records SOURCES test_gl2_records.cpp DEFINES Y3D_TESTING THREADS "Gl2Records.TwoThreads*")

# The state records and their writers, on the stand-in driver's contexts.
y3d_add_gl2_layer_test(test_gl2_state SOURCES test_gl2_state.cpp)

# The utilities: enum sizes, index spans, bound objects, uniform values, the statistics replies,
# the uniform and vertex-attribute records and the object vectors, on the stand-in's contexts.
y3d_add_gl2_layer_test(test_gl2_util SOURCES test_gl2_util.cpp)

# The clear, draw and state-changing shims and the pipeline overrides, on Mesa contexts.
y3d_add_gl2_layer_test(test_gl2_draw SOURCES test_gl2_draw.cpp THREADS "Gl2Draw.ConcurrentDraws*")

# The shader, program and uniform shims and the override programs they carry, on Mesa contexts.
y3d_add_gl2_layer_test(test_gl2_programs SOURCES test_gl2_programs.cpp)

# The objects state: override programs, their maps, the revert and the shader-statistics queue.
y3d_add_gl2_layer_test(test_gl2_objects SOURCES test_gl2_objects.cpp)

# The shims that hand the driver application memory: uploads, names, attributes, on Mesa contexts.
y3d_add_gl2_layer_test(test_gl2_uploads SOURCES test_gl2_uploads.cpp)

# The data records and the object data queries, on Mesa contexts.
y3d_add_gl2_layer_test(test_gl2_data SOURCES test_gl2_data.cpp)

# The GL ES 3.0 shims: records with blocks, out-values and 64-bit fields, queries, 3D uploads.
y3d_add_gl2_layer_test(test_gl3_shims SOURCES test_gl3_shims.cpp)

# The GL ES 3.0 rows of gl2.def against a table of their ids, orders and record sizes typed by hand.
y3d_add_gl2_layer_test(test_gl3_ids SOURCES test_gl3_ids.cpp)

# The extension shims: markers, aliases, text records, the OES program binary, side entries.
y3d_add_gl2_layer_test(test_gl2_ext_shims SOURCES test_gl2_ext_shims.cpp)

# The extension rows against the records, aliases and text formats typed from their layouts.
y3d_add_gl2_layer_test(test_gl2_ext_ids SOURCES test_gl2_ext_ids.cpp)

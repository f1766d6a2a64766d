# The GL ES 2/3 layer end to end: the sample program through the launcher, the capture client
# over TCP. The test asks Mesa itself what the program's context answers.
if(Y3D_MESA_EGL_LIBRARY AND Y3D_MESA_GLESV2_LIBRARY)
  y3d_add_test(test_gl2_capture SOURCES test_gl2_capture.cpp
    LIBS ycapture ${Y3D_MESA_EGL_LIBRARY} ${Y3D_MESA_GLESV2_LIBRARY} PROPERTIES RESOURCE_LOCK y3d_port)
  target_include_directories(test_gl2_capture PRIVATE ${PROJECT_SOURCE_DIR}/yxprofiler/include)
  target_compile_definitions(test_gl2_capture PRIVATE
    Y3D_LAUNCH_PROGRAM="$<TARGET_FILE:y3d_launch>"
    Y3D_SAMPLE_PROGRAM="${y3d_sample_program}")
  add_dependencies(test_gl2_capture y3d_launch)
  foreach(t y3d_gles2_sample EGL_ombrel GLESv2_ombrel GLESv2S3D_ombrel y3dtools_ombrel)
    if(TARGET ${t})
      add_dependencies(test_gl2_capture ${t})
    endif()
  endforeach()
endif()

# The GL ES 2/3 layer end to end: the sample program through the launcher, the capture client
# over TCP. The test asks Mesa itself what the program's context answers.
if(Y3D_MESA_EGL_LIBRARY AND Y3D_MESA_GLESV2_LIBRARY)
  y3d_add_e2e_test(test_gl2_capture SOURCES test_gl2_capture.cpp
    LIBS ycapture ${Y3D_MESA_EGL_LIBRARY} ${Y3D_MESA_GLESV2_LIBRARY} SAMPLE PORT)
endif()

# The state reports of the sample program's context and objects, over TCP.
if(TARGET y3d_gles2_sample)
  y3d_add_e2e_test(test_gl2_state_capture SOURCES test_gl2_state_capture.cpp LIBS ycapture SAMPLE PORT)
endif()

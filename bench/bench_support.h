// The GL ES context and the one-point scene the GL ES benchmarks share: a 16x16 pbuffer context
// made current, and a program drawing one point from a buffer in a uniform colour. Include an
// EGL and a GL ES 2 (or later) header first.
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#ifndef GL_ES_VERSION_2_0
#error "include a GL ES header before bench_support.h"
#endif

#include <initializer_list>

#include "bench_egl.h"

// The vertex shader of the scene: attribute 0 ("p") is the position.
constexpr const char* kBenchPointVertexShader =
    "attribute vec4 p; void main() { gl_Position = p; gl_PointSize = 1.0; }";
// The fragment shader of the scene: the colour is uniform "u".
constexpr const char* kBenchColourFragmentShader =
    "precision mediump float; uniform vec4 u; void main() { gl_FragColor = u; }";

// Compiles and links the two shaders (attribute 0 bound to "p" when bindP), makes the program
// current and answers the location of uniform "u" (-1 when the program has none).
inline GLint benchUseColourProgram(const char* vertexShader, const char* fragmentShader, bool bindP) {
  GLuint program = glCreateProgram();
  for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
    GLuint s = glCreateShader(type);
    const char* source = type == GL_VERTEX_SHADER ? vertexShader : fragmentShader;
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    glAttachShader(program, s);
  }
  if (bindP) glBindAttribLocation(program, 0, "p");
  glLinkProgram(program);
  glUseProgram(program);
  return glGetUniformLocation(program, "u");
}

// One point at the origin in a buffer, fed to attribute 0, and the 16x16 viewport.
inline void benchPointBuffer() {
  const GLfloat point[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof point, point, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glViewport(0, 0, 16, 16);
}

#endif  // BENCH_SUPPORT_H

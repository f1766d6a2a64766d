// The sample program's shaders: GLSL ES 1.00 for a GL ES 2 context, 3.00 for GL ES 3. Tests that
// replace the sample's programs start from these.
#ifndef Y3D_GLES2_SAMPLE_SHADERS_H
#define Y3D_GLES2_SAMPLE_SHADERS_H

namespace y3dsample {

// Two GLSL dialects of the same mesh program, picked by the context version. Both pairs use the
// same attribute, uniform and varying names and the same maths, so the C++ side can set either one
// up with one code path. Brightness follows height: z = 0 gives 0.65 and z = 0.15 gives 0.86. A
// change to one pair belongs in the other as well.
constexpr const char* kMeshVs100 =
    "attribute vec3 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "uniform mat4 u_mvp;\n"
    "varying vec2 v_uv;\n"
    "varying float v_shade;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  v_shade = 0.65 + 1.4 * a_pos.z;\n"
    "  gl_Position = u_mvp * vec4(a_pos, 1.0);\n"
    "}\n";
constexpr const char* kMeshFs100 =
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_tint;\n"
    "varying vec2 v_uv;\n"
    "varying float v_shade;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(texture2D(u_tex, v_uv).rgb * u_tint.rgb * v_shade, 1.0);\n"
    "}\n";
// The #version line has to be the very first line of the source, or GLSL ES 3.00 is not selected.
constexpr const char* kMeshVs300 =
    "#version 300 es\n"
    "in vec3 a_pos;\n"
    "in vec2 a_uv;\n"
    "uniform mat4 u_mvp;\n"
    "out vec2 v_uv;\n"
    "out float v_shade;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  v_shade = 0.65 + 1.4 * a_pos.z;\n"
    "  gl_Position = u_mvp * vec4(a_pos, 1.0);\n"
    "}\n";
constexpr const char* kMeshFs300 =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_tint;\n"
    "in vec2 v_uv;\n"
    "in float v_shade;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "  o_color = vec4(texture(u_tex, v_uv).rgb * u_tint.rgb * v_shade, 1.0);\n"
    "}\n";

}  // namespace y3dsample

#endif

// A GL ES 1 driver table for the layer's unit tests: the loaded counting driver's table with the
// calls the layer's reports, forced state and monitors make replaced by a spy. The spy answers
// queries from its state, keeps what the setting calls set, and logs the setting calls in order.
#ifndef Y3D_GL1_SPY_DRIVER_H
#define Y3D_GL1_SPY_DRIVER_H

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gles1tools_state.h"

namespace gl1test {

struct Spy {
  std::map<GLenum, std::vector<float>> values;  // glGet* answers by pname
  std::set<uint32_t> enabled;                    // caps on; GL_TEXTURE_2D keyed per unit
  std::map<std::pair<GLenum, GLenum>, std::vector<float>> lights, envs;
  std::vector<std::string> log;                  // the setting and monitor calls, in order
  uint32_t queries = 0;                          // glGet* and glIsEnabled calls
  uint32_t errorCalls = 0;
  // Monitors: groups {group: counters}, counter types, the result words and the bytes written.
  std::map<GLuint, std::vector<GLuint>> groups;
  std::map<std::pair<GLuint, GLuint>, GLuint> types;
  std::vector<GLuint> result;
  GLint written = -1;  // -1: all the result words
  GLuint nextMonitor = 1;
  // Objects.
  std::vector<GLuint> textures;
  std::map<GLuint, GLenum> textureTargets;

  uint32_t unit() const {
    auto it = values.find(GL_ACTIVE_TEXTURE);
    return it == values.end() ? 0 : static_cast<uint32_t>(it->second[0]) - GL_TEXTURE0;
  }
  uint32_t key(GLenum cap) const { return cap == GL_TEXTURE_2D ? cap + 0x100000u * unit() : cap; }
  void set(GLenum pname, std::vector<float> v) { values[pname] = std::move(v); }
  void on(GLenum cap) { enabled.insert(key(cap)); }
  void say(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char line[96];
    snprintf(line, sizeof line, format, a, b, c, d);
    log.push_back(line);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
};

// The spy of the running test; install() puts its table in place of the loaded one.
Spy& spy();
void install();
void uninstall();

}  // namespace gl1test

#endif

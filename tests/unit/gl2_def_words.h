// Reading gl2.def's columns as text in the table tests: the count of the fields of a words column
// "(a, f(b, c), d)", its commas outside inner parentheses plus one; 0 for "()".
#ifndef Y3D_GL2_DEF_WORDS_H
#define Y3D_GL2_DEF_WORDS_H

#include <string>

inline int y3dCountDefWords(const std::string& list) {
  if (list == "()") return 0;
  int depth = 0, commas = 0;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 1) ++commas;
  }
  return commas + 1;
}

#endif

// Android platform stand-in: system properties and the log.
#include "android_log.h"
#include "android_properties.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

namespace {

// Guards the map below. property_get holds it just while it copies a value out, so the slower
// environment and file lookups run unlocked.
std::mutex g_propMutex;
std::map<std::string, std::string>& testProperties() {
  static std::map<std::string, std::string> props;
  return props;
}

// Reads the file anew on each call, so an edit shows at the next lookup. Without a readable file
// or a line for the key it answers false and leaves out as it was.
bool lookupFile(const char* key, std::string& out) {
  const char* path = getenv("ANDROID_PROPERTY_FILE");
  if (!path || !*path) return false;
  FILE* f = fopen(path, "r");
  if (!f) return false;
  // Whole lines, however long: a line longer than a read chunk must not be parsed in pieces.
  std::string line;
  size_t keyLen = strlen(key);
  bool found = false;
  bool more = true;
  while (more) {
    line.clear();
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    // The '=' must come right after the key, so a key can't match a longer one: for "debug.egl"
    // the line "debug.egl.profiler=0" has '.' at index 9 and is passed over. The size test keeps
    // that index inside the line.
    if (line.size() > keyLen && line.compare(0, keyLen, key) == 0 && line[keyLen] == '=') {
      std::string v = line.substr(keyLen + 1);
      while (!v.empty() && v.back() == '\r') v.pop_back();
      out = v;
      found = true;  // the last line for a key wins, as with a property file read top to bottom
    }
  }
  fclose(f);
  return found;
}

// Guards the capture flag and text, and is held while a line is written, so lines from several
// threads don't mix.
std::mutex g_logMutex;
bool g_capture = false;
std::string& capturedLog() {
  static std::string text;
  return text;
}

char priorityLetter(int priority) {
  switch (priority) {
    case ANDROID_LOG_VERBOSE: return 'V';
    case ANDROID_LOG_DEBUG: return 'D';
    case ANDROID_LOG_INFO: return 'I';
    case ANDROID_LOG_WARN: return 'W';
    case ANDROID_LOG_ERROR: return 'E';
    case ANDROID_LOG_FATAL: return 'F';
    default: return '?';
  }
}

}  // namespace

extern "C" {

int property_get(const char* key, char* value, const char* default_value) {
  if (!value) return 0;
  std::string found;
  bool have = false;
  if (key) {
    {
      std::lock_guard<std::mutex> lock(g_propMutex);
      auto it = testProperties().find(key);
      if (it != testProperties().end()) {
        found = it->second;
        have = true;
      }
    }
    if (!have) {
      const char* env = getenv(key);
      if (env) {
        found = env;
        have = true;
      }
    }
    if (!have) have = lookupFile(key, found);
  }
  // A key that was found with an empty value counts as found and does not get the default.
  if (!have) found = default_value ? default_value : "";
  size_t n = found.size();
  // The caller's buffer needs room for PROPERTY_VALUE_MAX bytes: a value of 100 bytes is cut to
  // 91, with the NUL at value[91].
  if (n > PROPERTY_VALUE_MAX - 1) n = PROPERTY_VALUE_MAX - 1;
  memcpy(value, found.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}

void android_test_property_set(const char* key, const char* value) {
  if (!key) return;
  std::lock_guard<std::mutex> lock(g_propMutex);
  if (value)
    testProperties()[key] = value;
  else
    testProperties().erase(key);
}

void android_test_property_clear(void) {
  std::lock_guard<std::mutex> lock(g_propMutex);
  testProperties().clear();
}

// Answers the length of the whole line, prefix and newline included: priority 4, tag "gl" and text
// "hi" make "I/gl: hi\n", which is 9. The formatted text is cut to 1023 bytes, the tag is not.
int __android_log_print(int priority, const char* tag, const char* format, ...) {
  char text[1024] = {0};
  if (format) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
  }
  size_t len = strlen(text);
  while (len && text[len - 1] == '\n') text[--len] = '\0';
  // Built as a string so that a long tag cannot cut off the text or the line's end.
  std::string line(1, priorityLetter(priority));
  line += '/';
  line += tag ? tag : "";
  line += ": ";
  line += text;
  line += '\n';

  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_capture) capturedLog() += line;
  // The file is opened and closed for each line, so the line is flushed at once; if it can't be
  // opened, the line goes to standard error.
  const char* path = getenv("ANDROID_LOG_FILE");
  FILE* f = (path && *path) ? fopen(path, "a") : nullptr;
  fputs(line.c_str(), f ? f : stderr);
  if (f) fclose(f);
  return static_cast<int>(line.size());
}

void android_test_log_capture(int on) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_capture = on != 0;
}

// The length is the full one even when the copy is cut, so a call with a null buffer tells the
// size needed, less the NUL. Reading does not clear the text.
size_t android_test_log_read(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  const std::string& t = capturedLog();
  if (buffer && size) {
    size_t n = t.size() < size - 1 ? t.size() : size - 1;
    memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
  }
  return t.size();
}

void android_test_log_clear(void) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  capturedLog().clear();
}

}  // extern "C"

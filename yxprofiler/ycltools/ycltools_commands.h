// The OpenCL layer's decoder of the profiler's commands: a run of whole tokens checked against
// the command table (ycltools_commands.def) and handed, command by command, to the sink that
// acts on them (the OpenCL instance).
#ifndef YCLTOOLS_COMMANDS_H
#define YCLTOOLS_COMMANDS_H

#include <stdint.h>

// What the commands do, with their payloads read. Each call is made inside the core critical
// section, on the socket thread.
class YCLToolsCommandSink {
 public:
  virtual ~YCLToolsCommandSink() = default;
  virtual void setConnected(bool on) = 0;                          // 0x08020001
  virtual void captureSignal() = 0;                                // 0x08020002
  virtual void beginCapture() = 0;                                 // 0x08020003
  virtual void endCapture() = 0;                                   // 0x08020004
  virtual void profilerSentAck() = 0;                              // 0x08020006
  virtual void setupReports(const uint32_t flags[8]) = 0;          // 0x08020007: report flags 0 to 7
  virtual void setApiCalls(bool on) = 0;                           // 0x08020008 (on), 0x08020009 (off)
  virtual void setGpuPower(bool on) = 0;                           // 0x0802000D
  virtual void setKernelOverrides(bool on) = 0;                    // 0x0802000E
  // 0x0802000F: the whole token, header included.
  virtual void queueKernelOverride(const uint8_t* token, uint64_t length) = 0;
  // 0x08040008: the 20-byte head's five words, and the source and the options (null when their
  // length is 0; not NUL-terminated).
  virtual void buildKernel(const uint32_t head[5], const char* source, uint32_t sourceLength, const char* options,
                           uint32_t optionsLength) = 0;
  virtual void setupAnalyzer(uint8_t fullStatistics, uint8_t secondSwitch) = 0;  // 0x0804000A
  // 0x0102000A: the enable word's low byte, the attachment, the group and counter ids.
  virtual void selectCounter(uint8_t enable, uint32_t attachment, int32_t group, int32_t counter) = 0;
};

// Decodes the run of count bytes (whole tokens, headers and payloads). An id outside family 0x01
// and categories 0x0802 and 0x0804, an id of those without a command, or a payload that breaks
// its command's size rule ends the decoding; so does a token that the run does not hold whole.
// Without a sink (no instance) every token is skipped. Answers the number of commands handed to
// the sink.
uint32_t yclToolsDecodeCommands(const void* run, uint64_t count, YCLToolsCommandSink* sink);

#endif

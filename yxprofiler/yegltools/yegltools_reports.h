// What the EGL layer's object reports and its surface read-back share: the record writer.
#ifndef YEGLTOOLS_REPORTS_H
#define YEGLTOOLS_REPORTS_H

#include <stdint.h>

#include "yegltools_state.h"

// Writes one token under the log lock to the channels of flags: the header (payload = record and
// tail bytes, the instance's word), the fixed record, then the tail.
void yeglWriteReport(uint32_t flags, const _YEGLToolsState* instance, uint32_t id, const void* record,
                     uint32_t recordSize, const void* tail = nullptr, uint32_t tailSize = 0);

// The read-back's copy of the GL ES 2/3 driver services, taken at yeglToolsDrvInit (false when the
// core has not loaded the graphics drivers), and the release of the read-back buffer.
bool yeglToolsReadbackInit();
void yeglToolsReadbackRelease();

#endif

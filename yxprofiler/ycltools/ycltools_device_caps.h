// The device capability record (token 0x08010002): 6512 bytes filled from the driver's
// clGetDeviceInfo answers, one table row per field.
#ifndef YCLTOOLS_DEVICE_CAPS_H
#define YCLTOOLS_DEVICE_CAPS_H

#include <stddef.h>
#include <stdint.h>

#include "YCLToolsAPIDrvIndirectPrototypes.h"

enum { YCL_DEVICE_CAPS_SIZE = 6512, YCL_DEVICE_CAPS_FIELDS = 64 };

// How a field is asked for: a value with the width of its information's own type (its low bytes go
// into the field), or an array or text with the field's size as the buffer size.
enum YCLDeviceCapsKind : uint8_t {
  YCL_CAPS_U32,   // cl_uint, cl_bool and the enums
  YCL_CAPS_U64,   // cl_ulong and the bit fields
  YCL_CAPS_SIZE,  // size_t or a handle, kept as its low 32 bits
  YCL_CAPS_BYTES  // an array or a text
};

// One field: where it goes, how many bytes it has, the information asked for it and how. A field
// that may fail is left 0 when the driver refuses it; any other refusal drops the record.
struct YCLDeviceCapsField {
  uint16_t offset;
  uint16_t bytes;
  cl_device_info info;
  YCLDeviceCapsKind kind;
  bool mayFail;
};

extern const YCLDeviceCapsField kYCLDeviceCapsFields[YCL_DEVICE_CAPS_FIELDS];

// Fills record (YCL_DEVICE_CAPS_SIZE bytes, zeroed first) for device through the driver; false
// when a field that may not fail was refused (the record is then not to be sent).
bool yclToolsFillDeviceCaps(const YCLDriver& driver, cl_device_id device, uint8_t* record);

#endif

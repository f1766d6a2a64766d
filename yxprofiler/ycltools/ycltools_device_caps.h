// The device capability record (token 0x08010002): 6512 bytes filled from the driver's
// clGetDeviceInfo answers, one table row per field.
#ifndef YCLTOOLS_DEVICE_CAPS_H
#define YCLTOOLS_DEVICE_CAPS_H

#include <stddef.h>
#include <stdint.h>

#include "YCLToolsAPIDrvIndirectPrototypes.h"

enum { YCL_DEVICE_CAPS_SIZE = 6512, YCL_DEVICE_CAPS_FIELDS = 64 };

// One field: where it goes, how many bytes it has, the information asked for it and how: a value
// asked with the width of its own type (query bytes; its low bytes go into the field), or an array
// or text asked with the field's size as the buffer size (query bytes 0). A field that may fail is
// left 0 when the driver refuses it; any other refusal drops the record.
struct YCLDeviceCapsField {
  uint16_t offset;
  uint16_t bytes;
  cl_device_info info;
  uint8_t query;
  bool mayFail;
};

extern const YCLDeviceCapsField kYCLDeviceCapsFields[YCL_DEVICE_CAPS_FIELDS];

// Fills record (YCL_DEVICE_CAPS_SIZE bytes, zeroed first) for device through the driver; false
// when a field that may not fail was refused (the record is then not to be sent).
bool yclToolsFillDeviceCaps(const YCLDriver& driver, cl_device_id device, uint8_t* record);

#endif

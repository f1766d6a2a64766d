// YSTREAM token stream: header, packet header, token ids and the generic (family 0x01) records.
// Every structure here is a little-endian wire layout.
#ifndef YSTREAM_H
#define YSTREAM_H

#include <stdint.h>

#pragma pack(push, 1)

/* In front of every token, on the wire and in token files. */
typedef struct _YSTREAMHeader {
  uint32_t id;        /* family (bits 24-31), category (16-23), number (0-15) */
  uint32_t size;      /* payload bytes after this header */
  uint32_t instance;  /* instance the token belongs to */
} _YSTREAMHeader;

/* At the head of every outgoing channel-0 packet. */
typedef struct _YSTREAMPacketHeader {
  uint32_t magic;         /* YSTREAM_PACKET_MAGIC */
  uint32_t sequence;      /* the writer's sequence counter when the packet was started */
  uint32_t payloadBytes;  /* bytes of token stream after this header, 0 to 1012 */
} _YSTREAMPacketHeader;

/* Frame start and frame stop payload. */
typedef struct _YSTREAMFrameRecord {
  uint32_t size;  /* 12 */
  uint32_t frame;
  uint32_t threadId;
} _YSTREAMFrameRecord;

/* Fixed part of the generic text token 0x0102000D; the text and its NUL follow. */
typedef struct _YSTREAMTextRecord {
  uint32_t size;  /* 12 */
  uint32_t subId;
  uint32_t textBytes;
} _YSTREAMTextRecord;

/* Counter sample record 0x0102000B. */
typedef struct _YSTREAMYGCYXProfilerMetricsReport {
  uint32_t size;  /* 56 */
  uint32_t api;   /* 1 GL, 3 OpenCL */
  uint32_t sourceId;
  uint32_t attachment;
  uint32_t elapsedMs;
  uint32_t reserved;
  uint64_t elapsedUs;
  uint32_t sliceId;
  uint32_t counterGroup;
  uint32_t counter;
  uint32_t valueType;
  uint8_t value[8];
} _YSTREAMYGCYXProfilerMetricsReport;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_YSTREAMHeader) == 12, "token header is 12 bytes");
static_assert(sizeof(_YSTREAMPacketHeader) == 12, "packet header is 12 bytes");
static_assert(sizeof(_YSTREAMFrameRecord) == 12, "frame record is 12 bytes");
static_assert(sizeof(_YSTREAMTextRecord) == 12, "text record is 12 bytes");
static_assert(sizeof(_YSTREAMYGCYXProfilerMetricsReport) == 56, "metric record is 56 bytes");
#endif

enum {
  YSTREAM_PACKET_MAGIC = 0xABCD0001u,
  YSTREAM_PACKET_SIZE = 1024,
  YSTREAM_PACKET_PAYLOAD = 1012,
  YSTREAM_HEADER_SIZE = 12,
};

/* Families (bits 24-31 of a token id). */
enum {
  YSTREAM_FAMILY_GENERIC = 0x01,
  YSTREAM_FAMILY_EGL = 0x02,
  YSTREAM_FAMILY_GLES1 = 0x03,
  YSTREAM_FAMILY_GLES2 = 0x04,
  YSTREAM_FAMILY_PLAYBACK = 0x06,
  YSTREAM_FAMILY_OPENCL = 0x08,
  YSTREAM_FAMILY_PING = 0x10,
  YSTREAM_FAMILY_ACK = 0x20,
  YSTREAM_FAMILY_INITIAL = 0xAB,
};

/* Categories (bits 16-23). */
enum {
  YSTREAM_CATEGORY_REGISTRATION = 0x01,
  YSTREAM_CATEGORY_COMMAND = 0x02,
  YSTREAM_CATEGORY_STATE = 0x03,
  YSTREAM_CATEGORY_DATA = 0x04,
  YSTREAM_CATEGORY_API = 0x05,
  YSTREAM_CATEGORY_CL_TIMING = 0x06,
};

#define YSTREAM_TOKEN_FAMILY(id) (((uint32_t)(id) >> 24) & 0xFFu)
#define YSTREAM_TOKEN_CATEGORY(id) (((uint32_t)(id) >> 16) & 0xFFu)
#define YSTREAM_TOKEN_NUMBER(id) ((uint32_t)(id) & 0xFFFFu)

/* Generic tokens (family 0x01). */
enum {
#define Y_GENERIC(name, id, text) name = id,
#include "ystream_generic.def"
#undef Y_GENERIC
};

/* Transport categories registered by the modules. */
enum {
  Y3D_CATEGORY_CORE = 0x01000000u,
  Y3D_CATEGORY_EGL = 0x02000000u,
  Y3D_CATEGORY_GLES1 = 0x03000000u,
  Y3D_CATEGORY_GLES2 = 0x04000000u,
  Y3D_CATEGORY_PLAYBACK = 0x06000000u,
  Y3D_CATEGORY_OPENCL = 0x08000000u,
};

/* Metric attachments and value types. */
typedef enum _YSTREAMYGCYXProfilerMetricAttachment {
  YGC_METRIC_ATTACHMENT_TIME_SLICE = 0x71000001,
  YGC_METRIC_ATTACHMENT_DRAW = 0x71000002,
} _YSTREAMYGCYXProfilerMetricAttachment;

typedef enum _YSTREAMYGCYXProfilerMetricType {
  YGC_METRIC_TYPE_U32 = 0x72000001,
  YGC_METRIC_TYPE_U64 = 0x72000002,
  YGC_METRIC_TYPE_FLOAT = 0x72000003,
  YGC_METRIC_TYPE_PERCENTAGE = 0x72000004,
} _YSTREAMYGCYXProfilerMetricType;

/* Counter monitor slot states. */
enum {
  Y3D_MONITOR_SLOT_FREE = 0xF0000001u,
  Y3D_MONITOR_SLOT_RUNNING = 0xF0000002u,
  Y3D_MONITOR_SLOT_ENDED = 0xF0000003u,
};

#endif

/** @file CommonDefContext.h
 *
 * The four kinds of context record (codec, window, device, channel), the two
 * host records that device and channel contexts carry, and the eight functions
 * that make and release the contexts.
 *
 * Every context record is one block of CommonDef's heap. It starts with a
 * CONTEXT_HEADER whose identifier is unique among the live records of its
 * kind: each kind has its own identifier pool, counting from 0, and the
 * identifier released last is the first one handed out again. Every byte of a
 * new record that its Alloc_ function does not set is zero.
 *
 * Layout. The records are read and written by the host directly, so their
 * layout is part of the interface. On a 32-bit target every address is 4 bytes
 * and the offsets are exactly these (each is checked by a static assertion
 * below):
 *
 *   CONTEXT_HEADER   16 bytes: id @0, hostBytes[8] @4, release @12
 *   CODEC_CONTEXT   536 bytes: header @0, codecBody[520] @16
 *   WINDOW_CONTEXT   24 bytes: header @0, firstWindowValue @16,
 *                              secondWindowValue @20
 *   DEVICE_CONTEXT   24 bytes + count x 1432: header @0, deviceCount @16,
 *                              deviceRecords @20, entries @24
 *   CHANNEL_CONTEXT  28 bytes + count x 276: header @0, channelHostValue @16,
 *                              channelCount @20, channelRecords @24, entries @28
 *
 * On a 64-bit target the addresses widen to 8 bytes with natural alignment:
 *
 *   CONTEXT_HEADER   24 bytes: id @0, hostBytes[8] @4, (4 bytes padding),
 *                              release @16
 *   CODEC_CONTEXT   544 bytes: header @0, codecBody[520] @24
 *   WINDOW_CONTEXT   32 bytes: header @0, firstWindowValue @24,
 *                              secondWindowValue @28
 *   DEVICE_CONTEXT   40 bytes + count x 1432: header @0, deviceCount @24,
 *                              (4 bytes padding), deviceRecords @32, entries @40
 *   CHANNEL_CONTEXT  40 bytes + count x 276: header @0, channelHostValue @24,
 *                              channelCount @28, channelRecords @32, entries @40
 *
 * The entries of a device or channel context follow its fixed part in the
 * same block; deviceRecords and channelRecords hold their address.
 */
#ifndef COMMONDEF_CONTEXT_H
#define COMMONDEF_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "CommonDefExport.h"

COMMONDEF_EXTERN_C_BEGIN

/** The release callback of a context record. The Free_ function of the
 * record's kind calls it with the record's address, on the calling thread,
 * while CommonDef holds no lock; it may call back into the library (also the
 * Alloc_ and Free_ functions) but must not free the record itself.
 * It is a COMMONDEF_CALL (cdecl) function like every function of the
 * interface, whatever the host's default calling convention (MSVC /Gz, GCC
 * -mrtd). */
typedef void(COMMONDEF_CALL* CONTEXT_RELEASE_CALLBACK)(void* record);

/* The records below are laid out with natural alignment whatever packing the
 * host has set around this include (#pragma pack, MSVC /Zp): on a 64-bit
 * target a smaller packing would drop the padding before the addresses and
 * move every later field. */
#pragma pack(push, 8)

/** One device as the host lays it out. CommonDef copies it whole and reads none
 * of its bytes. */
typedef struct DEVICE_RECORD {
  uint8_t bytes[1432]; /**< the host's own */
} DEVICE_RECORD;

/** One channel as the host lays it out. Context records copy it whole; the
 * GUID manager reads the NUL-terminated texts at CHANNEL_RECORD_VALUE_OFFSET
 * and CHANNEL_RECORD_KEY_OFFSET when the host loads a table from an array of
 * them. */
typedef struct CHANNEL_RECORD {
  uint8_t bytes[276]; /**< the host's own, but for the two texts */
} CHANNEL_RECORD;

/** Offset of the value text in a CHANNEL_RECORD (NUL-terminated). */
#define CHANNEL_RECORD_VALUE_OFFSET 0
/** Offset of the key text in a CHANNEL_RECORD (NUL-terminated). */
#define CHANNEL_RECORD_KEY_OFFSET 96

/** The first bytes of every context record. */
typedef struct CONTEXT_HEADER {
  uint32_t id;                      /**< set by Alloc_; read back by Free_ */
  uint8_t hostBytes[8];             /**< zero when made; the host's own */
  CONTEXT_RELEASE_CALLBACK release; /**< null when made; the host may set it */
} CONTEXT_HEADER;

/** A codec context: the header and 520 bytes of the host's. */
typedef struct CODEC_CONTEXT {
  CONTEXT_HEADER header;  /**< identifier and release callback */
  uint8_t codecBody[520]; /**< zero when made; the host's own */
} CODEC_CONTEXT;

/** A window context: the header and the two values given to Alloc_WINDOW_CONTEXT. */
typedef struct WINDOW_CONTEXT {
  CONTEXT_HEADER header;      /**< identifier and release callback */
  uint32_t firstWindowValue;  /**< values[0] of Alloc_WINDOW_CONTEXT */
  uint32_t secondWindowValue; /**< values[1] of Alloc_WINDOW_CONTEXT */
} WINDOW_CONTEXT;

/** A device context: the header and a copy of the host's device records. */
typedef struct DEVICE_CONTEXT {
  CONTEXT_HEADER header;        /**< identifier and release callback */
  int32_t deviceCount;          /**< at least 1 */
  DEVICE_RECORD* deviceRecords; /**< the entries right after this struct */
} DEVICE_CONTEXT;

/** A channel context: the header, the host's value and a copy of its channel records. */
typedef struct CHANNEL_CONTEXT {
  CONTEXT_HEADER header;          /**< identifier and release callback */
  uint32_t channelHostValue;      /**< stored unchanged, never interpreted */
  int32_t channelCount;           /**< 0 or more */
  CHANNEL_RECORD* channelRecords; /**< the entries after this struct; null when the count is 0 */
} CHANNEL_CONTEXT;

#pragma pack(pop)

COMMONDEF_STATIC_ASSERT(sizeof(DEVICE_RECORD) == 1432, "DEVICE_RECORD is 1432 bytes");
COMMONDEF_STATIC_ASSERT(sizeof(CHANNEL_RECORD) == 276, "CHANNEL_RECORD is 276 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(CONTEXT_HEADER, id) == 0, "id at 0");
COMMONDEF_STATIC_ASSERT(offsetof(CONTEXT_HEADER, hostBytes) == 4, "host bytes at 4");
COMMONDEF_STATIC_ASSERT(offsetof(CODEC_CONTEXT, header) == 0, "codec header at 0");
COMMONDEF_STATIC_ASSERT(offsetof(WINDOW_CONTEXT, header) == 0, "window header at 0");
COMMONDEF_STATIC_ASSERT(offsetof(DEVICE_CONTEXT, header) == 0, "device header at 0");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, header) == 0, "channel header at 0");

#if UINTPTR_MAX == 0xFFFFFFFFu
COMMONDEF_STATIC_ASSERT(offsetof(CONTEXT_HEADER, release) == 12, "release callback at 12");
COMMONDEF_STATIC_ASSERT(sizeof(CONTEXT_HEADER) == 16, "header is 16 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(CODEC_CONTEXT, codecBody) == 16, "codec body at 16");
COMMONDEF_STATIC_ASSERT(sizeof(CODEC_CONTEXT) == 536, "codec context is 536 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(WINDOW_CONTEXT, firstWindowValue) == 16, "first window value at 16");
COMMONDEF_STATIC_ASSERT(offsetof(WINDOW_CONTEXT, secondWindowValue) == 20, "second window value at 20");
COMMONDEF_STATIC_ASSERT(sizeof(WINDOW_CONTEXT) == 24, "window context is 24 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(DEVICE_CONTEXT, deviceCount) == 16, "device count at 16");
COMMONDEF_STATIC_ASSERT(offsetof(DEVICE_CONTEXT, deviceRecords) == 20, "device records at 20");
COMMONDEF_STATIC_ASSERT(sizeof(DEVICE_CONTEXT) == 24, "device entries at 24");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, channelHostValue) == 16, "channel host value at 16");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, channelCount) == 20, "channel count at 20");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, channelRecords) == 24, "channel records at 24");
COMMONDEF_STATIC_ASSERT(sizeof(CHANNEL_CONTEXT) == 28, "channel entries at 28");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
COMMONDEF_STATIC_ASSERT(offsetof(CONTEXT_HEADER, release) == 16, "release callback at 16");
COMMONDEF_STATIC_ASSERT(sizeof(CONTEXT_HEADER) == 24, "header is 24 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(CODEC_CONTEXT, codecBody) == 24, "codec body at 24");
COMMONDEF_STATIC_ASSERT(sizeof(CODEC_CONTEXT) == 544, "codec context is 544 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(WINDOW_CONTEXT, firstWindowValue) == 24, "first window value at 24");
COMMONDEF_STATIC_ASSERT(offsetof(WINDOW_CONTEXT, secondWindowValue) == 28, "second window value at 28");
COMMONDEF_STATIC_ASSERT(sizeof(WINDOW_CONTEXT) == 32, "window context is 32 bytes");
COMMONDEF_STATIC_ASSERT(offsetof(DEVICE_CONTEXT, deviceCount) == 24, "device count at 24");
COMMONDEF_STATIC_ASSERT(offsetof(DEVICE_CONTEXT, deviceRecords) == 32, "device records at 32");
COMMONDEF_STATIC_ASSERT(sizeof(DEVICE_CONTEXT) == 40, "device entries at 40");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, channelHostValue) == 24, "channel host value at 24");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, channelCount) == 28, "channel count at 28");
COMMONDEF_STATIC_ASSERT(offsetof(CHANNEL_CONTEXT, channelRecords) == 32, "channel records at 32");
COMMONDEF_STATIC_ASSERT(sizeof(CHANNEL_CONTEXT) == 40, "channel entries at 40");
#else
#  error "CommonDef records are laid out for 32-bit and 64-bit targets only"
#endif

/** All eight functions may be called from any thread at any time after the
 * library is loaded; the identifier pools are the only shared state and each
 * is locked inside the call. A record itself is not guarded: the host must
 * not free it while another thread uses it, and must free it exactly once,
 * with the Free_ function of its own kind. */

/** Makes a codec context: identifier from the codec pool, all else zero.
 * Returns null only when memory cannot be obtained (no identifier is kept). */
COMMONDEF_API CODEC_CONTEXT* COMMONDEF_CALL Alloc_CODEC_CONTEXT(void);

/** Releases a codec context: reads its identifier and callback, calls the
 * callback (if not null) with the record, frees the block, then gives the
 * identifier back to the codec pool. Null is a harmless no-op. */
COMMONDEF_API void COMMONDEF_CALL Free_CODEC_CONTEXT(CODEC_CONTEXT* context);

/** Makes a window context holding values[0] and values[1] unchanged. Returns
 * null, with no identifier kept, when values is null or memory cannot be
 * obtained. The caller keeps ownership of values. */
COMMONDEF_API WINDOW_CONTEXT* COMMONDEF_CALL Alloc_WINDOW_CONTEXT(const uint32_t* values);

/** Releases a window context as Free_CODEC_CONTEXT does. Null is a no-op. */
COMMONDEF_API void COMMONDEF_CALL Free_WINDOW_CONTEXT(WINDOW_CONTEXT* context);

/** Makes a device context holding a copy of count records. Returns null,
 * reading nothing and taking no identifier, when count is 0 or less or
 * records is null; also null, with no identifier kept, when the block size
 * (24 + count x 1432 on 32-bit targets) overflows size_t or the block cannot
 * be obtained. A non-null records must address count records; the caller
 * keeps ownership of them. */
COMMONDEF_API DEVICE_CONTEXT* COMMONDEF_CALL Alloc_DEVICE_CONTEXT(const DEVICE_RECORD* records, int32_t count);

/** Releases a device context as Free_CODEC_CONTEXT does. Null is a no-op. */
COMMONDEF_API void COMMONDEF_CALL Free_DEVICE_CONTEXT(DEVICE_CONTEXT* context);

/** Makes a channel context holding hostValue and a copy of count records.
 * With count 0 records is not read (it may be null) and channelRecords is
 * null. Returns null, reading nothing and taking no identifier, when count is
 * negative, or above 0 with a null records; also null, with no identifier
 * kept, when the block size overflows size_t or the block cannot be
 * obtained. The caller keeps ownership of records. */
COMMONDEF_API CHANNEL_CONTEXT* COMMONDEF_CALL Alloc_CHANNEL_CONTEXT(uint32_t hostValue, const CHANNEL_RECORD* records,
                                                                    int32_t count);

/** Releases a channel context as Free_CODEC_CONTEXT does. Null is a no-op. */
COMMONDEF_API void COMMONDEF_CALL Free_CHANNEL_CONTEXT(CHANNEL_CONTEXT* context);

COMMONDEF_EXTERN_C_END

#endif /* COMMONDEF_CONTEXT_H */

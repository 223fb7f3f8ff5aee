/* A small host of CommonDef: makes and releases one context of each kind,
 * shows what it received and that a released identifier comes back. Exits
 * with 1 if anything differs from what the library promises. */
#include <stdio.h>
#include <string.h>

#include "CommonDef.h"

/* Runs four demonstrations in a fixed order, one per kind of context: each makes records, prints
   their fields, compares them with expected values and frees them. A failed comparison is only
   counted in the shared failures counter, so the other demonstrations still run, and main turns
   the count into the exit code. The expected identifiers start at 0, so nothing may allocate a
   context of the same kind before its demonstration runs. */
static int failures = 0;

static void Check(int holds, const char* what) {
  printf("  %-58s %s\n", what, holds ? "ok" : "FAILED");
  if (!holds) ++failures;
}

static void ShowCodec(void) {
  CODEC_CONTEXT* first = Alloc_CODEC_CONTEXT();
  CODEC_CONTEXT* second = Alloc_CODEC_CONTEXT();
  CODEC_CONTEXT* again;
  unsigned firstId;
  printf("codec contexts (%u bytes each)\n", (unsigned)sizeof(CODEC_CONTEXT));
  if (first == NULL || second == NULL) {
    Check(0, "Alloc_CODEC_CONTEXT returned a record");
    return;
  }
  /* Copied out because first is freed before the number is printed and compared again. */
  firstId = first->header.id;
  printf("  made identifiers %u and %u\n", firstId, (unsigned)second->header.id);
  Check(firstId == 0 && second->header.id == 1, "identifiers count from 0");
  Free_CODEC_CONTEXT(first);
  /* second is still alive and holds 1, so this shows the pool reusing the freed 0 instead of going
     on to 2. */
  again = Alloc_CODEC_CONTEXT();
  if (again == NULL) {
    Check(0, "Alloc_CODEC_CONTEXT returned a record");
  } else {
    printf("  freed %u, the next one got %u\n", firstId, (unsigned)again->header.id);
    Check(again->header.id == firstId, "the freed identifier comes back first");
  }
  /* Also reached when again is null, so it relies on Free_CODEC_CONTEXT accepting null. */
  Free_CODEC_CONTEXT(again);
  Free_CODEC_CONTEXT(second);
}

static void ShowWindow(void) {
  const uint32_t values[2] = {640, 480};
  WINDOW_CONTEXT* window = Alloc_WINDOW_CONTEXT(values);
  printf("window context (%u bytes)\n", (unsigned)sizeof(WINDOW_CONTEXT));
  if (window == NULL) {
    Check(0, "Alloc_WINDOW_CONTEXT returned a record");
    return;
  }
  printf("  identifier %u, values %u x %u\n", (unsigned)window->header.id, (unsigned)window->firstWindowValue,
         (unsigned)window->secondWindowValue);
  Check(window->header.id == 0 && window->firstWindowValue == 640 && window->secondWindowValue == 480,
        "identifier 0 and both values copied");
  Free_WINDOW_CONTEXT(window);
  Check(Alloc_WINDOW_CONTEXT(NULL) == NULL, "Alloc_WINDOW_CONTEXT(NULL) gives null");
}

static void ShowDevice(void) {
  static DEVICE_RECORD devices[2];
  DEVICE_CONTEXT* context;
  /* The 9 bytes are 8 characters and the terminator; the array is static, so the bytes after them
     are zero. */
  memcpy(devices[0].bytes, "camera-1", 9);
  memcpy(devices[1].bytes, "camera-2", 9);
  context = Alloc_DEVICE_CONTEXT(devices, 2);
  printf("device context (%u + 2 x %u bytes)\n", (unsigned)sizeof(DEVICE_CONTEXT), (unsigned)sizeof(DEVICE_RECORD));
  if (context == NULL) {
    Check(0, "Alloc_DEVICE_CONTEXT returned a record");
    return;
  }
  printf("  identifier %u, %d devices: \"%s\", \"%s\"\n", (unsigned)context->header.id, (int)context->deviceCount,
         (const char*)context->deviceRecords[0].bytes, (const char*)context->deviceRecords[1].bytes);
  /* The byte pointers make the addition count bytes, so the records must begin exactly
     sizeof(DEVICE_CONTEXT) past the start of the block; the memcmp then covers both whole records,
     not just the names. */
  Check(context->header.id == 0 && context->deviceCount == 2 &&
            (unsigned char*)context->deviceRecords == (unsigned char*)context + sizeof(DEVICE_CONTEXT) &&
            memcmp(context->deviceRecords, devices, sizeof devices) == 0,
        "identifier 0, a copy of both records right after the header");
  Free_DEVICE_CONTEXT(context);
  Check(Alloc_DEVICE_CONTEXT(devices, 0) == NULL, "a device context needs at least one record");
}

static void ShowChannel(void) {
  static CHANNEL_RECORD channel;
  /* Made first and kept alive, so it holds identifier 0 and the context made below gets 1. A null
     records pointer is accepted here because the count is 0. */
  CHANNEL_CONTEXT* empty = Alloc_CHANNEL_CONTEXT(7, NULL, 0);
  CHANNEL_CONTEXT* one;
  memcpy(channel.bytes + CHANNEL_RECORD_VALUE_OFFSET, "Front door", 11);
  memcpy(channel.bytes + CHANNEL_RECORD_KEY_OFFSET, "channel-1", 10);
  one = Alloc_CHANNEL_CONTEXT(8, &channel, 1);
  printf("channel contexts (%u + count x %u bytes)\n", (unsigned)sizeof(CHANNEL_CONTEXT),
         (unsigned)sizeof(CHANNEL_RECORD));
  if (empty == NULL || one == NULL) {
    Check(0, "Alloc_CHANNEL_CONTEXT returned a record");
    return;
  }
  printf("  identifier %u with no channels, identifier %u with \"%s\"\n", (unsigned)empty->header.id,
         (unsigned)one->header.id, (const char*)one->channelRecords[0].bytes);
  Check(empty->header.id == 0 && empty->channelHostValue == 7 && empty->channelCount == 0 &&
            empty->channelRecords == NULL,
        "an empty channel context has no records address");
  Check(one->header.id == 1 && one->channelCount == 1 && memcmp(one->channelRecords, &channel, sizeof channel) == 0,
        "identifier 1 with a copy of the record");
  Free_CHANNEL_CONTEXT(one);
  Free_CHANNEL_CONTEXT(empty);
}

int main(void) {
  ShowCodec();
  ShowWindow();
  ShowDevice();
  ShowChannel();
  /* With no failures the format has no conversion, and printf ignores the extra argument. */
  printf(failures == 0 ? "all as expected\n" : "%d check(s) FAILED\n", failures);
  return failures == 0 ? 0 : 1;
}

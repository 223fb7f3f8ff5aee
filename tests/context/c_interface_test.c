/* Compiled as C: the umbrella header must stay valid C, and the context
 * functions must be callable from C. Returns 0, or the number of the first
 * check that failed. */
#include <string.h>

#include "CommonDef.h"

int UseEveryContextFunctionFromC(void);

static int released = 0;

static void CountRelease(void* record) {
  (void)record;
  ++released;
}

int UseEveryContextFunctionFromC(void) {
  const uint32_t values[2] = {3, 4};
  static DEVICE_RECORD device;
  static CHANNEL_RECORD channels[2];
  CODEC_CONTEXT* codec = Alloc_CODEC_CONTEXT();
  WINDOW_CONTEXT* window = Alloc_WINDOW_CONTEXT(values);

  memset(device.bytes, 0xA5, sizeof device.bytes);
  memcpy(channels[1].bytes + CHANNEL_RECORD_KEY_OFFSET, "key", 4);
  DEVICE_CONTEXT* devices = Alloc_DEVICE_CONTEXT(&device, 1);
  CHANNEL_CONTEXT* channel = Alloc_CHANNEL_CONTEXT(9, channels, 2);
  if (codec == NULL || window == NULL || devices == NULL || channel == NULL) return 1;
  if (window->firstWindowValue != 3 || window->secondWindowValue != 4) return 2;
  if (devices->deviceRecords[0].bytes[sizeof device.bytes - 1] != 0xA5) return 3;
  if (strcmp((const char*)channel->channelRecords[1].bytes + CHANNEL_RECORD_KEY_OFFSET, "key") != 0) return 4;
  if (channel->channelHostValue != 9 || channel->channelCount != 2) return 5;

  codec->header.release = CountRelease;
  window->header.release = CountRelease;
  devices->header.release = CountRelease;
  channel->header.release = CountRelease;
  Free_CODEC_CONTEXT(codec);
  Free_WINDOW_CONTEXT(window);
  Free_DEVICE_CONTEXT(devices);
  Free_CHANNEL_CONTEXT(channel);
  return released == 4 ? 0 : 6;
}

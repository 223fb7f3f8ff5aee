/* A C host built in the MSVC ABI (clang --target=i686-pc-windows-msvc, linked
 * by lld-link with /safeseh against the installed CommonDef.lib and
 * LogUtility.lib), as a Visual Studio x86 project would build it, or for x64
 * (--target=x86_64-pc-windows-msvc against the 64-bit install). It carries
 * no C runtime: it uses only kernel32 and has an entry point of its own.
 * scripts/msvc-host-check.sh builds it for x86 twice, once with stdcall as
 * the default calling convention (-mrtd, like MSVC /Gz), and for x64 once
 * (x64 has one convention), and runs each under Wine.
 *
 * It calls all thirteen functions of CommonDef, checks that the record layout
 * the DLL writes is the documented one for the host's pointer width (the
 * offsets below, as the header and the README state them; the compiler's own
 * offsetof would only repeat the header), sees its release callback run, and
 * walks the plugin registry's failure results and a successful lookup in
 * msvc_plugin.dll, which must lie beside it. Exits with 0 when every check
 * holds, 1 otherwise; each check is written to standard output. */
#include <stddef.h>
#include <stdint.h>

#include "CommonDef.h"
#include "LogUtility.h"

/* The kernel32 functions it needs, declared here: there is no SDK. */
#define STD_OUTPUT_HANDLE ((uint32_t)-11)
__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, uint32_t count, uint32_t* written,
                                              void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);

/* --- output -------------------------------------------------------------- */

static int failures = 0;

static void Write(const char* text) {
  uint32_t length = 0;
  uint32_t written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

static void WriteNumber(long value) {
  char digits[24];
  char* cursor = digits + sizeof digits - 1;
  unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  *cursor = '\0';
  do {
    *--cursor = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--cursor = '-';
  Write(cursor);
}

static void Check(int holds, const char* what) {
  Write(holds ? "  [ok] " : "  [FAILED] ");
  Write(what);
  Write("\n");
  if (!holds) ++failures;
}

/* Checks that `actual` is `expected`, naming both when it is not. */
static void CheckValue(long actual, long expected, const char* what) {
  Check(actual == expected, what);
  if (actual != expected) {
    Write("      is ");
    WriteNumber(actual);
    Write(", documented ");
    WriteNumber(expected);
    Write("\n");
  }
}

static long OffsetIn(const void* record, const void* field) {
  return (long)((const unsigned char*)field - (const unsigned char*)record);
}

/* --- context records ----------------------------------------------------- */

/* The documented offsets and sizes, in bytes. */
typedef struct DocumentedLayout {
  long releaseAt, codecBodyAt, codecSize;
  long firstWindowValueAt, secondWindowValueAt;
  long deviceCountAt, deviceRecordsAt, deviceEntriesAt;
  long channelHostValueAt, channelCountAt, channelRecordsAt, channelEntriesAt;
} DocumentedLayout;

#if defined(_WIN64)
static const DocumentedLayout documented = {16, 24, 544, 24, 28, 24, 32, 40, 24, 28, 32, 40};
#else
static const DocumentedLayout documented = {12, 16, 536, 16, 20, 16, 20, 24, 16, 20, 24, 28};
#endif

/* The release callback: a COMMONDEF_CALL function, as the header's type
 * names it. Under -mrtd a callback without that convention would be stdcall,
 * and -Werror makes that mismatch a compile error. */
static void* lastReleased = NULL;
static int releases = 0;

static void COMMONDEF_CALL NoteRelease(void* record) {
  lastReleased = record;
  ++releases;
}

static void CheckReleaseRuns(void* record, CONTEXT_HEADER* header, void(COMMONDEF_CALL* freeRecord)(void*),
                             const char* what) {
  const int releasesBefore = releases;
  header->release = NoteRelease;
  freeRecord(record);
  Check(releases == releasesBefore + 1 && lastReleased == record, what);
}

/* Free_ functions wrapped as one callable type for CheckReleaseRuns. */
static void COMMONDEF_CALL FreeCodec(void* record) { Free_CODEC_CONTEXT((CODEC_CONTEXT*)record); }
static void COMMONDEF_CALL FreeWindow(void* record) { Free_WINDOW_CONTEXT((WINDOW_CONTEXT*)record); }
static void COMMONDEF_CALL FreeDevice(void* record) { Free_DEVICE_CONTEXT((DEVICE_CONTEXT*)record); }
static void COMMONDEF_CALL FreeChannel(void* record) { Free_CHANNEL_CONTEXT((CHANNEL_CONTEXT*)record); }

static DEVICE_RECORD devices[2];
static CHANNEL_RECORD channels[3];

static void ContextRecords(void) {
  static const uint32_t windowValues[2] = {0x80000001u, 0xFFFFFFFEu};
  CODEC_CONTEXT* codec = NULL;
  WINDOW_CONTEXT* window = NULL;
  DEVICE_CONTEXT* device = NULL;
  CHANNEL_CONTEXT* channel = NULL;

  Write("== context records\n");
  devices[1].bytes[1431] = 0xA5;
  channels[2].bytes[275] = 0x5A;

  codec = Alloc_CODEC_CONTEXT();
  window = Alloc_WINDOW_CONTEXT(windowValues);
  device = Alloc_DEVICE_CONTEXT(devices, 2);
  channel = Alloc_CHANNEL_CONTEXT(0xC0FFEE01u, channels, 3);
  Check(codec != NULL && window != NULL && device != NULL && channel != NULL, "each Alloc_ function makes a record");
  if (codec == NULL || window == NULL || device == NULL || channel == NULL) return;

  CheckValue((long)codec->header.id, 0, "the first codec context has identifier 0");
  CheckValue(OffsetIn(codec, &codec->header.release), documented.releaseAt, "CONTEXT_HEADER.release");
  CheckValue(OffsetIn(codec, codec->codecBody), documented.codecBodyAt, "CODEC_CONTEXT.codecBody");
  CheckValue(sizeof(CODEC_CONTEXT), documented.codecSize, "the size of CODEC_CONTEXT");
  Check(codec->header.release == NULL && codec->codecBody[519] == 0, "a new codec context is zero");

  CheckValue(OffsetIn(window, &window->firstWindowValue), documented.firstWindowValueAt,
             "WINDOW_CONTEXT.firstWindowValue");
  CheckValue(OffsetIn(window, &window->secondWindowValue), documented.secondWindowValueAt,
             "WINDOW_CONTEXT.secondWindowValue");
  Check(window->firstWindowValue == windowValues[0] && window->secondWindowValue == windowValues[1],
        "the window context holds the two values the DLL stored");

  CheckValue(OffsetIn(device, &device->deviceCount), documented.deviceCountAt, "DEVICE_CONTEXT.deviceCount");
  CheckValue(OffsetIn(device, &device->deviceRecords), documented.deviceRecordsAt, "DEVICE_CONTEXT.deviceRecords");
  CheckValue(device->deviceCount, 2, "the device count the DLL stored is 2");
  CheckValue(OffsetIn(device, device->deviceRecords), documented.deviceEntriesAt,
             "where the DLL placed the device entries");
  Check(device->deviceRecords[1].bytes[1431] == 0xA5, "the device entries are the host's records");

  CheckValue(OffsetIn(channel, &channel->channelHostValue), documented.channelHostValueAt,
             "CHANNEL_CONTEXT.channelHostValue");
  CheckValue(OffsetIn(channel, &channel->channelCount), documented.channelCountAt, "CHANNEL_CONTEXT.channelCount");
  CheckValue(OffsetIn(channel, &channel->channelRecords), documented.channelRecordsAt,
             "CHANNEL_CONTEXT.channelRecords");
  Check(channel->channelHostValue == 0xC0FFEE01u && channel->channelCount == 3,
        "the channel host value and count the DLL stored");
  CheckValue(OffsetIn(channel, channel->channelRecords), documented.channelEntriesAt,
             "where the DLL placed the channel entries");
  Check(channel->channelRecords[2].bytes[275] == 0x5A, "the channel entries are the host's records");

  CheckReleaseRuns(codec, &codec->header, FreeCodec, "Free_CODEC_CONTEXT runs the release callback");
  CheckReleaseRuns(window, &window->header, FreeWindow, "Free_WINDOW_CONTEXT runs the release callback");
  CheckReleaseRuns(device, &device->header, FreeDevice, "Free_DEVICE_CONTEXT runs the release callback");
  CheckReleaseRuns(channel, &channel->header, FreeChannel, "Free_CHANNEL_CONTEXT runs the release callback");

  Check(Alloc_DEVICE_CONTEXT(NULL, 1) == NULL, "Alloc_DEVICE_CONTEXT(NULL, 1) gives null");
  Check(Alloc_CHANNEL_CONTEXT(7, NULL, 1) == NULL, "Alloc_CHANNEL_CONTEXT(7, NULL, 1) gives null");
  codec = Alloc_CODEC_CONTEXT();
  Check(codec != NULL && codec->header.id == 0, "a freed codec identifier is handed out again");
  Free_CODEC_CONTEXT(codec);
}

/* --- the plugin registry ------------------------------------------------- */

static int linesLogged = 0;

static void LOGUTILITY_CALL CountLine(void* context, int level, const char* location, const char* message) {
  (void)context;
  (void)location;
  (void)message;
  if (level == 300) ++linesLogged;
}

typedef int(__cdecl* AddFunction)(int left, int right);

static void PluginRegistry(void) {
  void* emptyCell = NULL;
  KZ_PLUGIN_MANAGER handle = NULL;
  AddFunction add = NULL;

  Write("== plugin registry\n");
  Kz_Set_Log_Sink(CountLine, NULL);
  CheckValue(Kz_Write_Log(300, "msvc_host", "%s %d\n", "line", 7), 7, "Kz_Write_Log gives the message length");

  CheckValue(RegisterPluginLibrary(NULL, 1, "msvc_plugin.dll"), -1, "RegisterPluginLibrary on a null handle: -1");
  CheckValue(RegisterPluginLibrary(&emptyCell, 1, "msvc_plugin.dll"), -1, "RegisterPluginLibrary on an empty cell: -1");
  Check(FindPluginFunction(NULL, 1, "MsvcPlugin_Add") == NULL, "FindPluginFunction on a null handle: null");
  CheckValue(UnRegisterPluginLibrary(NULL, 1), -1, "UnRegisterPluginLibrary on a null handle: -1");
  Free_KZ_PLUGIN_MANAGER(NULL);

  handle = Alloc_KZ_PLUGIN_MANAGER();
  Check(handle != NULL && *handle != NULL, "Alloc_KZ_PLUGIN_MANAGER makes a manager");
  if (handle == NULL || *handle == NULL) return;

  Check(FindPluginFunction(handle, 1, "MsvcPlugin_Add") == NULL, "FindPluginFunction of an unknown id: null");
  CheckValue(UnRegisterPluginLibrary(handle, 1), -1, "UnRegisterPluginLibrary of an unknown id: -1");

  linesLogged = 0;
  CheckValue(RegisterPluginLibrary(handle, 2, "no_such_plugin.dll"), -1,
             "RegisterPluginLibrary of a missing library: -1");
  CheckValue(linesLogged, 1, "... and one line through the host's log sink");
  CheckValue(UnRegisterPluginLibrary(handle, 2), -1, "... and the identifier is not registered");

  CheckValue(RegisterPluginLibrary(handle, 1, "msvc_plugin.dll"), 1, "RegisterPluginLibrary of msvc_plugin.dll: 1");
  CheckValue(RegisterPluginLibrary(handle, 1, "msvc_plugin.dll"), -1, "RegisterPluginLibrary of a taken id: -1");
  linesLogged = 0;
  Check(FindPluginFunction(handle, 1, "MsvcPlugin_Missing") == NULL, "FindPluginFunction of a missing name: null");
  CheckValue(linesLogged, 1, "... and one line through the host's log sink");
  Check(FindPluginFunction(handle, 1, NULL) == NULL, "FindPluginFunction of a null name: null");
  add = (AddFunction)FindPluginFunction(handle, 1, "MsvcPlugin_Add");
  Check(add != NULL, "FindPluginFunction finds MsvcPlugin_Add");
  if (add != NULL) CheckValue(add(40, 2), 42, "MsvcPlugin_Add(40, 2) gives 42");
  CheckValue(UnRegisterPluginLibrary(handle, 1), 1, "UnRegisterPluginLibrary of the plugin: 1");
  Check(FindPluginFunction(handle, 1, "MsvcPlugin_Add") == NULL, "after that the id is unknown: null");

  Free_KZ_PLUGIN_MANAGER(handle);
  Kz_Set_Log_Sink(NULL, NULL);
}

void __cdecl mainCRTStartup(void) {
  ContextRecords();
  PluginRegistry();
  if (failures == 0) {
    Write("msvc host: every check passed\n");
  } else {
    WriteNumber(failures);
    Write(" check(s) FAILED\n");
  }
  ExitProcess(failures == 0 ? 0 : 1);
}

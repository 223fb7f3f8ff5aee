// The sample host: walks a channel list and a plugin library through
// CommonDef the way a host does, says what happens at each step, and checks
// that it happened. Exits with 1 when any check fails.
//
//   sample_host [plugin-library]   (default: the sample plugin beside it)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CommonDef.h"
#include "LogUtility.h"

namespace {

// Plays the host in four sections, each telling its steps through Say or Check, which counts
// failures for main's exit code. The channel section makes contexts and fills the process-wide
// QsGuidMgr table, the plugin section registers, calls and unloads a library while collecting log
// lines, and the last two try the remaining contexts and the singletons. Sections share the
// library's global state, so the first clears the table and the second removes its log sink at the
// end. Expected identifiers start at 0, so contexts of a kind must not be made earlier.
int failures = 0;

void Say(const std::string& text) { std::printf("  %s\n", text.c_str()); }

// The text is built before the call and printed on success and failure alike, so texts that quote
// an actual value show what went wrong.
void Check(bool holds, const std::string& what) {
  std::printf("  [%s] %s\n", holds ? "ok" : "FAILED", what.c_str());
  if (!holds) ++failures;
}

void Heading(const char* title) { std::printf("\n== %s\n", title); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// --- the channel list -------------------------------------------------------

struct Channel {
  const char* key;
  const char* value;
};

// Zeroing first leaves the unused bytes at 0, so whole records can be compared with memcmp. The +
// 1 copies the terminator: "Garage" takes 7 bytes. Callers must pass texts that fit their fields,
// terminator included.
CHANNEL_RECORD MakeRecord(const Channel& channel) {
  CHANNEL_RECORD record = {};
  std::memcpy(record.bytes + CHANNEL_RECORD_VALUE_OFFSET, channel.value, std::strlen(channel.value) + 1);
  std::memcpy(record.bytes + CHANNEL_RECORD_KEY_OFFSET, channel.key, std::strlen(channel.key) + 1);
  return record;
}

std::vector<CHANNEL_RECORD> MakeRecords(const std::vector<Channel>& channels) {
  std::vector<CHANNEL_RECORD> records;
  records.reserve(channels.size());
  for (const Channel& channel : channels) records.push_back(MakeRecord(channel));
  return records;
}

// LoadChannelRecords takes the addresses of the pointer and of the count, so both need a named
// variable here.
void LoadTable(IQsGuidMgr* table, const std::vector<CHANNEL_RECORD>& records) {
  const CHANNEL_RECORD* first = records.data();
  const int32_t count = static_cast<int32_t>(records.size());
  table->LoadChannelRecords(&first, &count);
}

void CheckTranslate(IQsGuidMgr* table, const std::string& key, const std::string& expected, const char* note) {
  const std::string answer = table->Translate(key);
  Check(answer == expected, "Translate(" + Quoted(key) + ") gives " + Quoted(answer) + note);
}

// The release callback the host stores in a context record: a COMMONDEF_CALL
// function, as CONTEXT_RELEASE_CALLBACK names it.
uint32_t releasedId = UINT32_MAX;
// Reads the identifier while the record is still valid, because the callback runs before the
// memory is released. The cast means it may only be stored in channel contexts.
void COMMONDEF_CALL NoteRelease(void* record) { releasedId = static_cast<CHANNEL_CONTEXT*>(record)->header.id; }

void WalkChannelList() {
  Heading("1. A channel list on its way through CommonDef");
  const std::vector<Channel> channels = {
      {"cam-01/ch-1", "Front door"}, {"cam-02/ch-1", "Garage"}, {"cam-03/ch-1", "Garden"}};
  const std::vector<CHANNEL_RECORD> records = MakeRecords(channels);
  Say("The host fills " + std::to_string(records.size()) + " channel records of " +
      std::to_string(sizeof(CHANNEL_RECORD)) + " bytes: a display name at offset " +
      std::to_string(CHANNEL_RECORD_VALUE_OFFSET) + ", a channel key at offset " +
      std::to_string(CHANNEL_RECORD_KEY_OFFSET) + ".");

  CHANNEL_CONTEXT* context = Alloc_CHANNEL_CONTEXT(42, records.data(), static_cast<int32_t>(records.size()));
  if (context == nullptr) {
    Check(false, "Alloc_CHANNEL_CONTEXT made a channel context");
    return;
  }
  Check(context->header.id == 0 && context->channelHostValue == 42 && context->channelCount == 3 &&
            std::memcmp(context->channelRecords, records.data(), records.size() * sizeof(CHANNEL_RECORD)) == 0,
        "Alloc_CHANNEL_CONTEXT(42, records, 3) made channel context " + std::to_string(context->header.id) +
            ": host value 42 and its own copy of the 3 records");
  context->header.release = &NoteRelease;

  IQsGuidMgr* table = QsGuidMgr::GetInstance();
  LoadTable(table, records);
  Say("LoadChannelRecords(records, 3): the process-wide table now maps \"[QS]\" + key to display name.");
  CheckTranslate(table, "[QS]cam-01/ch-1", "Front door", "");
  const std::string reverse = table->ReverseTranslate("Garage");
  Check(reverse == "[QS]cam-02/ch-1", "ReverseTranslate(\"Garage\") gives " + Quoted(reverse));
  // This lookup does double duty: it shows the fallback to the key and leaves the miss that the
  // HasResolvableMisses checks below depend on.
  CheckTranslate(table, "[QS]cam-09/ch-1", "[QS]cam-09/ch-1",
                 ": camera 9 is not in the table, so the key comes back and is kept as a miss");
  Check(!table->HasResolvableMisses(), "HasResolvableMisses() is false: no missed key has an entry yet");

  std::vector<Channel> longer = channels;
  longer.push_back({"cam-09/ch-1", "Back yard"});
  // The record vector is a temporary that is gone after this statement, so the Translate check
  // below also relies on the table not pointing into it.
  LoadTable(table, MakeRecords(longer));
  Say("The host loads a longer list in which camera 9 appears.");
  Check(table->HasResolvableMisses(), "HasResolvableMisses() is true: a missed key translates now");
  CheckTranslate(table, "[QS]cam-09/ch-1", "Back yard", "");
  table->ClearMisses();
  Check(!table->HasResolvableMisses(), "after ClearMisses() it is false again");

  // Made before context is freed, so it gets identifier 1. Otherwise it would take 0 itself and
  // the reuse could not be shown.
  CHANNEL_CONTEXT* second = Alloc_CHANNEL_CONTEXT(43, nullptr, 0);
  const uint32_t firstId = context->header.id;
  Free_CHANNEL_CONTEXT(context);
  // releasedId starts at UINT32_MAX, so finding 0 in it proves that the callback ran.
  Check(releasedId == firstId, "Free_CHANNEL_CONTEXT(context " + std::to_string(firstId) +
                                   ") ran the host's release callback with the record, then freed it");
  CHANNEL_CONTEXT* next = Alloc_CHANNEL_CONTEXT(44, nullptr, 0);
  Check(second != nullptr && next != nullptr && second->header.id == 1 && next->header.id == firstId,
        "with context 1 still alive, the next channel context gets identifier " +
            std::to_string(next != nullptr ? next->header.id : UINT32_MAX) + " back");
  Free_CHANNEL_CONTEXT(next);
  Free_CHANNEL_CONTEXT(second);
  // The table belongs to the process and outlives this function, so its entries are removed here.
  table->ClearTable();
}

// --- the plugin library -----------------------------------------------------

std::vector<std::string> logLines;

// Copies the text into a string of its own, shaped like "[300] location: message", and adds no
// newline. Appending rather than replacing lets TakeLogLine notice when several lines were logged.
void LOGUTILITY_CALL CollectLine(void*, int level, const char* location, const char* message) {
  logLines.push_back("[" + std::to_string(level) + "] " + location + ": " + message);
}

// The line that was logged since the last call, or "" when none or several.
std::string TakeLogLine() {
  // Several lines give "" as well, so a comparison with an exact text fails on unexpected extra
  // output. The list is emptied in both cases, which gives the next step a fresh start.
  std::string line = logLines.size() == 1 ? logLines.front() : "";
  logLines.clear();
  return line;
}

using DescribeFunction = const char* (*)();
using AddFunction = int (*)(int, int);

void WalkPluginLibrary(const std::string& path) {
  Heading("2. A plugin library on its way through CommonDef");
  // Installed before the manager exists and removed after it is freed, so that lines from its
  // whole life are collected.
  Kz_Set_Log_Sink(&CollectLine, nullptr);
  Say("Kz_Set_Log_Sink: the sample collects CommonDef's log lines to show them here.");

  KZ_PLUGIN_MANAGER handle = Alloc_KZ_PLUGIN_MANAGER();
  Check(handle != nullptr && *handle != nullptr, "Alloc_KZ_PLUGIN_MANAGER() gives a handle with a manager");
  const uint32_t id = 7;
  Check(RegisterPluginLibrary(handle, id, path.c_str()) == 1,
        "RegisterPluginLibrary(handle, 7, " + Quoted(path) + ") loads it: 1");
  // Taking the line also empties the list; left there, it would make TakeLogLine return "" after
  // the lookup of SamplePlugin_Missing.
  if (!logLines.empty()) Say("CommonDef logged: " + TakeLogLine());

  const auto describe = reinterpret_cast<DescribeFunction>(FindPluginFunction(handle, id, "SamplePlugin_Describe"));
  Check(describe != nullptr && std::strcmp(describe(), "sample plugin 1.0: adds two numbers") == 0,
        "FindPluginFunction(handle, 7, \"SamplePlugin_Describe\"), called: " +
            Quoted(describe != nullptr ? describe() : "(not found)"));
  void* const addAddress = FindPluginFunction(handle, id, "SamplePlugin_Add");
  const auto add = reinterpret_cast<AddFunction>(addAddress);
  Check(add != nullptr && add(2, 3) == 5, "FindPluginFunction(handle, 7, \"SamplePlugin_Add\"), called with 2 and 3: " +
                                              std::to_string(add != nullptr ? add(2, 3) : -1));
  Check(FindPluginFunction(handle, id, "SamplePlugin_Add") == addAddress,
        "asked again, the same address comes from the manager's cache");

  void* const missing = FindPluginFunction(handle, id, "SamplePlugin_Missing");
  const std::string missingLine = TakeLogLine();
  Check(missing == nullptr && missingLine ==
                                  "[300] CPluginObject::FindPluginFunction: Cannot Found "
                                  "Function:SamplePlugin_Missing from " +
                                      path + ", Error:127\n",
        "FindPluginFunction(handle, 7, \"SamplePlugin_Missing\") gives null and CommonDef logs:");
  // The expected log text already ends with a newline, so the format adds none.
  std::printf("           %s", missingLine.c_str());

  const int again = RegisterPluginLibrary(handle, id, path.c_str());
  const std::string againLine = TakeLogLine();
  Check(again == -1 &&
            againLine == "[300] CPluginManager::RegisterPluginLibrary: Register Failed ID has existed 7 " + path + "\n",
        "RegisterPluginLibrary under 7 again gives -1 and CommonDef logs:");
  std::printf("           %s", againLine.c_str());

  // From here on describe, add and addAddress refer to an unloaded library and must not be called.
  Check(UnRegisterPluginLibrary(handle, id) == 1, "UnRegisterPluginLibrary(handle, 7) unloads the library: 1");
  // The call stands left of the &&, so the list is examined after it and would hold a line it
  // logged.
  Check(FindPluginFunction(handle, id, "SamplePlugin_Add") == nullptr && logLines.empty(),
        "afterwards FindPluginFunction(handle, 7, ...) gives null, with no log line");
  Check(UnRegisterPluginLibrary(handle, id) == -1 && logLines.empty(),
        "a second UnRegisterPluginLibrary(handle, 7) gives -1, with no log line");
  Free_KZ_PLUGIN_MANAGER(handle);
  Say("Free_KZ_PLUGIN_MANAGER(handle) releases the handle.");
  Kz_Set_Log_Sink(nullptr, nullptr);
}

// --- the other context kinds and the value holders ---------------------------

void ShowOtherContexts() {
  Heading("3. The other context kinds");
  CODEC_CONTEXT* codec = Alloc_CODEC_CONTEXT();
  Check(codec != nullptr && codec->header.id == 0 && codec->codecBody[0] == 0,
        "Alloc_CODEC_CONTEXT() makes a zeroed " + std::to_string(sizeof(CODEC_CONTEXT)) +
            "-byte codec context, identifier 0 of its own pool");
  // Reached with null when the allocation failed, so this section relies on the Free_ functions
  // accepting null.
  Free_CODEC_CONTEXT(codec);

  const uint32_t size[2] = {1920, 1080};
  WINDOW_CONTEXT* window = Alloc_WINDOW_CONTEXT(size);
  Check(window != nullptr && window->firstWindowValue == 1920 && window->secondWindowValue == 1080,
        "Alloc_WINDOW_CONTEXT({1920, 1080}) keeps both values");
  Free_WINDOW_CONTEXT(window);
  Check(Alloc_WINDOW_CONTEXT(nullptr) == nullptr, "Alloc_WINDOW_CONTEXT(null) gives null");

  DEVICE_RECORD devices[2] = {};
  std::memcpy(devices[1].bytes, "camera-2", 9);
  DEVICE_CONTEXT* device = Alloc_DEVICE_CONTEXT(devices, 2);
  Check(
      device != nullptr && device->deviceCount == 2 && std::memcmp(device->deviceRecords, devices, sizeof devices) == 0,
      "Alloc_DEVICE_CONTEXT(devices, 2) copies both " + std::to_string(sizeof(DEVICE_RECORD)) +
          "-byte device records into the context");
  Free_DEVICE_CONTEXT(device);
  Check(Alloc_DEVICE_CONTEXT(devices, 0) == nullptr, "a device context needs at least one record");
}

void ShowValueHolders() {
  Heading("4. The value holders");
  P2pSessionMgr* session = P2pSessionMgr::GetInstance();
  session->SetDelSessDevID("device-0042");
  Check(P2pSessionMgr::GetInstance() == session && session->GetDelSessDevID() == "device-0042",
        "P2pSessionMgr::GetInstance() keeps the deleted session's device \"device-0042\"");

  LocalIpAddress* local = LocalIpAddress::GetInstance();
  local->SetIpAddrs({0xC0A80001u, 0x0A000001u});
  const std::vector<uint32_t>& addresses = LocalIpAddress::GetInstance()->GetIpAddrs();
  // Vector equality depends on order: the larger number was given first, so a holder that sorted
  // its values upwards would fail.
  Check(addresses == std::vector<uint32_t>{0xC0A80001u, 0x0A000001u},
        "LocalIpAddress::GetInstance() keeps the 2 addresses in the order given");
}

// The sample plugin in the folder of this program.
std::string PluginBesideProgram(const char* program) {
  const std::string path = program;
  const std::string::size_type slash = path.find_last_of("/\\");
  // The separator is kept: "out/bin/sample_host" has its last slash at 7, and substr(0, 8) gives
  // "out/bin/". Without a separator the bare file name is returned, and the library loader decides
  // where to look. Both slash kinds are searched because Windows accepts either.
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + SAMPLE_PLUGIN_FILE_NAME;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pluginPath = argc > 1 ? argv[1] : PluginBesideProgram(argv[0]);
  WalkChannelList();
  WalkPluginLibrary(pluginPath);
  ShowOtherContexts();
  ShowValueHolders();
  // With no failures the first format has no %d, and printf ignores the extra argument.
  std::printf(failures == 0 ? "\nEverything happened as described.\n" : "\n%d step(s) FAILED\n", failures);
  return failures == 0 ? 0 : 1;
}

// A host of the installed CommonDef: calls a few functions of each facility
// and exits with 1 when one of them does not answer as its header says.
#include <CommonDef.h>
#include <LogUtility.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Failed checks so far. A failure does not stop the run; main reads the count at the end.
int failures = 0;

void Expect(bool holds, const char* what) {
  std::printf("%-60s %s\n", what, holds ? "ok" : "FAILED");
  if (!holds) ++failures;
}

// Holds its own copy of the sink's location argument, so Plugins can compare it after the logging
// call has returned.
std::string lastLocation;

void LOGUTILITY_CALL KeepLocation(void*, int, const char* location, const char*) { lastLocation = location; }

// Expects identifiers 0 and 1, so no other codec context may be alive when this runs.
void ContextRecords() {
  CODEC_CONTEXT* first = Alloc_CODEC_CONTEXT();
  CODEC_CONTEXT* second = Alloc_CODEC_CONTEXT();
  Expect(first != nullptr && second != nullptr && first->header.id == 0 && second->header.id == 1,
         "codec contexts get identifiers 0 and 1");
  // The second context still holds 1 here, so getting 0 next shows reuse rather than a counter
  // moving on to 2.
  Free_CODEC_CONTEXT(first);
  CODEC_CONTEXT* again = Alloc_CODEC_CONTEXT();
  Expect(again != nullptr && again->header.id == 0, "a freed identifier is handed out again");
  Free_CODEC_CONTEXT(again);
  Free_CODEC_CONTEXT(second);

  CHANNEL_RECORD channel = {};
  CHANNEL_CONTEXT* context = Alloc_CHANNEL_CONTEXT(5, &channel, 1);
  Expect(context != nullptr && context->channelCount == 1 && context->channelHostValue == 5,
         "a channel context holds its host value and record");
  Free_CHANNEL_CONTEXT(context);
}

void GuidTable() {
  IQsGuidMgr* table = QsGuidMgr::GetInstance();
  table->AddIdentity("{0A1B}");
  Expect(table->Translate("{0A1B}") == "{0A1B}", "the GUID table translates an identity entry");
  Expect(table->Translate("[QS]unknown") == "[QS]unknown" && !table->HasResolvableMisses(),
         "an unknown key comes back unchanged");
  // Leaves neither the entry nor a recorded miss behind in the shared table.
  table->ClearTable();
  table->ClearMisses();
}

void Plugins() {
  // Set before the registration below, whose failure must reach KeepLocation.
  Kz_Set_Log_Sink(&KeepLocation, nullptr);
  KZ_PLUGIN_MANAGER handle = Alloc_KZ_PLUGIN_MANAGER();
  Expect(handle != nullptr && *handle != nullptr, "Alloc_KZ_PLUGIN_MANAGER gives a manager");
  // The left side of && runs first, so lastLocation is read only after the refused load has
  // logged.
  Expect(RegisterPluginLibrary(handle, 1, "no_such_plugin_library") == -1 &&
             lastLocation == "CPluginObject::RegisterPlugin",
         "a missing plugin library is refused and logged");
  Expect(FindPluginFunction(handle, 1, "Anything") == nullptr && UnRegisterPluginLibrary(handle, 1) == -1,
         "an identifier that is not registered has no entry points");
  Free_KZ_PLUGIN_MANAGER(handle);
  // With the sink removed, the next line goes to standard error; a result above 0 counts as
  // written.
  Kz_Set_Log_Sink(nullptr, nullptr);
  Expect(Kz_Write_Log(300, "Consumer::Plugins", "a line on standard error from %s\n", "Kz_Write_Log") > 0,
         "Kz_Write_Log writes a line");
}

void ValueHolders() {
  P2pSessionMgr::GetInstance()->SetDelSessDevID("device-7");
  Expect(P2pSessionMgr::GetInstance()->GetDelSessDevID() == "device-7", "P2pSessionMgr keeps the identifier");
  LocalIpAddress::GetInstance()->SetIpAddrs({0x0A000001u, 0xC0A80001u});
  const std::vector<uint32_t>& addresses = LocalIpAddress::GetInstance()->GetIpAddrs();
  // The size is tested first, so addresses[1] is read only from a list of two.
  Expect(addresses.size() == 2 && addresses[1] == 0xC0A80001u, "LocalIpAddress keeps the list");
  const LocalIpAddress copy(*LocalIpAddress::GetInstance());
  Expect(copy.GetIpAddrs() == addresses, "a copy of LocalIpAddress holds the same list");
}

}  // namespace

int main() {
  std::printf("compiled against CommonDef %s\n", COMMONDEF_VERSION_STRING);
  Expect(COMMONDEF_VERSION_MAJOR == 1, "CommonDefVersion.h names the major version the package was found for");
  ContextRecords();
  GuidTable();
  Plugins();
  ValueHolders();
  // Without failures the chosen format has no conversion, and printf ignores the extra argument.
  std::printf(failures == 0 ? "consumer: all as expected\n" : "consumer: %d check(s) FAILED\n", failures);
  // Returns 1 rather than the count, since a POSIX exit status keeps eight bits and 256 failures
  // would read as 0.
  return failures == 0 ? 0 : 1;
}

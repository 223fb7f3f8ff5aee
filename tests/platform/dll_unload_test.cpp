// CommonDef.dll loaded and freed over and over, each time with a GUID table
// that the unload-time destructor list must release: the DLL's own entry
// point hands FreeLibrary's detach to the runtime, which runs the list, and
// skips it only at process termination. The program loads the DLL at run
// time and imports nothing from it, so each FreeLibrary unloads it.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <gtest/gtest.h>

#include <string>

#include "CommonDefGuid.h"
#include "channel_records.h"

namespace {

constexpr int kCycles = 200;
constexpr size_t kRecords = 4000;

SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PrivateUsage;
}

TEST(DllUnloadTest, EachFreeLibraryReleasesWhatTheLibraryMade) {
  ChannelRecords records(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    records.Set(i, "value of channel " + std::to_string(i), "{guid-of-channel-" + std::to_string(i) + "}");
  }
  SIZE_T settled = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    HMODULE library = LoadLibraryA("CommonDef.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    using GetInstance = IQsGuidMgr* (*)();
    // QsGuidMgr::GetInstance, as the MinGW compiler names it.
    const auto getInstance =
        reinterpret_cast<GetInstance>(reinterpret_cast<void*>(GetProcAddress(library, "_ZN9QsGuidMgr11GetInstanceEv")));
    ASSERT_NE(getInstance, nullptr);
    IQsGuidMgr* table = getInstance();
    records.LoadInto(*table);
    ASSERT_EQ(table->Translate("[QS]{guid-of-channel-7}"), "value of channel 7");
    ASSERT_TRUE(FreeLibrary(library));
    ASSERT_EQ(GetModuleHandleA("CommonDef.dll"), nullptr) << "cycle " << cycle << ": still loaded";
    if (cycle == 9) settled = PrivateBytes();
  }
  // Each table holds about half a megabyte; kept, the rest of the cycles
  // would hold about a hundred.
  EXPECT_LT(PrivateBytes(), settled + 16 * 1024 * 1024);
}

}  // namespace

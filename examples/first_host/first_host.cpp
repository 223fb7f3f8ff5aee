// A first CommonDef host: a context record, a translation, a plugin lookup.
#include <CommonDef.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  CODEC_CONTEXT* codec = Alloc_CODEC_CONTEXT();
  std::printf("codec context %u\n", static_cast<unsigned>(codec->header.id));
  Free_CODEC_CONTEXT(codec);

  CHANNEL_RECORD channel = {};
  std::strcpy(reinterpret_cast<char*>(channel.bytes + CHANNEL_RECORD_VALUE_OFFSET), "front door");
  std::strcpy(reinterpret_cast<char*>(channel.bytes + CHANNEL_RECORD_KEY_OFFSET), "cam-1");
  const CHANNEL_RECORD* records = &channel;
  const int32_t count = 1;
  IQsGuidMgr* table = QsGuidMgr::GetInstance();
  table->LoadChannelRecords(&records, &count);
  std::printf("[QS]cam-1 is %s\n", table->Translate("[QS]cam-1").c_str());

  // Any shared library serves as a plugin; the one named on the command line
  // should export Kz_Write_Log (LogUtility does).
  KZ_PLUGIN_MANAGER plugins = Alloc_KZ_PLUGIN_MANAGER();
  const int loaded = argc > 1 ? RegisterPluginLibrary(plugins, 1, argv[1]) : -1;
  void* entry = FindPluginFunction(plugins, 1, "Kz_Write_Log");
  std::printf("plugin %s, Kz_Write_Log %s\n", loaded == 1 ? "loaded" : "not loaded", entry ? "found" : "missing");
  UnRegisterPluginLibrary(plugins, 1);
  Free_KZ_PLUGIN_MANAGER(plugins);
  return entry != nullptr ? 0 : 1;
}

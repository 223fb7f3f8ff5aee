// A plugin library for the sample host: two plain extern "C" __cdecl entry
// points, found by name through FindPluginFunction.
#if defined(_WIN32)
#  define SAMPLE_PLUGIN_API __declspec(dllexport)
#  define SAMPLE_PLUGIN_CALL __cdecl
#else
#  define SAMPLE_PLUGIN_API __attribute__((visibility("default")))
#  define SAMPLE_PLUGIN_CALL
#endif

extern "C" {

SAMPLE_PLUGIN_API const char* SAMPLE_PLUGIN_CALL SamplePlugin_Describe(void) {
  return "sample plugin 1.0: adds two numbers";
}

SAMPLE_PLUGIN_API int SAMPLE_PLUGIN_CALL SamplePlugin_Add(int left, int right) { return left + right; }
}

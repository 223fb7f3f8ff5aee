// A plugin library for the sample host: two plain extern "C" __cdecl entry
// points, found by name through FindPluginFunction.
#include "CommonDefExport.h"

extern "C" {

COMMONDEF_MODULE_EXPORT const char* COMMONDEF_CALL SamplePlugin_Describe(void) {
  return "sample plugin 1.0: adds two numbers";
}

COMMONDEF_MODULE_EXPORT int COMMONDEF_CALL SamplePlugin_Add(int left, int right) { return left + right; }
}

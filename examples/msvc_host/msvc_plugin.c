/* A plugin library for the MSVC-ABI host, built in the same ABI and without
 * a C runtime (lld-link /dll /noentry): one extern "C" __cdecl entry point,
 * found by name through FindPluginFunction. */
__declspec(dllexport) int __cdecl MsvcPlugin_Add(int left, int right) { return left + right; }

/* Reads the VERSIONINFO resource of each DLL given, as a Windows host or
 * installer would (GetFileVersionInfoA, VerQueryValueA), and checks it
 * against the version given (the project version):
 *
 *     version_resource_check MAJOR.MINOR.PATCH DLL...
 *
 * Per DLL: the fixed file and product versions are MAJOR.MINOR.PATCH.0; the
 * strings FileVersion and ProductVersion are MAJOR.MINOR.PATCH, ProductName
 * is "CommonDef", OriginalFilename is the DLL's file name and
 * FileDescription is not empty. Exits 0 when all holds, 1 otherwise. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Running total over all DLLs; CheckDll compares it before and after to see whether one DLL
   passed, and main turns it into the exit code. */
static int failures;

static void Fail(const char* dll, const char* what, const char* seen) {
  printf("%s: %s (seen: %s)\n", dll, what, seen ? seen : "nothing");
  ++failures;
}

/* Moves name past each slash or backslash, so the last one wins: "out/bin\a.dll" gives "a.dll". A
   path without either is returned whole, and the result points into path. */
static const char* FileName(const char* path) {
  const char* name = path;
  for (const char* at = path; *at; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  return name;
}

/* The string NAME of the first language block, or null. */
static const char* QueryString(void* info, const char* language, const char* name) {
  char path[96];
  char* value = NULL;
  UINT length = 0;
  snprintf(path, sizeof path, "\\StringFileInfo\\%s\\%s", language, name);
  /* The value points into the info block, so it must not be used after CheckDll frees that block.
     A zero length counts as a missing string. */
  if (!VerQueryValueA(info, path, (void**)&value, &length) || length == 0) return NULL;
  return value;
}

static void ExpectString(void* info, const char* dll, const char* language, const char* name, const char* expected) {
  const char* value = QueryString(info, language, name);
  char what[128];
  /* The comparison is exact, including case, so an OriginalFilename that differs from the path's
     last part only in case fails. */
  if (value != NULL && strcmp(value, expected) == 0) return;
  snprintf(what, sizeof what, "%s is not \"%s\"", name, expected);
  Fail(dll, what, value);
}

static void ExpectFixedVersion(const char* dll, const char* name, DWORD high, DWORD low, const char* expected) {
  char seen[64];
  char what[96];
  /* Each DWORD packs two 16-bit parts, the more significant first: high 0x00010002 and low
     0x00030000 give "1.2.3". The comparison is textual, so an expected "1.02.3" would not match.
     The fourth part is tested apart because expected has only three. */
  snprintf(seen, sizeof seen, "%u.%u.%u", (unsigned)HIWORD(high), (unsigned)LOWORD(high), (unsigned)HIWORD(low));
  if (strcmp(seen, expected) == 0 && LOWORD(low) == 0) return;
  snprintf(seen, sizeof seen, "%u.%u.%u.%u", (unsigned)HIWORD(high), (unsigned)LOWORD(high), (unsigned)HIWORD(low),
           (unsigned)LOWORD(low));
  snprintf(what, sizeof what, "the fixed %s is not %s.0", name, expected);
  Fail(dll, what, seen);
}

static void CheckDll(const char* dll, const char* version) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
  void* info = NULL;
  VS_FIXEDFILEINFO* fixed = NULL;
  struct {
    WORD language, codePage;
  }* translation = NULL;
  UINT length = 0;
  char language[16];
  const char* description = NULL;
  int failuresBefore = failures;

  if (size == 0) {
    Fail(dll, "has no VERSIONINFO resource", NULL);
    return;
  }
  info = malloc(size);
  if (info == NULL || !GetFileVersionInfoA(dll, 0, size, info)) {
    Fail(dll, "GetFileVersionInfoA failed", NULL);
    /* Also reached when malloc failed; free accepts null. */
    free(info);
    return;
  }
  /* The length is checked before fixed is read, so a short block is reported and not dereferenced.
     The string checks below still run. */
  if (!VerQueryValueA(info, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
    Fail(dll, "has no fixed file information", NULL);
  } else {
    ExpectFixedVersion(dll, "FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS, version);
    ExpectFixedVersion(dll, "ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS, version);
  }
  if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation, &length) ||
      length < sizeof *translation) {
    Fail(dll, "names no language (VarFileInfo\\Translation)", NULL);
  } else {
    /* The string block is named by language and code page as eight hex digits: 0x0409 and 0x04b0
       give "040904b0". Only the first pair is read. */
    snprintf(language, sizeof language, "%04x%04x", translation->language, translation->codePage);
    ExpectString(info, dll, language, "FileVersion", version);
    ExpectString(info, dll, language, "ProductVersion", version);
    ExpectString(info, dll, language, "ProductName", "CommonDef");
    ExpectString(info, dll, language, "OriginalFilename", FileName(dll));
    description = QueryString(info, language, "FileDescription");
    if (description == NULL || description[0] == '\0') Fail(dll, "has no FileDescription", description);
    /* A null description has already raised failures through Fail, so it never reaches this
       printf. */
    if (failures == failuresBefore) printf("%s: version %s, \"%s\"\n", dll, version, description);
  }
  free(info);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s MAJOR.MINOR.PATCH DLL...\n", argv[0]);
    /* Wrong usage exits with 2, apart from the 1 for a failed check. */
    return 2;
  }
  /* A failing DLL does not stop the loop, so one run reports on all of them. */
  for (int i = 2; i < argc; ++i) CheckDll(argv[i], argv[1]);
  return failures == 0 ? 0 : 1;
}

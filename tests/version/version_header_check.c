/* Checks that CommonDefVersion.h, as a host gets it through CommonDef.h,
 * states the version given on the command line (the project version):
 *
 *     version_header_check MAJOR.MINOR.PATCH
 *
 * Exits 0 when the three numbers and COMMONDEF_VERSION_STRING all agree
 * with it, 1 otherwise. */
#include "CommonDef.h"

#include <stdio.h>
#include <string.h>

/* A host may compare the numbers in #if. */
#if !defined(COMMONDEF_VERSION_MAJOR) || COMMONDEF_VERSION_MAJOR < 0 || COMMONDEF_VERSION_MINOR < 0 || \
    COMMONDEF_VERSION_PATCH < 0
#  error "CommonDefVersion.h does not give the version as numbers usable in #if"
#endif

int main(int argc, char** argv) {
  char numbers[48];
  int failures = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: %s MAJOR.MINOR.PATCH\n", argv[0]);
    return 2;
  }
  snprintf(numbers, sizeof numbers, "%d.%d.%d", COMMONDEF_VERSION_MAJOR, COMMONDEF_VERSION_MINOR,
           COMMONDEF_VERSION_PATCH);
  if (strcmp(numbers, argv[1]) != 0) {
    printf("COMMONDEF_VERSION_MAJOR, _MINOR, _PATCH give %s, expected %s\n", numbers, argv[1]);
    ++failures;
  }
  if (strcmp(COMMONDEF_VERSION_STRING, argv[1]) != 0) {
    printf("COMMONDEF_VERSION_STRING is \"%s\", expected \"%s\"\n", COMMONDEF_VERSION_STRING, argv[1]);
    ++failures;
  }
  if (failures == 0) printf("CommonDefVersion.h states version %s\n", argv[1]);
  return failures == 0 ? 0 : 1;
}

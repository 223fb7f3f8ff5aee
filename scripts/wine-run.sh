#!/usr/bin/env bash
# Starts one Windows program under Wine: CTest's emulator for the MinGW
# presets (cmake/WindowsRuntime.cmake) and, through scripts/wine-session.sh,
# every Wine start of the scripts.
#
#   scripts/wine-run.sh WINE-LOADER PROGRAM [ARGUMENTS...]
#
# The loader starts with the address space laid out without randomisation.
# Debian's Wine has no preloader to reserve the addresses Wine needs before
# anything else is mapped, and its loader is a fixed-address executable whose
# heap (brk) the kernel puts anywhere in the 1 GiB above it: about one 64-bit
# start in 3,000 found that heap over the page where Wine maps the shared user
# data (0x7ffe0000) and ended at once ("failed to map the shared user data:
# c0000018"), the program never started. Without randomisation the heap
# starts right after the loader, 48 MiB below that page.
#
# Wine's own error messages (WINEDEBUG's err class; lines "err:channel:..."
# and "wine: ...") are appended to COMMONDEF_WINE_LOG, each after the
# program's command line, instead of the program's standard error, which
# keeps the rest.
set -euo pipefail

log=${COMMONDEF_WINE_LOG:?the Wine log file (COMMONDEF_WINE_LOG) is not set}
command_line="$*"
exec setarch -R "$@" 2> >(
  awk -v logfile="$log" -v command_line="$command_line" '
    /^([0-9a-f]+:)?(err|fixme|warn|trace):[^ :]*:/ || /^wine: / {
      print command_line ": " $0 >>logfile
      fflush(logfile)
      next
    }
    { print >"/dev/stderr"; fflush("/dev/stderr") }')

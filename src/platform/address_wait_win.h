// File: address_wait_win.h
//
// WaitOnAddress, WakeByAddressSingle and WakeByAddressAll, which Windows 8 and
// later have in KernelBase.dll (the api-ms-win-core-synch-l1-2-0 set resolves
// there; Wine has them there too). Windows 7's KernelBase.dll lacks them, and
// a DLL that imported them would not load there at all, so they are looked up
// at run time. Internal to the Windows platform layer: the parking of
// thread_parking_win.cpp.
//
// FindAddressWait() looks the three up and returns them all, or none where
// any is missing. It takes the loader lock: under Wine GetModuleHandleA and
// GetProcAddress both enter it; Windows 8 and later may take only the
// loader's module table lock there, but the stricter of the two is assumed
// (thread_parking.h says when the lookup runs).
#ifndef COMMONDEF_PLATFORM_ADDRESS_WAIT_WIN_H
#define COMMONDEF_PLATFORM_ADDRESS_WAIT_WIN_H

#include <windows.h>

namespace CommonDef::internal {

using WaitOnAddressCall = BOOL(WINAPI*)(volatile void* address, void* expected, SIZE_T size, DWORD milliseconds);
using WakeByAddressCall = void(WINAPI*)(void* address);

struct AddressWaitCalls {
  WaitOnAddressCall wait = nullptr;
  WakeByAddressCall wakeOne = nullptr;
  WakeByAddressCall wakeAll = nullptr;

  bool Present() const { return wait != nullptr && wakeOne != nullptr && wakeAll != nullptr; }
};

AddressWaitCalls FindAddressWait();

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_ADDRESS_WAIT_WIN_H

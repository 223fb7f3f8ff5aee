// File: thread_parking_win.h
//
// The two ways Windows parks, WaitOnAddress and Windows 7's table. Internal to
// the Windows platform layer.
#ifndef COMMONDEF_PLATFORM_THREAD_PARKING_WIN_H
#define COMMONDEF_PLATFORM_THREAD_PARKING_WIN_H

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/lock_constants.h"

namespace CommonDef::internal {

// WaitOnAddress, WakeByAddressSingle and WakeByAddressAll, which Windows 8 and
// later have in KernelBase.dll (the api-ms-win-core-synch-l1-2-0 set resolves
// there; Wine has them there too). Windows 7's lacks them, and a DLL importing
// them would not load there at all, so they are looked up at run time.
using WaitOnAddressCall = BOOL(WINAPI*)(volatile void* address, void* expected, SIZE_T size, DWORD milliseconds);
using WakeByAddressCall = void(WINAPI*)(void* address);

struct AddressWaitCalls {
  WaitOnAddressCall wait = nullptr;
  WakeByAddressCall wakeOne = nullptr;
  WakeByAddressCall wakeAll = nullptr;

  bool Present() const { return wait != nullptr && wakeOne != nullptr && wakeAll != nullptr; }
};

// Looks the three up and returns them all, or none where any is missing. It
// takes the loader lock: under Wine GetModuleHandleA and GetProcAddress both
// enter it; Windows 8 and later may take only the loader's module table lock,
// but the stricter is assumed (PrepareParking says when it runs).
AddressWaitCalls FindAddressWait();

// Windows 7's parking: a fixed table of buckets, each an SRW lock and a
// condition variable (both Vista and later); a word parks on the bucket its
// address picks. ParkOnTable is ParkWhileEqual. WakeTableBucket(address), both
// UnparkOne and UnparkAll, wakes every thread parked on any word of address's
// bucket: the words of a bucket share its wake-ups, and a woken thread whose
// word is unchanged returns as spuriously as ParkWhileEqual may.
constexpr unsigned kParkingTableBucketBits = 6;

inline unsigned ParkingTableBucket(const void* address) { return AddressBucket(address, kParkingTableBucketBits); }

bool ParkOnTable(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout);
void WakeTableBucket(const void* address);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_PARKING_WIN_H

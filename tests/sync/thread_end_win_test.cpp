// Other modules call the library on an ending thread from their
// DLL_THREAD_DETACH and their fiber-local storage callbacks, which may run
// before or after the library's own end of the thread; and a thread may
// first call the library from there. Threads made by CreateThread,
// _beginthreadex and std::thread (MinGW's runtime threads) end differently.
// Locks held there must be served without a slot that another thread is
// handed, and every slot must be given back.
#include <windows.h>
// After windows.h, which it needs.
#include <process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "slot_taker.h"
#include "sync/read_write_mutex.h"
#include "sync/reader_slots.h"
#include "thread_end_calls.h"

namespace {

using ThreadLib::ReadWriteMutex;

struct ThreadBody {
  void (*run)(ThreadBody&);
  void* context;
};

DWORD WINAPI RunBody(LPVOID body) {
  static_cast<ThreadBody*>(body)->run(*static_cast<ThreadBody*>(body));
  return 0;
}

unsigned __stdcall RunBodyOfRuntimeThread(void* body) {
  static_cast<ThreadBody*>(body)->run(*static_cast<ThreadBody*>(body));
  return 0;
}

// Each runs body on a new thread and returns once the thread has ended
// completely, every module's DLL_THREAD_DETACH included.
struct ThreadKind {
  const char* name;
  void (*runToItsEnd)(ThreadBody& body);
};

void PrintTo(const ThreadKind& kind, std::ostream* out) { *out << kind.name; }

void WaitForTheEnd(HANDLE thread) {
  ASSERT_NE(thread, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

const ThreadKind kThreadKinds[] = {
    {"CreateThread",
     [](ThreadBody& body) {
       WaitForTheEnd(CreateThread(nullptr, 0, &RunBody, &body, 0, nullptr));
     }},
    {"BeginThreadEx",
     [](ThreadBody& body) {
       WaitForTheEnd(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunBodyOfRuntimeThread, &body, 0, nullptr)));
     }},
    {"StdThread",
     [](ThreadBody& body) {
       std::thread([&] { body.run(body); }).join();
     }},
};

// Where another module calls in as the thread ends.
struct LatePlace {
  const char* name;
  void (*arrange)(ThreadEndCall call, void* argument);
};

// A TLS callback of this program, which the loader calls after the
// library's own (a module's callbacks run in the order of their sections'
// names, and the library's is in .CRT$XLF): where Wine runs the other
// modules' DLL_THREAD_DETACH before the program's callbacks, this is a late
// call that certainly comes after the library's end of the thread.
const DWORD gLaterCallIndex = TlsAlloc();
std::atomic<ThreadEndCall> gLaterCall{nullptr};

void NTAPI RunLaterCall(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
  if (reason != DLL_THREAD_DETACH) return;
  if (void* const argument = TlsGetValue(gLaterCallIndex)) {
    TlsSetValue(gLaterCallIndex, nullptr);
    gLaterCall.load()(argument);
  }
}

__attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK kLaterCallCallback = &RunLaterCall;

void ArrangeAfterTheLibrarysEnd(ThreadEndCall call, void* argument) {
  gLaterCall = call;
  TlsSetValue(gLaterCallIndex, argument);
}

const LatePlace kLatePlaces[] = {
    {"DllThreadDetach", &ThreadEndCalls_AtThreadDetach},
    {"FiberStorageCallback", &ThreadEndCalls_InFiberStorageCallback},
    {"AfterTheLibrarysEnd", &ArrangeAfterTheLibrarysEnd},
};

void PrintTo(const LatePlace& place, std::ostream* out) { *out << place.name; }

struct LateCalls {
  ReadWriteMutex* lock = nullptr;
  SlotTaker* taker = nullptr;
  bool holdsBeforeItsEnd = false;
  const LatePlace* place = nullptr;
  bool ran = false;
  unsigned lateSlot = 0;
  unsigned slotOfTheNextThread = 0;
};

void CallLate(void* argument) {
  auto& calls = *static_cast<LateCalls*>(argument);
  calls.lock->LockRead();
  calls.lateSlot = ReaderSlotIndexOfThisThread();
  calls.lock->Unlock();
  calls.slotOfTheNextThread = calls.taker->TakeSlot();
  calls.ran = true;
}

void HoldAndArrangeTheLateCall(ThreadBody& body) {
  auto& calls = *static_cast<LateCalls*>(body.context);
  if (calls.holdsBeforeItsEnd) {
    calls.lock->LockRead();
    calls.lock->Unlock();
  }
  calls.place->arrange(&CallLate, &calls);
}

using EndCase = std::tuple<ThreadKind, LatePlace, bool>;

class ThreadEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ThreadEndTest, LateLocksAreServedWithoutASharedOrLeakedSlot) {
  const auto& [kind, place, holdsBeforeItsEnd] = GetParam();
  const unsigned lowestFree = SlotOfANewThread();
  ReadWriteMutex lock;
  LateCalls calls;
  calls.lock = &lock;
  calls.holdsBeforeItsEnd = holdsBeforeItsEnd;
  calls.place = &place;
  {
    SlotTaker taker;
    calls.taker = &taker;
    ThreadBody body{&HoldAndArrangeTheLateCall, &calls};
    kind.runToItsEnd(body);
    ASSERT_TRUE(calls.ran);
    ASSERT_NE(calls.slotOfTheNextThread, SlotTaker::kNoAnswer) << "the slot taker did not answer the late call";
    EXPECT_TRUE(calls.lateSlot == kNoReaderSlot || calls.lateSlot != calls.slotOfTheNextThread)
        << "two running threads share slot " << calls.lateSlot;
    lock.LockWrite();
    lock.Unlock();
  }
  EXPECT_EQ(SlotOfANewThread(), lowestFree) << "the ended thread's slot was not given back";
}

std::string EndCaseName(const ::testing::TestParamInfo<EndCase>& info) {
  const auto& [kind, place, holdsBeforeItsEnd] = info.param;
  return std::string(kind.name) + "_" + place.name + (holdsBeforeItsEnd ? "_HoldsBeforeItsEnd" : "_FirstHoldsThere");
}

INSTANTIATE_TEST_SUITE_P(Ends, ThreadEndTest,
                         ::testing::Combine(::testing::ValuesIn(kThreadKinds), ::testing::ValuesIn(kLatePlaces),
                                            ::testing::Bool()),
                         &EndCaseName);

}  // namespace

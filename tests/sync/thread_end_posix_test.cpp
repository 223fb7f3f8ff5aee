// A host's pthread key destructors run on an ending thread after the
// library's own exit callback, in the rounds that glibc gives destructors
// whose keys are set again. Locks held there must be served without the
// slot the thread has given back, whether the thread held a lock before it
// ended or first does in such a destructor.
#include <pthread.h>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "slot_taker.h"
#include "sync/read_write_mutex.h"
#include "sync/reader_slots.h"

namespace {

using ThreadLib::ReadWriteMutex;

struct EndCase {
  const char* name;
  bool holdsBeforeItsEnd;
};

void PrintTo(const EndCase& endCase, std::ostream* out) { *out << endCase.name; }

// What the host's destructor saw in its second round, which comes after the
// library's destructor ran, whichever of the two keys is older.
struct LateCalls {
  pthread_key_t key{};
  ReadWriteMutex* lock = nullptr;
  SlotTaker* taker = nullptr;
  int rounds = 0;
  unsigned slotInSecondRound = 0;
  unsigned slotOfTheNextThread = 0;
};

void HostKeyDestructor(void* value) {
  auto& calls = *static_cast<LateCalls*>(value);
  ++calls.rounds;
  calls.lock->LockRead();
  const unsigned slot = ReaderSlotIndexOfThisThread();
  calls.lock->Unlock();
  if (calls.rounds == 1) {
    pthread_setspecific(calls.key, value);
    return;
  }
  calls.slotInSecondRound = slot;
  calls.slotOfTheNextThread = calls.taker->TakeSlot();
}

class ThreadEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ThreadEndTest, LateLocksAreServedWithoutTheSlotGivenBack) {
  const unsigned lowestFree = SlotOfANewThread();
  ReadWriteMutex lock;
  LateCalls calls;
  calls.lock = &lock;
  {
    SlotTaker taker;
    calls.taker = &taker;
    ASSERT_EQ(pthread_key_create(&calls.key, &HostKeyDestructor), 0);
    std::thread([&] {
      if (GetParam().holdsBeforeItsEnd) {
        lock.LockRead();
        lock.Unlock();
      }
      pthread_setspecific(calls.key, &calls);
    }).join();
    pthread_key_delete(calls.key);
    ASSERT_EQ(calls.rounds, 2);
    ASSERT_NE(calls.slotOfTheNextThread, SlotTaker::kNoAnswer) << "the slot taker did not answer the late call";
    EXPECT_EQ(calls.slotInSecondRound, kNoReaderSlot) << "the thread still uses the slot it gave back";
    EXPECT_NE(calls.slotOfTheNextThread, calls.slotInSecondRound) << "two running threads share a slot";
    lock.LockWrite();
    lock.Unlock();
  }
  EXPECT_EQ(SlotOfANewThread(), lowestFree) << "the ended thread's slot was not given back";
}

INSTANTIATE_TEST_SUITE_P(Ends, ThreadEndTest,
                         ::testing::Values(EndCase{"FirstHoldBeforeItsEnd", true},
                                           EndCase{"FirstHoldInALateDestructor", false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace

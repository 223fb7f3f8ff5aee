// Many threads load, translate, add identities and clear one manager at
// once. Run under ThreadSanitizer this shows that every access to the
// containers is locked; every answer must also be one that some sequence of
// the operations could give.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "channel_records.h"
#include "guid/guid_table.h"

namespace {

using CommonDef::internal::QsGuidManager;

constexpr int kKeys = 8;
constexpr int kGenerations = 4;

std::string KeyBody(int key) { return "k" + std::to_string(key); }
std::string Key(int key) { return "[QS]" + KeyBody(key); }
// The value names both its generation and its key, so an answer taken from another key's entry
// shows up as wrong: "g2-k5" fits key 5 and no other.
std::string Value(int generation, int key) { return "g" + std::to_string(generation) + "-" + KeyBody(key); }

// Generation g maps every key k to "g<g>-k<k>".
ChannelRecords Generation(int generation) {
  ChannelRecords records(kKeys);
  for (int key = 0; key < kKeys; ++key) records.Set(key, Value(generation, key), KeyBody(key));
  return records;
}

// Accepts a value of whichever generation, because the asking thread cannot know which load ran
// last.
bool IsValueOf(const std::string& answer, int key) {
  for (int generation = 0; generation < kGenerations; ++generation) {
    if (answer == Value(generation, key)) return true;
  }
  return false;
}

TEST(QsGuidManagerStressTest, ConcurrentOperationsGivePossibleAnswers) {
  QsGuidManager manager;
  std::vector<ChannelRecords> generations;
  generations.reserve(kGenerations);
  for (int generation = 0; generation < kGenerations; ++generation) generations.push_back(Generation(generation));

  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    // The loop changes thread while earlier threads run, so each takes its own copy. The
    // references hold because the threads are joined before these locals end.
    threads.emplace_back([&, thread] {
      for (int round = 0; round < kRounds; ++round) {
        // Key and operation come from the same sum and so share its parity: a sum of 13 gives key
        // 5 and operation 1.
        const int key = (thread + round) % kKeys;
        const int generation = round % kGenerations;
        switch ((thread + round) % 6) {
          case 0: generations[generation].LoadInto(manager); break;
          case 1: {
            const std::string answer = manager.Translate(Key(key));
            // The key itself is a possible answer too, after a clear or an AddIdentity.
            if (answer != Key(key) && !IsValueOf(answer, key)) ++wrongAnswers;
            break;
          }
          case 2: {
            const std::string answer = manager.ReverseTranslate(Value(generation, key));
            if (answer != Key(key) && answer != Value(generation, key)) ++wrongAnswers;
            break;
          }
          case 3: manager.AddIdentity(Key(key).c_str()); break;
          // Either answer is possible here, so the result is dropped; the call is made for its
          // access to the containers.
          case 4: manager.HasResolvableMisses(); break;
          case 5:
            // The sum is odd in this case, so odd threads clear the table and even ones the
            // misses.
            if (round % 2 == 0) {
              manager.ClearTable();
            } else {
              manager.ClearMisses();
            }
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
}

}  // namespace

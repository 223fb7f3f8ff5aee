/*
 * Checks translations against answers worked out from the key's own name, without consulting the
 * table. Keys and values carry the round and the thread index, so a thread can predict its answers
 * while others change their own entries. A round runs through LoadRound, Step in the translate
 * phase, Step in the identity phase and CloseRound. The misses a thread causes in the first phase
 * stay in missed_ for the second, where resolving one sets the flag that CloseRound compares with
 * the library.
 */
#include "guid_driver.h"

#include "CommonDefGuid.h"

namespace {

constexpr int kLoadedKeysPerThread = 8;

// Round 2, thread 1, key 5 gives "r2t1k5", and its value is "v2t1k5". Step looks the key up as
// "[QS]r2t1k5".
std::string LoadedKey(int round, int thread, int i) {
  return "r" + std::to_string(round) + "t" + std::to_string(thread) + "k" + std::to_string(i);
}
std::string LoadedValue(int round, int thread, int i) {
  return "v" + std::to_string(round) + "t" + std::to_string(thread) + "k" + std::to_string(i);
}

}  // namespace

void GuidDriver::LoadRound(int round) {
  ChannelRecords& records = round_.records;
  // Each thread takes nine slots, eight keys and one stale record, so 4 threads need 36.
  records = ChannelRecords(static_cast<std::size_t>(threads_) * (kLoadedKeysPerThread + 1));
  std::size_t next = 0;
  for (int thread = 0; thread < threads_; ++thread) {
    // An earlier record with the same key, whose value the later one
    // replaces.
    records.Set(next++, "stale", LoadedKey(round, thread, 0));
    for (int i = 0; i < kLoadedKeysPerThread; ++i) {
      records.Set(next++, LoadedValue(round, thread, i), LoadedKey(round, thread, i));
    }
  }
  Reload();
  round_.missResolved = false;
}

// Used by LoadRound and the translate phase only; the identity phase, which changes entries, never
// reloads.
void GuidDriver::Reload() {
  round_.records.LoadInto(*QsGuidMgr::GetInstance());
  figures.reloads.fetch_add(1, std::memory_order_relaxed);
}

void GuidDriver::CloseRound() {
  IQsGuidMgr* guid = QsGuidMgr::GetInstance();
  // Has to be asked before ClearTable, after which no miss can be resolved. The misses themselves
  // go last, so the next round starts with none.
  Check(guid->HasResolvableMisses() == round_.missResolved.load(),
        "HasResolvableMisses disagrees with the round's misses");
  guid->ClearTable();
  Check(!guid->HasResolvableMisses(), "HasResolvableMisses after ClearTable");
  guid->ClearMisses();
}

void GuidDriver::Step(int round, GuidPhase phase) {
  figures.guidOps.fetch_add(1, std::memory_order_relaxed);
  const int i = static_cast<int>(thread_.Next(kLoadedKeysPerThread));
  const std::string key = "[QS]" + LoadedKey(round, thread_.index(), i);
  const std::string value = LoadedValue(round, thread_.index(), i);
  // Loaded keys end in a digit, so the added letter makes a key that no table holds.
  const std::string miss = key + "m";
  if (phase == GuidPhase::kTranslate) {
    Translate(key, value, miss);
  } else {
    AddIdentities(round, key, value, miss);
  }
}

void GuidDriver::Translate(const std::string& key, const std::string& value, const std::string& miss) {
  IQsGuidMgr* guid = QsGuidMgr::GetInstance();
  switch (thread_.Next(4)) {
    case 0: Check(guid->Translate(key) == value, "Translate of a loaded key"); break;
    case 1: Check(guid->ReverseTranslate(value) == key, "ReverseTranslate of a loaded value"); break;
    case 2:
      Check(guid->Translate(miss) == miss, "Translate of a missing key");
      missed_.insert(miss);
      break;
    default:
      if (thread_.index() == 0) {
        Reload();  // the same table: every other thread's answers stay
      } else {
        Check(guid->ReverseTranslate(miss) == miss, "ReverseTranslate of a missing value");
      }
  }
}

void GuidDriver::AddIdentities(int round, const std::string& key, const std::string& value, const std::string& miss) {
  IQsGuidMgr* guid = QsGuidMgr::GetInstance();
  switch (thread_.Next(3)) {
    case 0:
      // The key now translates to itself and its loaded value to nothing.
      guid->AddIdentity(key.c_str());
      Check(guid->Translate(key) == key, "Translate after AddIdentity of a loaded key");
      Check(guid->ReverseTranslate(value) == value, "ReverseTranslate of a replaced value");
      Check(guid->ReverseTranslate(key) == key, "ReverseTranslate of an identity");
      break;
    case 1:
      // Only a key this thread has already missed counts as resolved. A first visit just misses
      // and is noted below; a later visit to the same key adds the identity and sets the flag.
      if (missed_.count(miss) != 0) {
        guid->AddIdentity(miss.c_str());
        round_.missResolved = true;
        Check(guid->HasResolvableMisses(), "HasResolvableMisses after resolving an own miss");
      }
      // Holds on both paths: an unknown key and an identity each translate to themselves.
      Check(guid->Translate(miss) == miss, "Translate of an own miss");
      missed_.insert(miss);
      break;
    default: {
      // Added before it is looked up, so it is never a miss and leaves missResolved alone. With
      // four names per thread, the same identity is often added again.
      const std::string identity =
          "i" + std::to_string(round) + "t" + std::to_string(thread_.index()) + "n" + std::to_string(thread_.Next(4));
      guid->AddIdentity(identity.c_str());
      Check(guid->Translate(identity) == identity && guid->ReverseTranslate(identity) == identity, "an added identity");
    }
  }
}

void CheckNoMissesLeft() { Check(!QsGuidMgr::GetInstance()->HasResolvableMisses(), "misses left at the end"); }

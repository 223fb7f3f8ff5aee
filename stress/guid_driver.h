// File: guid_driver.h
//
// GUID translation in the stress program. Each thread owns its keys, and the
// work goes in rounds: one thread (the leader) loads a table holding keys of
// every thread, all threads translate their own keys while the leader
// reloads the same table, all threads add identities for their own keys,
// then the leader checks the miss set and empties both. Every answer must
// agree with what the round's table says.
#ifndef COMMONDEF_STRESS_GUID_DRIVER_H
#define COMMONDEF_STRESS_GUID_DRIVER_H

#include <atomic>
#include <set>
#include <string>

#include "channel_records.h"
#include "stress_thread.h"

// What the leader loads in a round, shared by every thread of the run.
struct GuidRound {
  ChannelRecords records{std::size_t{0}};  // made anew by the leader each round
  std::atomic<bool> missResolved{false};
};

enum class GuidPhase { kTranslate, kAddIdentities };

// One per worker thread, used on that thread; the leader's LoadRound and
// CloseRound run while the other threads wait.
class GuidDriver {
 public:
  GuidDriver(StressThread& thread, GuidRound& round, int threads) : thread_(thread), round_(round), threads_(threads) {}

  void BeginRound() { missed_.clear(); }
  void LoadRound(int round);
  void Step(int round, GuidPhase phase);
  void CloseRound();

 private:
  void Reload();
  void Translate(const std::string& key, const std::string& value, const std::string& miss);
  void AddIdentities(int round, const std::string& key, const std::string& value, const std::string& miss);

  StressThread& thread_;
  GuidRound& round_;
  const int threads_;
  std::set<std::string> missed_;
};

// At the end of the run no miss may be left to resolve.
void CheckNoMissesLeft();

#endif  // COMMONDEF_STRESS_GUID_DRIVER_H

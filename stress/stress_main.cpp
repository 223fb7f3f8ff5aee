// commondef_stress [threads] [operations per thread] [seed]
//
// Runs every subsystem of CommonDef at once from many threads and checks,
// while it runs and at its end:
// - context records: no two live records of one kind share an identifier,
//   every record keeps what its maker wrote into it, and at the end every
//   identifier is back in its pool (fresh records count up from 0 again
//   without a gap) (context_driver.h);
// - GUID translation: every answer agrees with the round's table
//   (guid_driver.h);
// - plugin registry: every result and every log line is what each thread's
//   own map says, and no fixture library is loaded at the end
//   (plugin_driver.h);
// - log: every line is delivered whole, exactly once, on the thread whose
//   call wrote it; each expected failure writes exactly one line, and no
//   line comes unexpected (log_driver.h, stress_check.h);
// - value holders: each thread's own objects and the process-wide ones
//   (used under a lock of the program's own) hand back what was stored
//   (value_holder_driver.h).
// Any violation is printed and makes the exit status 1.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CommonDef.h"
#include "LogUtility.h"
#include "worker.h"

namespace {

int ParseArgument(int argc, char** argv, int index, long fallback, long low, long high) {
  if (argc <= index) return static_cast<int>(fallback);
  char* end = nullptr;
  const long value = std::strtol(argv[index], &end, 10);
  if (*end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "usage: %s [threads 1..256] [operations per thread 1..] [seed]\n", argv[0]);
    std::exit(2);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = ParseArgument(argc, argv, 1, 8, 1, 256);
  const int opsPerThread = ParseArgument(argc, argv, 2, 20000, 1, 2000000000L);
  const uint64_t seed = static_cast<uint64_t>(ParseArgument(argc, argv, 3, 1, 0, 2000000000L));
  const auto start = std::chrono::steady_clock::now();

  Kz_Set_Log_Sink(&ReceiveLine, nullptr);
  StressRun run{threads, opsPerThread, seed, Barrier(threads), {}, Alloc_KZ_PLUGIN_MANAGER(), {}};
  if (run.plugins == nullptr || *run.plugins == nullptr) {
    std::fprintf(stderr, "no plugin manager\n");
    return 1;
  }
  RegisterCommonLibrary(run.plugins);
  ContextAnchors anchors;
  if (!anchors.Make()) return 1;

  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (int index = 0; index < threads; ++index) {
    workers.emplace_back([&run, index] { Worker(run, index).Run(); });
  }
  for (std::thread& worker : workers) worker.join();

  anchors.FreeAndCheckPools();
  UnregisterCommonLibraryAndFree(run.plugins);
  CheckNoMissesLeft();
  Kz_Set_Log_Sink(nullptr, nullptr);
  Check(StrayLines() == 0, std::to_string(StrayLines()) + " log lines on no thread that expected one");

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Report(threads, opsPerThread, seed, seconds);
}

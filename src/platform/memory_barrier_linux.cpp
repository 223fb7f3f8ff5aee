#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/memory_barrier.h"
#include "platform/must.h"

namespace CommonDef::internal {
namespace {

long Membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

}  // namespace

bool RegisterProcessWideBarrier() {
  const long supported = Membarrier(MEMBARRIER_CMD_QUERY);
  if (supported < 0 || (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

// Registered, it fails only on a kernel bug; readers already rely on it, so
// there is no way back to fences.
void IssueProcessWideBarrier() {
  if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) AbortOnPlatformFailure("membarrier", errno);
}

}  // namespace CommonDef::internal

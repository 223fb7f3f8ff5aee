/*
 * Stores random values in this thread's own holders and in the process-wide ones, and checks that
 * the originals, their copies and the shared instances hand them back.
 */
#include "value_holder_driver.h"

#include <cstdint>
#include <string>
#include <vector>

void ValueHolderDriver::Step() {
  figures.settingsOps.fetch_add(1, std::memory_order_relaxed);
  // 0 to 23 bytes of any value, so empty identifiers and embedded zeros occur.
  std::string id(thread_.Next(24), '\0');
  for (char& c : id) c = static_cast<char>(thread_.Next(256));
  std::vector<uint32_t> addresses(thread_.Next(6));
  for (uint32_t& address : addresses) address = thread_.NextWord();

  session_.SetDelSessDevID(id);
  const P2pSessionMgr sessionCopy(session_);
  Check(session_.GetDelSessDevID() == id && sessionCopy.GetDelSessDevID() == id, "an own session identifier");
  addresses_.SetIpAddrs(addresses);
  LocalIpAddress addressesCopy;
  addressesCopy = addresses_;
  Check(addresses_.GetIpAddrs() == addresses && addressesCopy.GetIpAddrs() == addresses, "an own address list");

  // Held over the stores and the check: another worker storing in between would make it fail.
  std::lock_guard<std::mutex> hold(processWideLock_);
  P2pSessionMgr::GetInstance()->SetDelSessDevID(id);
  LocalIpAddress::GetInstance()->SetIpAddrs(addresses);
  Check(
      P2pSessionMgr::GetInstance()->GetDelSessDevID() == id && LocalIpAddress::GetInstance()->GetIpAddrs() == addresses,
      "the process-wide value holders");
}

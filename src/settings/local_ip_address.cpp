/*
 * Keeps a process-wide list of 32-bit addresses that the setter replaces whole; a reference
 * obtained earlier from the getter then shows the new list.
 */
#include "CommonDefSettings.h"

#include <utility>

LocalIpAddress::LocalIpAddress() = default;
LocalIpAddress::LocalIpAddress(const LocalIpAddress&) = default;
LocalIpAddress& LocalIpAddress::operator=(const LocalIpAddress&) = default;

LocalIpAddress::~LocalIpAddress() = default;

LocalIpAddress* LocalIpAddress::GetInstance() {
  static LocalIpAddress instance;
  return &instance;
}

void LocalIpAddress::SetIpAddrs(std::vector<uint32_t> addrs) { ipAddrs_ = std::move(addrs); }

const std::vector<uint32_t>& LocalIpAddress::GetIpAddrs() const { return ipAddrs_; }

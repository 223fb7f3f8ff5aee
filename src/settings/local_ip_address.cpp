#include "CommonDefSettings.h"

#include <utility>

LocalIpAddress::LocalIpAddress() = default;
LocalIpAddress::LocalIpAddress(const LocalIpAddress& other) = default;

// Copy, then swap: std::vector's own copy assignment is an out-of-line
// template that would be emitted (and exported) with this class.
LocalIpAddress& LocalIpAddress::operator=(const LocalIpAddress& other) {
  std::vector<uint32_t> copy(other.ipAddrs_);
  ipAddrs_.swap(copy);
  return *this;
}

LocalIpAddress::~LocalIpAddress() = default;

LocalIpAddress* LocalIpAddress::GetInstance() {
  static LocalIpAddress instance;
  return &instance;
}

void LocalIpAddress::SetIpAddrs(std::vector<uint32_t> addrs) { ipAddrs_ = std::move(addrs); }

const std::vector<uint32_t>& LocalIpAddress::GetIpAddrs() const { return ipAddrs_; }

#include "CommonDefSettings.h"

#include <cstring>
#include <utility>

namespace {

// A copy made without std::vector's copy constructor or copy assignment:
// their helper templates, when not inlined, would be emitted and exported
// with this class.
std::vector<uint32_t> CopyOf(const std::vector<uint32_t>& list) {
  std::vector<uint32_t> copy(list.size());
  if (!copy.empty()) std::memcpy(copy.data(), list.data(), copy.size() * sizeof(uint32_t));
  return copy;
}

}  // namespace

LocalIpAddress::LocalIpAddress() = default;
LocalIpAddress::LocalIpAddress(const LocalIpAddress& other) : ipAddrs_(CopyOf(other.ipAddrs_)) {}

LocalIpAddress& LocalIpAddress::operator=(const LocalIpAddress& other) {
  ipAddrs_ = CopyOf(other.ipAddrs_);
  return *this;
}

LocalIpAddress::~LocalIpAddress() = default;

LocalIpAddress* LocalIpAddress::GetInstance() {
  static LocalIpAddress instance;
  return &instance;
}

void LocalIpAddress::SetIpAddrs(std::vector<uint32_t> addrs) { ipAddrs_ = std::move(addrs); }

const std::vector<uint32_t>& LocalIpAddress::GetIpAddrs() const { return ipAddrs_; }

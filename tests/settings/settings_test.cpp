// The two value holders, through the shared library. Each test case runs in
// a process of its own, so the process-wide instances start fresh in each.
#include "CommonDef.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// object = object, through a second name for it, so that the compiler takes
// the self-assignment for intended.
template <typename Holder>
void AssignToItself(Holder& object) {
  // Both names refer to one object, so an assignment operator that dropped its old value before
  // copying would lose it here.
  const Holder& same = object;
  object = same;
}

using std::string_literals::operator""s;

TEST(P2pSessionMgrTest, GetInstanceReturnsOneEmptyHolder) {
  P2pSessionMgr* session = P2pSessionMgr::GetInstance();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(P2pSessionMgr::GetInstance(), session);
  EXPECT_EQ(session->GetDelSessDevID(), "");
}

TEST(P2pSessionMgrTest, StoresEveryByteAndReturnsTheMemberItself) {
  P2pSessionMgr& session = *P2pSessionMgr::GetInstance();
  const std::string& held = session.GetDelSessDevID();
  // The s suffix keeps all 8 bytes; taken as a C string, the text would end at the NUL, after
  // "dev".
  session.SetDelSessDevID("dev\0ice\xff"s);
  EXPECT_EQ(held, "dev\0ice\xff"s) << "the reference must show the new value";
  EXPECT_EQ(&session.GetDelSessDevID(), &held);

  // The argument is the held string itself, so a setter that cleared its member before reading the
  // argument would leave it empty.
  session.SetDelSessDevID(session.GetDelSessDevID());
  EXPECT_EQ(held, "dev\0ice\xff"s) << "setting the held value itself must change nothing";

  session.SetDelSessDevID("");
  EXPECT_EQ(held, "");
}

TEST(P2pSessionMgrTest, OwnObjectsAreIndependentOfTheInstance) {
  P2pSessionMgr& instance = *P2pSessionMgr::GetInstance();
  instance.SetDelSessDevID("process");
  P2pSessionMgr copy(instance);
  P2pSessionMgr own;
  EXPECT_EQ(own.GetDelSessDevID(), "");
  own = instance;
  // The new text is built from what the assignment brought over, so "process-own" below shows that
  // own took the instance's value, and "process" that changing own left the instance alone.
  own.SetDelSessDevID(own.GetDelSessDevID() + "-own");
  copy.SetDelSessDevID("copy");

  EXPECT_EQ(instance.GetDelSessDevID(), "process");
  EXPECT_EQ(own.GetDelSessDevID(), "process-own");
  AssignToItself(own);
  EXPECT_EQ(own.GetDelSessDevID(), "process-own");
  instance = copy;
  EXPECT_EQ(instance.GetDelSessDevID(), "copy");
}

TEST(LocalIpAddressTest, GetInstanceReturnsOneEmptyHolder) {
  LocalIpAddress* addresses = LocalIpAddress::GetInstance();
  ASSERT_NE(addresses, nullptr);
  EXPECT_EQ(LocalIpAddress::GetInstance(), addresses);
  EXPECT_TRUE(addresses->GetIpAddrs().empty());
}

TEST(LocalIpAddressTest, TakesTheArgumentsStorageOverAndKeepsOrderAndDuplicates) {
  LocalIpAddress& addresses = *LocalIpAddress::GetInstance();
  const std::vector<uint32_t>& held = addresses.GetIpAddrs();
  // One address repeats and the last is zero, in no sorted order: a setter that sorted, removed
  // duplicates or dropped zeros would fail the comparison below.
  std::vector<uint32_t> list = {0x0100007Fu, 0xC0A80001u, 0x0100007Fu, 0u};
  // Taken before the move, after which list promises nothing about its buffer.
  const uint32_t* storage = list.data();
  addresses.SetIpAddrs(std::move(list));

  EXPECT_EQ(held, (std::vector<uint32_t>{0x0100007Fu, 0xC0A80001u, 0x0100007Fu, 0u}));
  // list is still in scope, so a copy made anywhere on the way would sit at another address.
  EXPECT_EQ(held.data(), storage) << "the list must keep the caller's storage";
  EXPECT_EQ(&addresses.GetIpAddrs(), &held);

  addresses.SetIpAddrs({});
  EXPECT_TRUE(held.empty());
}

TEST(LocalIpAddressTest, OwnObjectsAreIndependentOfTheInstance) {
  LocalIpAddress& instance = *LocalIpAddress::GetInstance();
  instance.SetIpAddrs({1, 2});
  LocalIpAddress copy(instance);
  LocalIpAddress own;
  EXPECT_TRUE(own.GetIpAddrs().empty());
  own = instance;
  own.SetIpAddrs({3});
  copy.SetIpAddrs({4, 4});

  EXPECT_EQ(instance.GetIpAddrs(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(own.GetIpAddrs(), (std::vector<uint32_t>{3}));
  AssignToItself(own);
  EXPECT_EQ(own.GetIpAddrs(), (std::vector<uint32_t>{3}));
  // The instance's list is replaced while copy keeps its own; moving the storage instead would
  // leave copy empty at the last check.
  instance = copy;
  EXPECT_EQ(instance.GetIpAddrs(), (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(copy.GetIpAddrs(), (std::vector<uint32_t>{4, 4}));
}

}  // namespace

// The exported accessor, through the shared library. Each test case runs in
// a process of its own, so the process-wide table starts fresh in each.
#include "CommonDef.h"

#include <gtest/gtest.h>

#include "channel_records.h"

namespace {

TEST(QsGuidMgrTest, GetInstanceReturnsOneFreshTable) {
  IQsGuidMgr* manager = QsGuidMgr::GetInstance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(QsGuidMgr::GetInstance(), manager);
  EXPECT_EQ(manager->Translate("[QS]k"), "[QS]k");
  EXPECT_FALSE(manager->HasResolvableMisses());
}

TEST(QsGuidMgrTest, ProcessWideTableTranslatesBothWays) {
  IQsGuidMgr& manager = *QsGuidMgr::GetInstance();
  ChannelRecords({{"channel-1", "{A1}"}, {"channel-1", "{0F}"}, {"channel-2", "{B2}"}}).LoadInto(manager);

  EXPECT_EQ(manager.Translate("[QS]{A1}"), "channel-1");
  EXPECT_EQ(manager.ReverseTranslate("channel-1"), "[QS]{0F}");
  EXPECT_EQ(manager.Translate("[QS]{C3}"), "[QS]{C3}");
  EXPECT_FALSE(manager.HasResolvableMisses());
  manager.AddIdentity("[QS]{C3}");
  EXPECT_TRUE(QsGuidMgr::GetInstance()->HasResolvableMisses());
  manager.ClearMisses();
  manager.ClearTable();
  EXPECT_EQ(manager.Translate("[QS]{A1}"), "[QS]{A1}");
}

TEST(QsGuidMgrTest, AssignmentCopiesNothing) {
  QsGuidMgr target;
  const QsGuidMgr source;
  EXPECT_EQ(&(target = source), &target);
  EXPECT_EQ(&(target = target), &target);
}

}  // namespace

/*
 * Builds the one shared table on the first call to GetInstance.
 */
#include "CommonDefGuid.h"
#include "guid/guid_table.h"

IQsGuidMgr* QsGuidMgr::GetInstance() {
  static CommonDef::internal::QsGuidManager manager;
  return &manager;
}

QsGuidMgr& QsGuidMgr::operator=(const QsGuidMgr&) { return *this; }

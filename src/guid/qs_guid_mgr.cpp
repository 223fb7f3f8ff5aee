/*
 * Builds the process-wide manager on first use and hands it out.
 */
#include "CommonDefGuid.h"
#include "guid/qs_guid_manager.h"

IQsGuidMgr* QsGuidMgr::GetInstance() {
  static QsGuidManager manager;
  return &manager;
}

QsGuidMgr& QsGuidMgr::operator=(const QsGuidMgr&) { return *this; }

/*
 * Keeps one process-wide string id; the getter returns a reference, so a later set shows through
 * it and callers needing the old value must copy.
 */
#include "CommonDefSettings.h"

P2pSessionMgr::P2pSessionMgr() = default;
P2pSessionMgr::P2pSessionMgr(const P2pSessionMgr& other) = default;
P2pSessionMgr& P2pSessionMgr::operator=(const P2pSessionMgr& other) = default;
P2pSessionMgr::~P2pSessionMgr() = default;

P2pSessionMgr* P2pSessionMgr::GetInstance() {
  static P2pSessionMgr instance;
  return &instance;
}

void P2pSessionMgr::SetDelSessDevID(const std::string& id) { delSessDevId_ = id; }

const std::string& P2pSessionMgr::GetDelSessDevID() const { return delSessDevId_; }

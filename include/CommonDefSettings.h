/** @file CommonDefSettings.h
 *
 * Two process-wide value holders (C++ only): P2pSessionMgr keeps the device
 * identifier of a deleted peer-to-peer session, LocalIpAddress the list of
 * the host's local IP addresses. CommonDef only keeps the values for the
 * modules of the host; it never reads, checks or changes them.
 *
 * Each class has one process-wide instance, reached through GetInstance and
 * created on the first call (also when two threads make that call at once);
 * it lives until CommonDef is unloaded. Objects made with the public
 * constructors are independent of it.
 *
 * Threads. Neither class is synchronised: the host must keep a setter from
 * running at the same time as any other call on the same object. Calls on
 * different objects need no care.
 *
 * Memory. A copy that cannot obtain memory throws std::bad_alloc. The host and
 * CommonDef must be built against the same C++ standard library and share one
 * heap: std::string and std::vector cross the boundary, and SetIpAddrs keeps
 * storage that the caller allocated.
 */
#ifndef COMMONDEF_SETTINGS_H
#define COMMONDEF_SETTINGS_H

#ifdef __cplusplus

#  include <stdint.h>

#  include <string>
#  include <vector>

#  include "CommonDefExport.h"

/** Holds the device identifier of a deleted peer-to-peer session: any bytes of
 * any length, NUL bytes included. */
class COMMONDEF_API P2pSessionMgr {
 public:
  /** An empty identifier. */
  P2pSessionMgr();
  /** A copy of other's identifier; std::bad_alloc when it cannot be made. */
  P2pSessionMgr(const P2pSessionMgr& other);
  /** The identifier becomes a copy of other's; returns *this. std::bad_alloc
   * leaves this object unchanged. Self-assignment changes nothing. */
  P2pSessionMgr& operator=(const P2pSessionMgr& other);
  ~P2pSessionMgr();

  /** Returns the process-wide instance, never null, the same address on every
   * call. Allocates nothing and cannot fail. */
  static P2pSessionMgr* GetInstance();

  /** The identifier becomes a copy of all bytes of id. Passing the reference
   * that GetDelSessDevID returned leaves the identifier unchanged.
   * std::bad_alloc leaves it unchanged too. */
  void SetDelSessDevID(const std::string& id);

  /** Returns the held identifier itself, not a copy: the reference stays valid
   * while the object lives and shows later changes, but pointers into its
   * characters become invalid when SetDelSessDevID replaces the value. */
  const std::string& GetDelSessDevID() const;

 private:
  std::string delSessDevId_;
};

/** Holds the host's local IP addresses as unsigned 32-bit values, in the order,
 * byte order and with the duplicates the setter was given. */
class COMMONDEF_API LocalIpAddress {
 public:
  /** An empty list. */
  LocalIpAddress();
  /** A copy of other's list; std::bad_alloc when it cannot be made. */
  LocalIpAddress(const LocalIpAddress& other);
  /** The list becomes a copy of other's; returns *this. std::bad_alloc leaves
   * this object unchanged. Self-assignment changes nothing. */
  LocalIpAddress& operator=(const LocalIpAddress& other);
  ~LocalIpAddress();

  /** Returns the process-wide instance, never null, the same address on every
   * call. Allocates nothing and cannot fail. */
  static LocalIpAddress* GetInstance();

  /** Releases the held list and keeps addrs's storage as the new list: no
   * element is copied and nothing is allocated (pass std::move(list) to hand
   * the caller's storage over). Cannot fail. */
  void SetIpAddrs(std::vector<uint32_t> addrs);

  /** Returns the held list itself, not a copy: the reference stays valid while
   * the object lives and shows later changes, but pointers into its elements
   * become invalid when SetIpAddrs replaces the value. */
  const std::vector<uint32_t>& GetIpAddrs() const;

 private:
  std::vector<uint32_t> ipAddrs_;
};

#endif /* __cplusplus */

#endif /* COMMONDEF_SETTINGS_H */

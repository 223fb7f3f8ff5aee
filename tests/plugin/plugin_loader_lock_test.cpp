// The first park of the process, and the first read-write lock it makes,
// while a plugin's initialiser runs. The platform runs an initialiser with
// its loader lock held, and on Windows finding a function in a loaded module
// (GetModuleHandleA, GetProcAddress) takes that lock as well. Whatever the
// library looks up on such a first use must therefore never make the
// initialiser's thread wait for a thread that waits for the loader lock:
// here thread B makes the first use and needs the loader lock, which thread
// A holds, while A makes the same first use inside the initialiser. A
// watchdog turns the deadlock into a failure.
//
// Each test is a process of its own (CTest), so each first use is the
// process's first. Built twice: against the library's objects, where this
// program's operator new (below) reaches into the plugin object's cache and
// can hold a lookup inside its lock, and, without the test that needs that,
// against the shared library as a host loads it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include "CommonDefPlugin.h"
#include "fixture_observer.h"
#include "fixture_paths.h"
#include "watchdog.h"

namespace {

// Beta loaded and unloaded without a registry, which would make a lock.
#ifdef _WIN32
void* LoadBeta() { return LoadLibraryA(kBetaPath.c_str()); }
bool UnloadBeta(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) != 0; }
#else
void* LoadBeta() { return dlopen(kBetaPath.c_str(), RTLD_NOW | RTLD_LOCAL); }
bool UnloadBeta(void* module) { return dlclose(module) == 0; }
#endif

// Long enough for a thread that finds a lock held to get past its spinning
// and park, or for a first use to reach the loader.
constexpr std::chrono::milliseconds kSettle(200);

#if PLUGIN_LOADER_LOCK_TEST_LINKS_OBJECTS
// Makes the next allocation of one thread wait until the test lets it go
// on. The plugin object caches a resolved address under its cache lock,
// held exclusively, and allocates there: a lookup whose allocation waits
// keeps that lock, and lookups of the same library on other threads park.
class AllocationGate {
 public:
  void HoldNextAllocationOfThisThread() { armed = true; }
  void WaitUntilHolding() const {
    while (!holding_.load()) std::this_thread::yield();
  }
  void Release() { released_.store(true); }

  // Called by operator new.
  void Pass() {
    if (!armed) return;
    armed = false;
    holding_.store(true);
    while (!released_.load()) std::this_thread::yield();
  }

 private:
  static thread_local bool armed;
  std::atomic<bool> holding_{false};
  std::atomic<bool> released_{false};
};

thread_local bool AllocationGate::armed = false;
AllocationGate gate;

#endif

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

// The initialiser's side (thread A) and the other thread's (B), as the
// tests set them before Beta is loaded. B runs before A loads Beta: a thread
// that starts needs the loader lock too, to tell the modules about itself.
std::atomic<bool> otherRunning{false};
std::atomic<bool> initialiserRunning{false};
std::atomic<bool> otherStarted{false};
std::atomic<bool> initialiserCalling{false};
void (*initialiserCall)() = nullptr;

// Beta's initialiser, loader lock held: once B has started and had time to
// reach the loader, the same first use.
void WhileBetaLoads(int plugin, int loading) {
  if (plugin != kBeta || loading == 0) return;
  initialiserRunning.store(true);
  WaitFor(otherStarted);
  std::this_thread::sleep_for(kSettle);
  initialiserCalling.store(true);
  initialiserCall();
}

constexpr uint32_t kResident = 1;  // Alpha

#if PLUGIN_LOADER_LOCK_TEST_LINKS_OBJECTS
constexpr uint32_t kReentrant = 2;  // Beta, registered by thread A

KZ_PLUGIN_MANAGER handle = nullptr;
std::atomic<void*> initialiserFound{nullptr};
std::atomic<bool> initialiserReturned{false};
std::atomic<void*> otherFound{nullptr};
std::atomic<bool> otherReturned{false};

// Thread C holds Alpha's cache lock (the gate holds its allocation there);
// the initialiser and thread B look a name of Alpha up, which parks them:
// B's park is the process's first, and it begins while A holds the loader
// lock; then A parks too, and C lets go.
TEST(PluginLoaderLockTest, FirstParkWhileAPluginInitialiserParks) {
  handle = Alloc_KZ_PLUGIN_MANAGER();
  ASSERT_EQ(RegisterPluginLibrary(handle, kResident, kAlphaPath.c_str()), 1);
  initialiserCall = [] {
    initialiserFound.store(FindPluginFunction(handle, kResident, "Plugin_Which"));
    initialiserReturned.store(true);
  };
  FixtureObserver_SetReentry(&WhileBetaLoads);
  {
    const Watchdog watchdog("a plugin initialiser's lookup that parks while another thread parks first");
    void* holderFound = nullptr;
    std::thread holder([&holderFound] {
      gate.HoldNextAllocationOfThisThread();
      holderFound = FindPluginFunction(handle, kResident, "Plugin_Add");
    });
    gate.WaitUntilHolding();
    std::thread other([] {
      otherRunning.store(true);
      WaitFor(initialiserRunning);
      otherStarted.store(true);
      otherFound.store(FindPluginFunction(handle, kResident, "Plugin_Which"));
      otherReturned.store(true);
    });
    WaitFor(otherRunning);
    int registered = 0;
    std::thread initialiser(
        [&registered] { registered = RegisterPluginLibrary(handle, kReentrant, kBetaPath.c_str()); });
    WaitFor(initialiserCalling);
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(otherReturned.load()) << "the other lookup did not wait for the cache lock";
    EXPECT_FALSE(initialiserReturned.load()) << "the initialiser's lookup did not wait for the cache lock";
    gate.Release();
    holder.join();
    initialiser.join();
    other.join();
    EXPECT_NE(holderFound, nullptr);
    EXPECT_EQ(registered, 1);
  }
  FixtureObserver_SetReentry(nullptr);
  EXPECT_NE(initialiserFound.load(), nullptr);
  EXPECT_EQ(otherFound.load(), initialiserFound.load());
  EXPECT_EQ(UnRegisterPluginLibrary(handle, kReentrant), 1);
  EXPECT_EQ(UnRegisterPluginLibrary(handle, kResident), 1);
  Free_KZ_PLUGIN_MANAGER(handle);
}

#endif

// A handle's manager holds the process's first read-write lock, whose
// construction decides the barrier kind. B makes the first handle while A,
// in Beta's initialiser loaded without a registry, makes one too.
std::atomic<KZ_PLUGIN_MANAGER> initialiserHandle{nullptr};

TEST(PluginLoaderLockTest, FirstHandleWhileAPluginInitialiserMakesOne) {
  initialiserCall = [] {
    initialiserHandle.store(Alloc_KZ_PLUGIN_MANAGER());
  };
  FixtureObserver_SetReentry(&WhileBetaLoads);
  KZ_PLUGIN_MANAGER otherHandle = nullptr;
  void* beta = nullptr;
  {
    const Watchdog watchdog("a plugin initialiser's first handle while another thread makes the first");
    std::thread other([&otherHandle] {
      otherRunning.store(true);
      WaitFor(initialiserRunning);
      otherStarted.store(true);
      otherHandle = Alloc_KZ_PLUGIN_MANAGER();
    });
    WaitFor(otherRunning);
    std::thread initialiser([&beta] { beta = LoadBeta(); });
    initialiser.join();
    other.join();
  }
  FixtureObserver_SetReentry(nullptr);
  ASSERT_NE(beta, nullptr);
  for (KZ_PLUGIN_MANAGER made : {initialiserHandle.load(), otherHandle}) {
    ASSERT_NE(made, nullptr);
    EXPECT_NE(*made, nullptr);
    EXPECT_EQ(RegisterPluginLibrary(made, kResident, kAlphaPath.c_str()), 1);
    EXPECT_NE(FindPluginFunction(made, kResident, "Plugin_Add"), nullptr);
    EXPECT_EQ(UnRegisterPluginLibrary(made, kResident), 1);
    Free_KZ_PLUGIN_MANAGER(made);
  }
  EXPECT_TRUE(UnloadBeta(beta));
}

}  // namespace

#if PLUGIN_LOADER_LOCK_TEST_LINKS_OBJECTS
// The program's allocations, passed through the gate. GCC takes the free()
// of operator new's block for a mismatch (the target turns that warning off).
namespace {
void* GatedBlock(std::size_t size) {
  gate.Pass();
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace
void* operator new(std::size_t size) {
  if (void* block = GatedBlock(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return GatedBlock(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
#endif

// One build of the shared library, opened with dlopen, so that a benchmark
// program can measure two builds of the same exported code side by side:
// the library itself ("commondef") and the library built with the standard
// locks ("commondef_std_locks"). Each build is opened RTLD_LOCAL, so that its
// exported names stay out of the program's global scope and each build's
// calls to its own entry points reach itself; its pools, managers and tables
// are its own. The program's operator new, if it replaces it, still serves
// both builds.
//
// The build system passes the two paths as COMMONDEF_LIBRARY_PATH and
// COMMONDEF_STD_LOCKS_LIBRARY_PATH (bench/CMakeLists.txt).
#ifndef COMMONDEF_BENCH_LIBRARY_BUILD_H
#define COMMONDEF_BENCH_LIBRARY_BUILD_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class LibraryBuild {
 public:
  // Opens the library at path, or ends the program with the loader's message.
  LibraryBuild(const char* name, const char* path) : name_(name), module_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (module_ == nullptr) Fail("cannot open", path);
  }

  // The build stays open for the rest of the program: benchmarks may still
  // hold its addresses when static objects are destroyed.
  LibraryBuild(const LibraryBuild&) = delete;
  LibraryBuild& operator=(const LibraryBuild&) = delete;

  // The name under which the build appears in benchmark names.
  const std::string& Name() const { return name_; }

  // The entry point `symbol`, typed as the declaration `Function` of the
  // public header (decltype(Alloc_CODEC_CONTEXT), for example).
  template <typename Function>
  Function* Entry(const char* symbol) const {
    void* const address = dlsym(module_, symbol);
    if (address == nullptr) Fail("no entry point", symbol);
    return reinterpret_cast<Function*>(address);
  }

  static const LibraryBuild& Project() {
    static const LibraryBuild build("commondef", COMMONDEF_LIBRARY_PATH);
    return build;
  }

  static const LibraryBuild& WithStdLocks() {
    static const LibraryBuild build("commondef_std_locks", COMMONDEF_STD_LOCKS_LIBRARY_PATH);
    return build;
  }

 private:
  [[noreturn]] void Fail(const char* what, const char* subject) const {
    const char* const reason = dlerror();
    std::fprintf(stderr, "%s build: %s %s: %s\n", name_.c_str(), what, subject, reason ? reason : "");
    std::abort();
  }

  std::string name_;
  void* module_;
};

#endif  // COMMONDEF_BENCH_LIBRARY_BUILD_H

// File: fixture_paths.h
//
// The paths of the two fixture plugins as strings, for programs that link
// commondef_test_fixtures (which defines FIXTURE_ALPHA_PATH and
// FIXTURE_BETA_PATH and builds the plugins). The other FIXTURE_* definitions
// are the path of a text file, a path with no file and a bare name with no
// file.
#ifndef COMMONDEF_TESTS_SUPPORT_FIXTURE_PATHS_H
#define COMMONDEF_TESTS_SUPPORT_FIXTURE_PATHS_H

#include <string>

// Statics of test programs, as tests/.clang-tidy explains; the stress program
// includes this header from outside tests/ too.
inline const std::string kAlphaPath = FIXTURE_ALPHA_PATH;  // NOLINT(cert-err58-cpp)
inline const std::string kBetaPath = FIXTURE_BETA_PATH;    // NOLINT(cert-err58-cpp)

#endif  // COMMONDEF_TESTS_SUPPORT_FIXTURE_PATHS_H

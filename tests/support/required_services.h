// Guards for tests that need something outside the build: a loopback service
// (FTP, FTPS, CUPS with its PDF printer) or an independent dBASE reader.
//
// On a developer's machine a missing one skips the test. With
// OKV_TEST_REQUIRE_SERVICES set to anything but "" or "0" (scripts/test sets
// it) the same absence fails the test, so a run that should have exercised the
// service cannot pass without it.
#pragma once

#include <cstdlib>
#include <cstring>

namespace okv::test {

inline bool missingServiceFails() {
  const char* value = std::getenv("OKV_TEST_REQUIRE_SERVICES");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace okv::test

// GoogleTest: skip or fail the current test; `what` is a C string naming what is missing.
#define OKV_GTEST_MISSING(what)                                                  \
  do {                                                                           \
    if (::okv::test::missingServiceFails()) {                                    \
      GTEST_FAIL() << "missing (OKV_TEST_REQUIRE_SERVICES is set): " << (what);  \
    } else {                                                                     \
      GTEST_SKIP() << (what);                                                    \
    }                                                                            \
  } while (false)

// Qt Test: the same for a test slot.
#define OKV_QTEST_MISSING(what)                 \
  do {                                          \
    if (::okv::test::missingServiceFails()) {   \
      QFAIL(what);                              \
    } else {                                    \
      QSKIP(what);                              \
    }                                           \
  } while (false)

// What the compression tests share. Header only, for *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace cmpr_test {

// Silences the failure lines the compression routines print, keeping them
// for a test that wants to read them (text()).
struct QuietStderr {
  QuietStderr() { testing::internal::CaptureStderr(); }
  ~QuietStderr() { text(); }
  std::string text() {
    if (!done) {
      got = testing::internal::GetCapturedStderr();
      done = true;
    }
    return got;
  }
  bool done = false;
  std::string got;
};

}  // namespace cmpr_test

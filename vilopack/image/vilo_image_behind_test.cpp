// Messages held while an image is written behind come out later exactly as
// they would have come out at once: with stdout and stderr going into one
// file, the file reads the same, flushes of stdout included; nothing of
// them, and nothing printed before the hold, reaches the file while held;
// forgotten messages never do.
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/scratch_dir.h"
#include "vilopack/image/vilo_image_behind.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using vilo_image_detail::HeldMessages;

// Runs fn with descriptors 1 and 2 both going into path, then puts them
// back; what the streams still buffer is flushed into the file first.
void into_one_file(const std::string &path, const std::function<void()> &fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(1), err = dup(2);
  std::FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f && out >= 0 && err >= 0);
  dup2(fileno(f), 1);
  dup2(fileno(f), 2);
  fn();
  std::fflush(stdout);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  std::fclose(f);
}

// What a library prints for one image: lines on both streams, a line in
// pieces, a flush of stdout between them, perror.
void messages() {
  std::printf("Reading : image 4\n");
  std::fprintf(stderr, "WARNING: image 4 is missing\n");
  std::printf("part one, ");
  std::fflush(stdout);
  std::fputs("ERROR: a line on stderr\n", stderr);
  std::printf("part two\n");
  errno = ENOSPC;
  std::perror("perror");
  std::printf("last line on stdout\n");
}

TEST(HeldMessages, ComeOutAsTheyWouldHaveAtOnce) {
  TempDir dir;
  const std::string straight = dir.file("straight.txt"), held = dir.file("held.txt");
  into_one_file(straight, [] {
    std::printf("Writing : out.ryl, Image : 3\n");
    messages();
  });
  bool buffered = false;
  std::string while_held;
  into_one_file(held, [&] {
    std::printf("Writing : out.ryl, Image : 3\n");
    buffered = __flbf(stdout) == 0;
    HeldMessages h;
    ASSERT_TRUE(h.hold());
    messages();
    std::fflush(stdout);
    std::fflush(stderr);
    while_held = read_file(held);
    h.give_out();
  });
  const std::string expected = read_file(straight);
  ASSERT_NE(expected.find("last line"), std::string::npos) << expected;
  EXPECT_EQ(read_file(held), expected);
  // A stdout that is not a terminal buffers the line printed before the
  // hold: it reaches the file only with what was held.
  if (buffered) {
    EXPECT_EQ(while_held, "");
  }
}

TEST(HeldMessages, ForgottenNeverComeOutAndTheStreamsAreThemselvesAgain) {
  TempDir dir;
  const std::string path = dir.file("log.txt");
  std::FILE *out = nullptr, *err = nullptr;
  into_one_file(path, [&] {
    out = stdout;
    err = stderr;
    HeldMessages h;
    ASSERT_TRUE(h.hold());
    EXPECT_NE(stdout, out);
    messages();
    h.forget();
    EXPECT_EQ(stdout, out);
    EXPECT_EQ(stderr, err);
    std::printf("after\n");
    std::fprintf(stderr, "after on stderr\n");
  });
  const std::string log = read_file(path);
  EXPECT_EQ(log.size(), std::string("after\nafter on stderr\n").size()) << log;
  EXPECT_NE(log.find("after on stderr\n"), std::string::npos) << log;
}

}  // namespace

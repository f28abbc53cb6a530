// Test fixtures of the command framework: the option blocks of a small
// program as InitOptions leaves them, a command line to parse, and the
// dialogue of the positional arguments. Header only, for *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vilopack/help/vilo_help.h"
#include "vilopack/option/vilo_option.h"

namespace testsupport {

// The program every fixture stands for.
inline constexpr const char *kUsage = "<in> <out>";
inline constexpr const char *kVersion = "prog V1.0";

// The command block and `blocks` image blocks (at most 3) of "prog V1.0",
// set up by InitOptions. The blocks start zeroed, so whole records can be
// compared byte for byte. They are large: keep them on the heap.
struct Blocks {
  CmdBlk cb{};
  ImgBlk ib[3]{};
  explicit Blocks(int blocks = 3) { InitOptions(kUsage, kVersion, nullptr, 1, &cb, ib, blocks); }
};

// Words of a command line behind argv[0]; argv points into the words and
// ends with a null pointer, so the object must not be copied.
struct CommandLine {
  std::vector<std::string> words;
  std::vector<char *> argv;
  CommandLine(const char *program, std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), program);
    for (auto &s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  CommandLine(const CommandLine &) = delete;
  CommandLine &operator=(const CommandLine &) = delete;
};

// A command line for ReadOptions. ReadOptions takes the program's name
// from argv[0], a full path here. parse() runs it and keeps what it printed.
struct Parse : Blocks, CommandLine {
  int arg_no = 0;
  int status = -99;  // no status value: shows whether the call set one
  std::string out;

  explicit Parse(std::vector<std::string> w, int blocks = 3)
      : Blocks(blocks), CommandLine("/usr/bin/prog", std::move(w)) {
    cb.HelpPrinter = ShowHelp;  // as a program sets it
  }
  void parse() {
    testing::internal::CaptureStdout();
    ReadOptions(argv.data(), &arg_no, &cb, ib, &status);
    out = testing::internal::GetCapturedStdout();
  }
};

// A program after its options: argv[0] "prog" and the positional words,
// the index at 0, prompting as asked and the answers `typed` waiting in a
// temporary file.
struct Dialogue : Blocks, CommandLine {
  int arg_no = 0;
  FILE *in = nullptr;
  int status = -99;

  Dialogue(std::vector<std::string> w, int prompt, const std::string &typed = "")
      : CommandLine("prog", std::move(w)) {
    cb.MainName = argv[0];
    cb.argc = static_cast<int>(words.size());
    cb.argv = argv.data();
    cb.parg_no = &arg_no;
    cb.Prompt.V = prompt;
    in = std::tmpfile();
    std::fwrite(typed.data(), 1, typed.size(), in);
    std::rewind(in);
    cb.infile = in;
  }
  ~Dialogue() { std::fclose(in); }
};

}  // namespace testsupport

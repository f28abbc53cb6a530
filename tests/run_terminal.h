// Test helper: run a built program of this project on a pseudo-terminal,
// so that it sees a person at a terminal (isatty on its standard input,
// output and error), type answers and read what it prints.
//
// Every wait synchronises on text the program printed; the time limit of a
// wait only turns a program that hangs into a failed test.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

class TerminalRun {
 public:
  // Starts program `name` of the build tree with `args` in `workdir` (the
  // current directory when empty), standard input, output and error all on
  // the terminal. Output line ends stay "\n"; typed lines are echoed as a
  // terminal does, so the transcript is what a person sees.
  TerminalRun(const std::string &name, const std::vector<std::string> &args,
              const std::string &workdir = "");
  // Kills the program if it still runs and waits for it.
  ~TerminalRun();
  TerminalRun(const TerminalRun &) = delete;
  TerminalRun &operator=(const TerminalRun &) = delete;

  // Reads until `text` appears after the end of the text the last
  // successful wait found, and moves past it. False when the program closes
  // the terminal or `seconds` pass first.
  bool wait_for(const std::string &text, int seconds = 60);
  // Types one line, its line end added.
  void type(const std::string &line);
  // The terminal's end-of-file character at the start of a line (Ctrl-D).
  void type_end_of_file();
  // Reads everything up to the end of the program and returns its exit
  // status (128 + the signal number when a signal ended it), or -1 when it
  // has not ended after `seconds` (it is then killed).
  int finish(int seconds = 60);

  const std::string &transcript() const { return transcript_; }

 private:
  // Reads what is there within the time left; false at the end of the
  // output or when the time is up.
  bool read_some(int milliseconds);

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string transcript_;
  std::size_t cursor_ = 0;
};

}  // namespace testsupport

// Test helper: run a built program of this project with arguments and
// standard input, and capture what it prints and how it ends.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int exit_code;    // exit status 0..255, or 128+signal when killed
};

// Runs the program `name` of the build tree (for example "bandplus") with the
// arguments `args` (argv[0] is the program's path), feeding `input` on its
// standard input, and waits for it to end.
ProgramResult run_program(const std::string &name, const std::vector<std::string> &args,
                          const std::string &input = "", const std::string &workdir = "");

// Path of a program of the build tree.
std::string program_path(const std::string &name);

// The command line of a program of the build tree, made before a fork so
// that the child only has to exec it: argv[0] is the program's path, then
// the arguments.
class ProgramCommand {
 public:
  ProgramCommand(const std::string &name, const std::vector<std::string> &args);
  ProgramCommand(const ProgramCommand &) = delete;  // argv points into words_
  ProgramCommand &operator=(const ProgramCommand &) = delete;
  // execv of the program; returns only when that fails.
  void exec();

 private:
  std::vector<std::string> words_;
  std::vector<char *> argv_;
};

}  // namespace testsupport

/*
 * Runs a built program in a child process whose standard input, output and error are pipes, feeds
 * it the given input and collects both outputs in one poll loop, then reaps the child and turns
 * its wait status into an exit code. ProgramCommand builds the whole argv before the fork, so the
 * child only redirects, closes, changes directory and calls execv.
 */
#include "tests/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

std::string program_path(const std::string &name) {
  // BANDTOOLS_BIN, when set, overrides the build-time directory BANDTOOLS_BIN_DIR.
  const char *dir = std::getenv("BANDTOOLS_BIN");
  return std::string(dir ? dir : BANDTOOLS_BIN_DIR) + "/" + name;
}

ProgramCommand::ProgramCommand(const std::string &name, const std::vector<std::string> &args)
    : words_{program_path(name)} {
  words_.insert(words_.end(), args.begin(), args.end());
  // argv_ holds pointers into the strings of words_, so words_ must not change after this loop.
  for (auto &w : words_) argv_.push_back(w.data());
  argv_.push_back(nullptr);
}

void ProgramCommand::exec() { execv(argv_[0], argv_.data()); }

ProgramResult run_program(const std::string &name, const std::vector<std::string> &args,
                          const std::string &input, const std::string &workdir) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  ProgramCommand command(name, args);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child drops every pipe end it does not use; otherwise the program's own copy of in[1]
    // would keep its standard input from ever reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // A failed chdir exits with 127, the same code as a failed exec, so the result shows exit_code
    // 127.
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
    command.exec();
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // With SIGPIPE ignored, writing to a program that has stopped reading fails with an error
  // instead of ending the test process; this stays in force for the rest of the process.
  signal(SIGPIPE, SIG_IGN);

  ProgramResult r{"", "", -1};
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  int open_outputs = 2;
  // The loop ends only when both outputs have reached end of file and the input side is closed.
  while (open_outputs > 0 || in[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    // poll waits with no time limit, so a program that never closes its outputs blocks here.
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Partial writes advance written, e.g. 4096 of 10000 bytes leaves the pipe open for the
        // rest; a write error or full delivery closes it so the program sees end of file.
        if (w < 0 || written == input.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      // Both end of file (0) and a read error (-1) close that output and count it as done.
      if (got > 0) {
        (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else {
        if (fds[i].fd == out[0]) {
          close(out[0]);
          out[0] = -1;
        } else {
          close(err[0]);
          err[0] = -1;
        }
        --open_outputs;
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A program killed by SIGKILL (9) gives 137; exit_code keeps -1 when the status is neither an
  // exit nor a signal.
  if (WIFEXITED(st)) r.exit_code = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.exit_code = 128 + WTERMSIG(st);
  return r;
}

}  // namespace testsupport

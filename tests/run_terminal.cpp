/*
 * Runs a program under a pseudo-terminal for tests. The constructor starts it with forkpty.
 * read_some appends whatever it prints to a transcript, and wait_for searches that transcript from
 * a cursor that moves past each match, so repeated waits find successive texts. type and
 * type_end_of_file write to its input. finish waits until the program closes its side and returns
 * its exit status. The destructor kills and reaps a program that finish did not reap, and closes
 * the master side.
 */
#include "tests/run_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/run_tool.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Time left before the deadline, 0 once it has passed, so it can serve directly as a poll timeout.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TerminalRun::TerminalRun(const std::string &name, const std::vector<std::string> &args,
                         const std::string &workdir) {
  ProgramCommand command(name, args);

  // The child gets the terminal as its standard input, output and error. master_ is the parent's
  // side.
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // Plain "\n" line ends, so that the program's texts compare as printed.
    termios t{};
    if (tcgetattr(0, &t) == 0) {
      t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      tcsetattr(0, TCSANOW, &t);
    }
    // Status 127 stands for a failed chdir or exec.
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
    command.exec();
    _exit(127);
  }
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (master_ >= 0) close(master_);
}

bool TerminalRun::read_some(int milliseconds) {
  if (ended_) return false;
  pollfd fd{master_, POLLIN, 0};
  const int n = poll(&fd, 1, milliseconds);
  // An interrupted poll counts as progress, so callers keep waiting.
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  char buf[4096];
  const ssize_t got = read(master_, buf, sizeof buf);
  if (got > 0) {
    transcript_.append(buf, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && errno == EINTR) return true;
  // Linux answers EIO once the program has closed its side.
  ended_ = true;
  return false;
}

bool TerminalRun::wait_for(const std::string &text, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const std::size_t at = transcript_.find(text, cursor_);
    if (at != std::string::npos) {
      cursor_ = at + text.size();
      return true;
    }
    // A poll that times out returns false. The loop gives up only when the program has ended or
    // the deadline has passed.
    if (!read_some(milliseconds_left(deadline)) && (ended_ || milliseconds_left(deadline) == 0))
      return false;
  }
}

void TerminalRun::type(const std::string &line) {
  const std::string bytes = line + "\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw std::runtime_error("writing to the terminal failed");
    done += static_cast<std::size_t>(w);
  }
}

void TerminalRun::type_end_of_file() {
  termios t{};
  // Uses the terminal's own end-of-file character, falling back to Ctrl-D. It ends input only at
  // the start of a line in canonical mode.
  const char eof = tcgetattr(master_, &t) == 0 ? static_cast<char>(t.c_cc[VEOF]) : '\x04';
  if (write(master_, &eof, 1) != 1) throw std::runtime_error("writing to the terminal failed");
}

int TerminalRun::finish(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!ended_ && milliseconds_left(deadline) > 0) read_some(milliseconds_left(deadline));
  // -1 means the program did not close its side before the deadline.
  if (!ended_) return -1;  // the destructor kills it
  int st = 0;
  if (waitpid(pid_, &st, 0) != pid_) return -1;
  pid_ = -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A program killed by a signal gives 128 plus the signal number.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace testsupport

// Helpers shared by the fuzz targets: the input as a text, the input split
// into command-line words, a quiet standard output, a scratch directory and
// files served from memory. Header only; the targets use public library
// headers and this file only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "rylpack/rylio/rylio.h"

namespace fuzzsupport {

// The input as a terminated text. An embedded NUL ends the text the library
// sees, as it would end a C string typed or read from a file.
inline std::string text(const std::uint8_t *data, std::size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

// Words of a command line: the text split at blanks, tabs and line ends.
struct Words {
  std::vector<std::string> words;
  std::vector<char *> argv;  // program name, the words, a null pointer

  Words(const char *program, const std::string &line) {
    words.emplace_back(program);
    std::string w;
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += c;
      }
    }
    if (!w.empty()) words.push_back(w);
    for (auto &s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  Words(const Words &) = delete;
  Words &operator=(const Words &) = delete;
  int argc() const { return static_cast<int>(words.size()); }
};

// The programs talk to the user on standard output; a fuzzer has no use for
// it and printing millions of prompts would only cost time. libFuzzer reports
// on standard error, which stays.
inline void quiet_stdout() {
  std::fflush(stdout);
  const int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
}

// The scratch directory of the process, removed when it ends normally.
inline std::string &scratch_dir() {
  static std::string dir;
  return dir;
}

inline void remove_scratch_dir() {
  std::error_code ec;
  if (!scratch_dir().empty()) std::filesystem::remove_all(scratch_dir(), ec);
}

// A fresh directory under TMPDIR (or /tmp) that becomes the working
// directory, so that file names in the input resolve in a place of the
// target's own. Removed when the run ends normally; after a finding
// libFuzzer ends the process at once and the directory stays, holding what
// the failing input left there.
inline std::string enter_scratch_dir(const char *tag) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()) || chdir(buf.data()) != 0) {
    std::perror("fuzz scratch directory");
    std::abort();
  }
  scratch_dir() = buf.data();
  std::atexit(remove_scratch_dir);
  return scratch_dir();
}

// Calls visit(chain, number) for every block of every chain of an open
// data file, in the order the file lists them. The lists are copied first:
// the library owns them and may renew them while blocks are read.
template <typename Visit>
void for_each_block(int stream, Visit visit) {
  int err = 0, status = 0;
  const rlong *chains = ryl_chain_numbers(stream, &err, &status);
  if (!chains) return;
  const std::vector<rlong> cs(chains + 1, chains + 1 + chains[0]);
  for (rlong c : cs) {
    const rlong *numbers = ryl_block_numbers(stream, c, &err, &status);
    if (!numbers) continue;
    const std::vector<rlong> ns(numbers + 1, numbers + 1 + numbers[0]);
    visit(c, ns);
  }
}

// Files of the data-file layer served from memory, so that a reader target
// runs thousands of inputs a second without touching the disk. One name
// gives the first part of the input; every other name opened for reading
// gives the second part (the frame file of a BSL header, a binary file a
// block points to), or does not exist when there is none. Nothing can be
// written. Scratch files (a whole compressed file is inflated into one)
// live in fixed buffers: an input that inflates beyond them fails like a
// full disk instead of exhausting memory.
class MemoryFiles {
 public:
  static constexpr std::size_t kScratchBytes = 16u << 20;

  // Installs the table of operations that serves the files, once, and
  // quiets standard output (a reader target's first step).
  static void install() {
    static const bool installed = [] {
      static const RylFileOps ops = {open,    open_temp, nullptr, nullptr, nullptr,
                                     close,   nullptr,   nullptr, nullptr, nullptr};
      quiet_stdout();
      ryl_set_file_ops(&ops);
      return true;
    }();
    (void)installed;
  }
  static void serve(const std::string &name, const std::uint8_t *first, std::size_t first_size,
                    const std::uint8_t *second = nullptr, std::size_t second_size = 0) {
    State &s = state();
    s.name = name;
    s.first = {first, first_size};
    s.second = {second, second_size};
  }

 private:
  struct Part {
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
  };
  struct Scratch {
    std::vector<char> buffer;
    std::FILE *stream = nullptr;
  };
  struct State {
    std::string name;
    Part first, second;
    Scratch scratch[2];
  };
  static State &state() {
    static State s;
    return s;
  }

  static std::FILE *open_part(const Part &p) {
    if (!p.data) {
      errno = ENOENT;
      return nullptr;
    }
    // fmemopen refuses an empty buffer; an empty file reads like /dev/null.
    if (p.size == 0) return std::fopen("/dev/null", "rb");
    return fmemopen(const_cast<std::uint8_t *>(p.data), p.size, "rb");
  }
  static std::FILE *open(const char *name, const char *mode) {
    if (!name || !mode || mode[0] != 'r' || std::string(mode).find('+') != std::string::npos) {
      errno = EROFS;
      return nullptr;
    }
    const State &s = state();
    return open_part(name == s.name ? s.first : s.second);
  }
  static std::FILE *open_temp() {
    for (Scratch &k : state().scratch) {
      if (k.stream) continue;
      if (k.buffer.empty()) k.buffer.resize(kScratchBytes);
      k.stream = fmemopen(k.buffer.data(), k.buffer.size(), "w+");
      return k.stream;
    }
    errno = EMFILE;
    return nullptr;
  }
  static int close(std::FILE *f) {
    for (Scratch &k : state().scratch)
      if (k.stream == f) k.stream = nullptr;
    return std::fclose(f);
  }
};

}  // namespace fuzzsupport

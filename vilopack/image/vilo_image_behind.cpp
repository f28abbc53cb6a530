// Messages held while an output image is written behind the next one.
#include "vilopack/image/vilo_image_behind.h"

#include <stdio_ext.h>
#include <sys/types.h>

#include <cstdio>

namespace vilo_image_detail {

// Nothing held is ever lost: what is still held at the end is given out.
HeldMessages::~HeldMessages() { give_out(); }

ssize_t HeldMessages::take_stdout(void *cookie, const char *buf, size_t n) {
  auto *self = static_cast<HeldMessages *>(cookie);
  // Called when the program flushes stdout, when a line ends on a
  // terminal, or when the hold ends (then it is no flush of the program's).
  self->add(false, !self->ending_, buf, n);
  return static_cast<ssize_t>(n);
}

ssize_t HeldMessages::take_stderr(void *cookie, const char *buf, size_t n) {
  static_cast<HeldMessages *>(cookie)->add(true, false, buf, n);
  return static_cast<ssize_t>(n);
}

void HeldMessages::add(bool to_stderr, bool flushed, const char *buf, std::size_t n) {
  if (!pieces_.empty() && pieces_.back().to_stderr == to_stderr && !pieces_.back().flushed) {
    pieces_.back().text.append(buf, n);
    pieces_.back().flushed = flushed;
    return;
  }
  pieces_.push_back({to_stderr, flushed, std::string(buf, n)});
}

bool HeldMessages::hold() {
  if (out_) return true;
  pieces_.clear();
  const cookie_io_functions_t out_io = {nullptr, take_stdout, nullptr, nullptr};
  const cookie_io_functions_t err_io = {nullptr, take_stderr, nullptr, nullptr};
  std::FILE *out = fopencookie(this, "w", out_io);
  std::FILE *err = fopencookie(this, "w", err_io);
  if (!out || !err) {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return false;
  }
  // stdout's own buffering decides when its text meets stderr's: on a
  // terminal at every line end, else when the program flushes. The held
  // stream does the same (its buffer is larger than any image's messages,
  // so that it empties only where the program flushes). stderr is
  // unbuffered.
  const bool by_line = __flbf(stdout) != 0;
  if (std::setvbuf(out, nullptr, by_line ? _IOLBF : _IOFBF, 1 << 16) != 0 ||
      std::setvbuf(err, nullptr, _IONBF, 0) != 0) {
    std::fclose(out);
    std::fclose(err);
    return false;
  }
  real_out_ = stdout;
  real_err_ = stderr;
  stdout = out;
  stderr = err;
  out_ = out;
  err_ = err;
  return true;
}

void HeldMessages::stop() {
  if (!out_) return;
  ending_ = true;
  std::fflush(out_);
  ending_ = false;
  stdout = real_out_;
  stderr = real_err_;
  std::fclose(out_);
  std::fclose(err_);
  out_ = err_ = nullptr;
}

void HeldMessages::give_out() {
  stop();
  for (const Piece &p : pieces_) {
    std::FILE *to = p.to_stderr ? stderr : stdout;
    std::fwrite(p.text.data(), 1, p.text.size(), to);
    if (p.flushed) std::fflush(stdout);
  }
  pieces_.clear();
}

void HeldMessages::forget() {
  stop();
  pieces_.clear();
}

}  // namespace vilo_image_detail

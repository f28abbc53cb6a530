// Writing an output image behind the next one: the pieces the image loop
// uses to let the last array of image N go to its file on a second thread
// while image N+1 is read and computed, without anything of that showing
// except in the time.
//
// What must not show: a "Writing" line seen on a pipe or in a log before
// its image is in the file, messages of image N+1 before the outcome of
// image N's write, and anything of image N+1 at all when image N's write
// fails (the run would have stopped there). So while an image is written
// behind, what the library prints is held (HeldMessages) and given out
// only once the write has ended well.
//
// Process-wide state: none here; the loop keeps the one image written
// behind (vilo_image_loop.cpp). Not thread-safe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vilopack/image/vilo_image.h"

namespace vilo_image_detail {

// WriteImage; with behind, the last array of the image may be left being
// written (ryl_write_data_behind): then ryl_write_behind_pending() is 1,
// the image is not yet noted as written, and the arrays must stay as they
// are until ryl_write_behind_end.
void write_image(CmdBlk *pcb, ImgBlk ib[], int blkno, ImgHeadBlk ihb[], bool behind,
                 int *pstatus);

// The arrays of a header block taken out of it while they are written
// behind: the block can be freed and take the next image, and the arrays
// go back to those kept for the next images when this is destroyed.
struct HeldArrays {
  ImageArray data, vardat;
  std::size_t pixels = 0;
  HeldArrays() = default;
  HeldArrays(HeldArrays &&) = default;
  HeldArrays &operator=(HeldArrays &&other) noexcept;
  ~HeldArrays();
};
// Whether the block's arrays are its own (Data and VarDat point into its
// stores), so that hold_arrays can take them.
bool owns_arrays(const ImgHeadBlk &b);
HeldArrays hold_arrays(ImgHeadBlk *b);

// Holds what is printed on stdout and stderr between hold() and
// release() or drop(), in the order it was printed, and gives it out
// later exactly as it would have come out then: each stream gets the same
// bytes, a flush of stdout is repeated where the program flushed, and
// stdout keeps the buffering it has (line by line on a terminal), so that
// even a log of both streams in one file reads in the same order.
//
// It works by pointing stdout and stderr at streams of its own for the
// time being, which catches everything written through them (printf,
// fprintf, perror). Writes straight to the descriptors (the stop-signal
// notice) go out at once, as they must.
//
// Process-wide (the C library's stdout and stderr); one hold at a time,
// and only from the thread that prints: no other thread may print while a
// hold is on.
class HeldMessages {
 public:
  HeldMessages() = default;
  ~HeldMessages();
  HeldMessages(const HeldMessages &) = delete;
  HeldMessages &operator=(const HeldMessages &) = delete;

  // Starts holding; false (and nothing held) when the streams cannot be
  // made: the caller then must not go on as if they were held.
  bool hold();
  bool holding() const { return out_ != nullptr; }
  // Ends the hold: stdout and stderr are the program's again; what was
  // held is kept.
  void stop();
  // Gives out what was held (ending the hold first), and forgets it.
  void give_out();
  // Forgets what was held (ending the hold first).
  void forget();

 private:
  struct Piece {
    bool to_stderr;
    bool flushed;  // stdout was flushed after this piece
    std::string text;
  };
  static ssize_t take_stdout(void *cookie, const char *buf, size_t n);
  static ssize_t take_stderr(void *cookie, const char *buf, size_t n);
  void add(bool to_stderr, bool flushed, const char *buf, std::size_t n);

  std::FILE *out_ = nullptr, *err_ = nullptr;
  std::FILE *real_out_ = nullptr, *real_err_ = nullptr;
  bool ending_ = false;
  std::vector<Piece> pieces_;
};

}  // namespace vilo_image_detail

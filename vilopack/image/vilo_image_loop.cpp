// The image loop: files cycle by cycle, images cycle by cycle, the output
// image created when first needed, accumulated and written when its number
// is about to change.
//
// Process-wide state: the two mode flags (single2multi, multi2single) and
// the counts (ImageLoopCounts) of the last ImageLoop, the last generation
// number handed out (next_generation), and the output image being written
// behind the next one with the messages held meanwhile. Not thread-safe.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rylpack/filename/filename.h"
#include "rylpack/raster/raster.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/sx/sx.h"
#include "vilopack/error/vilo_error.h"
#include "rylpack/parallel/parallel.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_behind.h"
#include "vilopack/image/vilo_image_detail.h"
#include "vilopack/replacekey/vilo_replacekey.h"

namespace {

int g_single2multi = 0;
int g_multi2single = 0;
std::uint64_t g_generation = 0;  // the last ImgHeadBlk::Generation handed out

// What the last ImageLoop did, for its closing summary. A cycle is "open"
// from the start of its files and images to its end; a run that ends with
// an error inside one counts that image as failed.
struct LoopCounts {
  rlong written = 0, missing = 0, failed = 0;
  rlong last_image = 0;
  std::string last_output;  // the file of the last image written
  bool cycle_open = false;
  // The output and input-1 image numbers of the last cycle begun.
  rlong cycle_output = 0, cycle_input = 0;
};
LoopCounts g_counts;


// Ends the run when a stop signal has arrived: between images, so that the
// images written stay whole and the output can be closed normally.
bool stop_requested(int *pstatus) {
  const int stop = ViloStopStatus();
  if (!stop) return false;
  SetViloError("ViloImage", "ImageLoop", nullptr);
  *pstatus = stop;
  return true;
}

constexpr const char *kHistoryKey = "i0";

// The three options of one loop of a block: file numbers or image numbers.
struct LoopOptions {
  IO_long ImgBlk::*first;
  IO_long ImgBlk::*last;
  IO_long ImgBlk::*inc;
};
constexpr LoopOptions kFileLoop{&ImgBlk::FFirst, &ImgBlk::FLast, &ImgBlk::FInc};
constexpr LoopOptions kImageLoop{&ImgBlk::First, &ImgBlk::Last, &ImgBlk::Inc};

struct Range {
  rlong first, last, inc;
};

// Cycles a block allows: none (0) for an increment of 0, which keeps the
// block at its first number.
rlong cycles_of(const Range &r) {
  if (r.inc == 0) return 0;
  return std::max<rlong>(1, (r.last - r.first) / r.inc + 1);
}

// The ranges of every block of one loop: input 1 leads (defaults dfirst,
// dlast), the output follows it, further inputs follow it unless they give
// their own. Derived output values are stored back into the output's
// options (flags unchanged); input 1's when store_input1 is set. With
// allneeded, input 1 never runs past its default last number. Returns the
// number of cycles.
rlong derive_ranges(CmdBlk *pcb, ImgBlk ib[], const LoopOptions &o, rlong dfirst, rlong dlast,
                    bool store_input1, bool allneeded, std::vector<Range> *ranges) {
  const int n = pcb->ImgBlkLen;
  ranges->assign(static_cast<std::size_t>(n), Range{0, 0, 0});
  const auto given = [&](int b, IO_long ImgBlk::*f) { return (ib[b].*f).I != 0; };
  const auto value = [&](int b, IO_long ImgBlk::*f) { return (ib[b].*f).V; };

  if (n < 2) {
    // An output without inputs: its own values, first 1, one image.
    Range &r = (*ranges)[0];
    r.first = given(0, o.first) ? value(0, o.first) : 1;
    r.last = given(0, o.last) ? value(0, o.last) : r.first;
    r.inc = given(0, o.inc) ? value(0, o.inc) : 1;
    (ib[0].*o.first).V = r.first;
    (ib[0].*o.last).V = r.last;
    (ib[0].*o.inc).V = r.inc;
    return cycles_of(r) ? cycles_of(r) : 1;
  }

  Range &in1 = (*ranges)[1];
  in1.first = given(1, o.first) ? value(1, o.first) : dfirst;
  in1.last = given(1, o.last) ? value(1, o.last) : dlast;
  in1.inc = given(1, o.inc) ? value(1, o.inc) : 1;
  if (allneeded) in1.last = in1.inc <= 0 ? std::max(in1.last, dlast) : std::min(in1.last, dlast);
  if (store_input1) {
    (ib[1].*o.first).V = in1.first;
    (ib[1].*o.last).V = in1.last;
  }

  Range &out = (*ranges)[0];
  out.first = given(0, o.first) ? value(0, o.first) : in1.first;
  out.last = given(0, o.last) ? value(0, o.last) : in1.last + out.first - in1.first;
  out.inc = given(0, o.inc) ? value(0, o.inc) : in1.inc;
  (ib[0].*o.first).V = out.first;
  (ib[0].*o.last).V = out.last;
  (ib[0].*o.inc).V = out.inc;

  for (int b = 2; b < n; ++b) {
    Range &r = (*ranges)[b];
    r.first = given(b, o.first) ? value(b, o.first) : in1.first;
    r.last = given(b, o.last) ? value(b, o.last) : in1.last;
    r.inc = given(b, o.inc) ? value(b, o.inc) : given(b, o.last) ? in1.inc : 0;
  }

  rlong loops = 0;
  for (const Range &r : *ranges) {
    const rlong c = cycles_of(r);
    if (c && (!loops || c < loops)) loops = c;
  }
  return loops ? loops : 1;
}

bool skips_file(const ImgBlk &b) { return b.StreamOpenMode & (IO_DontReadWrite | IO_Dummy); }

// The geometry routines' diagnostics by test level.
void geometry_diagnostics(const CmdBlk *pcb) {
  int debug = 0;
  if (pcb->TestBit > 1) debug |= SX_SHOWDATA;
  if (pcb->TestBit > 2) debug |= SX_RASTER_DEBUG;
  if (pcb->TestBit > 3) debug |= SX_DEBUG;
  sx_debug_set(debug);
}

// Whether image num of block 1 has a variance block beside it.
bool has_variance_block(const ImgBlk &b, rlong num) {
  if (b.Stream < 0 || b.Memory.V <= 0) return false;
  int err = 0, status = 0;
  return ryl_test_header(b.Stream, num, -b.Memory.V, &err, &status) == 1 && status == 0;
}

// Fixes the common orientation of this output image when it is not fixed
// yet. False on error (status set).
bool fix_common_orientation(CmdBlk *pcb, ImgBlk ib[], rlong Num[], const ImgHeadBlk ihb[],
                            int first_block, int *pstatus) {
  IO_long &common = pcb->CommonOrientation;
  if (common.I <= 0) {
    common.V = 0;
    return true;
  }
  if (common.V != 0) return true;
  rlong ori = 0;
  if (ib[0].Orientation.I) {
    char text[IO_len];
    linekeyvalue(text, sizeof text, ib[0].Orientation.V, 1, pcb, ib, Num, 0, pstatus);
    if (*pstatus) return false;
    int err = 0;
    ori = raster_str2number(3, text, nullptr, &err);
    if (err) {
      *pstatus = vilo_image_detail::orientation_status(err);
      SetViloErrorMessage(text);
      return false;
    }
  }
  if (!ori && first_block) ori = ihb[first_block].Orientation.V;
  common.V = ori ? ori : 1;
  if (pcb->TestBit) std::printf("Common orientation is %ld\n", static_cast<long>(common.V));
  return true;
}

// Creates the output image of this cycle when none is pending. False on
// error or when the output is missing with allneeded (status says which).
bool create_output(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], rlong Num[], ImgHeadBlk ihb[],
                   int first_block, ViloImageFunction InitFunction, int allneeded, rlong loopmax,
                   int *pstatus) {
  ImgBlk &o = ib[0];
  char name[IO_len];
  linekeyvalue(name, sizeof name, o.Name.V, 1, pcb, ib, Num, 1, pstatus);
  if (*pstatus) {
    std::printf("ERROR (ImgBlk[% d]): key replacement failed in >>%s<<.\n", 0, o.Name.V);
    return false;
  }
  if (!AlreadyOpen(pcb, ib, 0, name, FNum[0], pstatus)) {
    if (pcb->TestBit) {
      std::printf("Output file (%s, stream = %d) will be reopen\n", o.FileName, o.Stream);
      std::printf("All unsaved data will be lost.\n");
    }
    CloseImageFile(pcb, ib, 0, pstatus);
    if (*pstatus) return false;
    FreeImage(pcb, 0, ihb);
    OpenImageFile(pcb, ib, 0, name, FNum[0], o.OpenMode.V, pstatus);
    if (*pstatus == FileNotFound) {
      *pstatus = Success;
      if (allneeded) return false;
    }
    if (*pstatus) return false;
  }
  if (pcb->TestBit)
    std::printf("ib[%d].FileName = %s (stream = %d) open\n", 0, o.FileName, o.Stream);
  pcb->Cycles = o.Inc.V ? 1 : loopmax;
  NewImage(pcb, ib, 0, Num, ihb, &ihb[first_block], InitFunction, pstatus);
  return *pstatus == Success;
}

}  // namespace

int single2multi(CmdBlk *pcb, ImgBlk ib[]) {
  if (pcb->ImgBlkLen < 2) return 0;
  for (int b = 1; b < pcb->ImgBlkLen; ++b)
    if (filename_has_pattern(ib[b].Name.V)) return 0;
  return filename_has_pattern(ib[0].Name.V) ? 1 : 0;
}

int multi2single(CmdBlk *pcb, ImgBlk ib[]) {
  if (pcb->ImgBlkLen < 2 || filename_has_pattern(ib[0].Name.V)) return 0;
  for (int b = 1; b < pcb->ImgBlkLen; ++b)
    if (filename_has_pattern(ib[b].Name.V)) return 1;
  return 0;
}

int Single2Multi() { return g_single2multi; }

namespace vilo_image_detail {
std::uint64_t next_generation() { return ++g_generation; }
}  // namespace vilo_image_detail
int Multi2Single() { return g_multi2single; }

int ImageIsNew(int blkno, const ImgHeadBlk ihb[]) { return ihb[blkno].ActualLoopCount <= 0; }

int ImageIsFirst(CmdBlk *pcb, int blkno, const ImgHeadBlk ihb[]) {
  const ImgBlk &b = pcb->ib[blkno];
  if (ihb[blkno].ImNum != b.First.V) return 0;
  if (g_multi2single && blkno == 0 && b.FileNumber != b.FFirst.V) return 0;
  return 1;
}

int ImageIsLast(CmdBlk *pcb, int blkno, const ImgHeadBlk ihb[]) {
  const ImgBlk &b = pcb->ib[blkno];
  if (g_multi2single && blkno == 0 && b.FileNumber != b.FLast.V && b.FInc.V != 0) return 0;
  return ihb[blkno].ImNum == b.Last.V || b.Inc.V == 0 ? 1 : 0;
}

int image_to_write(CmdBlk *pcb, ImgBlk ib[], int blkno, const ImgHeadBlk ihb[], rlong floop,
                   rlong floopmax, rlong loop, rlong loopmax) {
  if (blkno != 0) return 0;
  const bool last_cycle = loop == loopmax;
  if (pcb->Add.I)
    return (pcb->Add.V != 0 && ihb[0].LoopCount >= pcb->Add.V) ||
           (last_cycle && floop == floopmax);
  return ib[0].Inc.V != 0 || (last_cycle && (ib[0].FInc.V != 0 || floop == floopmax));
}

void vilo_tf_all_images(CmdBlk *pcb, ImgBlk[], ImgHeadBlk ihb[], rlong ori, int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "vilo_tf_all_images", nullptr);
  if (pcb->TestBit) std::printf("vilo_tf_all_images BEGIN\n");
  for (int b = 0; b < pcb->ImgBlkLen && !*pstatus; ++b) {
    ImgHeadBlk &h = ihb[b];
    if (!h.I) continue;
    if (pcb->TestBit > 1) sx_debug_set(SX_SHOWDATA);
    SXParams params;
    if (pcb->TestBit) std::printf("  vilo_header2params\n");
    vilo_header2params(&h, &params, pstatus);
    if (*pstatus) {
      SetViloErrorMessage("vilo_header2params: error\n");
    } else {
      if (pcb->TestBit) std::printf("  sx_tf_img\n");
      const rlong items = h.Dim[1] * h.Dim[2];
      // Reordered only into another orientation than its own: then its
      // pixels change in place.
      const bool reorders = ori != 0 && ori != h.Orientation.V;
      int err = 0;
      if (sx_tf_img(&params, h.Data, h.VarDat, items, &params, h.Data, h.VarDat, sizeof(float),
                    ori, 1, &err)) {
        char text[SXBUFLEN];
        SetViloErrorMessage(sx_errval2str(text, sizeof text, err));
        *pstatus = Failed;
      } else {
        if (pcb->TestBit) std::printf("  vilo_params2header\n");
        if (reorders) h.Generation = vilo_image_detail::next_generation();
        vilo_params2header(&h, &params, pstatus);
        if (*pstatus) SetViloErrorMessage("vilo_params2header: error\n");
      }
    }
    sx_debug_set(0);
  }
  if (pcb->TestBit) {
    if (*pstatus)
      std::printf("vilo_tf_all_images END (status=%d)\n", *pstatus);
    else
      std::printf("vilo_tf_all_images END\n");
  }
}

namespace {

// The output image written behind the next one. Its last array goes to
// the file on a second thread while the loop reads and computes the next
// image; what the library prints meanwhile is held. The image ends (its
// write waited for, then counted and announced as complete, or "Not
// written") before the next image is written, before the loop returns, and
// at exit; only then are the held messages given out, or forgotten when
// the write failed: the run would have stopped before printing them.
struct WrittenBehind {
  bool pending = false;
  int stream = -1;
  rlong image = 0;
  std::string file;
  bool counted = false;  // a file is written (not a dummy output)
  vilo_image_detail::HeldArrays arrays;
  vilo_image_detail::HeldMessages messages;
  // What a failure of the write reports, as when it failed in WriteImage:
  // the error record and the counts of the cycle it belongs to.
  ViloErrorSaved report;
  LoopCounts counts;
};
WrittenBehind g_behind;

// Ends the image written behind, if any: false (with the write's status)
// when it failed.
// An announced image that did not reach its file: a log must not leave it
// standing as written (a full disk, a failed flush).
void say_not_written(bool counted, const char *file, rlong image) {
  if (counted) std::printf("Not written : %s, Image : %ld\n", file, static_cast<long>(image));
  std::fflush(stdout);
}

// An image that is in its file: counted for the summary, and its "Writing"
// line ended and flushed, so that a log read through a pipe or a file shows
// each "Writing" line once its image is in the file, and a killed run loses
// none of it.
void image_written(bool counted, const std::string &file, rlong image) {
  if (counted) {
    ++g_counts.written;
    g_counts.last_image = image;
    g_counts.last_output = file;
  }
  std::printf("\n");
  std::fflush(stdout);
}

bool end_written_behind(int *pstatus) {
  WrittenBehind &w = g_behind;
  if (!w.pending) return true;
  w.pending = false;
  w.messages.stop();
  int err = 0, status = Success;
  if (!ryl_write_behind_end(&err, &status)) {
    g_counts = w.counts;
    ViloErrorRestore(w.report);
    SetViloErrorExternal(err, ReportViloImageError);
    *pstatus = status;
    say_not_written(w.counted, w.file.c_str(), w.image);
    w.messages.forget();
    w.arrays = {};
    return false;
  }
  vilo_image_detail::note_image_written(w.stream);
  image_written(w.counted, w.file, w.image);
  w.arrays = {};
  w.messages.give_out();
  return true;
}

// A program that exits in the middle of the next image (an internal error)
// still completes the image written behind and says what it held.
void end_written_behind_at_exit() {
  int status = Success;
  end_written_behind(&status);
}

// Whether output image 0 may be written behind the next one: there is a
// next image in this cycle to compute meanwhile, a second thread, nothing
// printed after the write (test output), and the output's arrays and file
// are its own (no input reads that file).
bool may_write_behind(const CmdBlk *pcb, const ImgBlk ib[], const ImgHeadBlk ihb[], bool more) {
  if (!more || pcb->TestBit || parallel_threads() < 2 || skips_file(ib[0])) return false;
  if (!vilo_image_detail::owns_arrays(ihb[0])) return false;
  for (int b = 1; b < pcb->ImgBlkLen; ++b)
    if (ib[b].Stream >= 0 && std::string(ib[b].FileName) == ib[0].FileName) return false;
  return true;
}

// The images of one set of files, cycle by cycle: each cycle reads the
// inputs (and the next input image ahead), computes the output image and,
// when its number is about to change, writes it (behind the next one where
// it can).
class ImageCycles {
 public:
  ImageCycles(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], ViloImageFunction Function,
              ViloImageFunction InitFunction, ViloImageFunction TermFunction, int allneeded,
              ImgHeadBlk ihb[], rlong floop, rlong floopmax)
      : pcb_(pcb), ib_(ib), FNum_(FNum), Function_(Function), InitFunction_(InitFunction),
        TermFunction_(TermFunction), allneeded_(allneeded), ihb_(ihb), floop_(floop),
        floopmax_(floopmax), n_(pcb->ImgBlkLen) {}

  void run(int *pstatus) {
    *pstatus = Success;
    SetViloError("ViloImage", "vilo_image_loop", nullptr);
    try {
      Num_.resize(static_cast<std::size_t>(n_));
      ranges_.reserve(static_cast<std::size_t>(n_));
    } catch (const std::bad_alloc &) {
      *pstatus = NotEnoughMemoryAvailable;
      return;
    }
    geometry_diagnostics(pcb_);
    struct DiagnosticsOff {
      ~DiagnosticsOff() { sx_debug_set(0); }
    } diagnostics_off;
    if (!number_cycles(pstatus)) return;
    for (rlong loop = 1; loop <= loopmax_; ++loop) {
      long unreadable_before = 0;
      if (!read_inputs(loop, &unreadable_before, pstatus)) return;
      if (!compute(unreadable_before, pstatus)) return;
      if (!ImageIsNew(0, ihb_) &&
          image_to_write(pcb_, ib_, 0, ihb_, floop_, floopmax_, loop, loopmax_) &&
          !write_output(loop, pstatus))
        return;
      for (int b = 0; b < n_; ++b) Num_[b] += ranges_[b].inc;
    }
  }

 private:
  // The image numbers of every block over the cycles of this set of files.
  bool number_cycles(int *pstatus) {
    for (int b = 0; b < n_; ++b) any_errval_ = any_errval_ || ib_[b].ErrVal.I;
    rlong lo = 1, hi = 0;
    if (n_ > 1 && ib_[1].Stream >= 0) {
      SearchMinMaxImage(pcb_, ib_, 1, &lo, &hi, pstatus);
      if (*pstatus) return false;
    }
    const bool down = n_ > 1 && ib_[1].Inc.I && ib_[1].Inc.V < 0;
    loopmax_ = derive_ranges(pcb_, ib_, kImageLoop, down ? hi : lo, down ? lo : hi, true,
                             allneeded_, &ranges_);
    if (n_ > 1 && !ib_[0].Memory.I) ib_[0].Memory.V = ib_[1].Memory.V;
    for (int b = 0; b < n_; ++b) Num_[b] = ranges_[b].first;
    return true;
  }

  // Opens the cycle (or ends the run on a stop signal) and reads its input
  // images; the next image of the first input that moves on (and can be
  // read ahead) is read while this one is computed and written: one image
  // on the second thread, one array more than the series needs.
  bool read_inputs(rlong loop, long *unreadable_before, int *pstatus) {
    g_counts.cycle_open = false;
    g_counts.cycle_output = n_ > 0 ? Num_[0] : 0;
    g_counts.cycle_input = n_ > 1 ? Num_[1] : 0;
    if (stop_requested(pstatus)) return false;
    g_counts.cycle_open = true;
    if (!pcb_->CreateVariance.I) {
      if (any_errval_)
        pcb_->CreateVariance.V = 1;
      else if (n_ > 1 && ib_[1].Memory.V > 0)
        pcb_->CreateVariance.V = has_variance_block(ib_[1], Num_[1]) ? 1 : 0;
    }
    *unreadable_before = vilo_image_detail::unreadable_images();
    vilo_read_all_images(pcb_, ib_, FNum_, Num_.data(), ihb_, allneeded_, pstatus);
    if (*pstatus) return false;
    if (loop < loopmax_)
      for (int b = 1; b < n_; ++b)
        if (ranges_[b].inc &&
            vilo_image_detail::read_ahead(ib_, ihb_, b, Num_[b] + ranges_[b].inc))
          break;
    return true;
  }

  // Brings the inputs into the common orientation and, when the inputs it
  // needs are there, creates the output image (when it has none) and calls
  // the per-image function; else counts the cycle as missing or failed.
  bool compute(long unreadable_before, int *pstatus) {
    bool all_found = true;
    int first_block = 0;
    for (int b = 1; b < n_; ++b) {
      if (ihb_[b].I) {
        if (!first_block) first_block = b;
      } else {
        all_found = false;
      }
    }
    if (!fix_common_orientation(pcb_, ib_, Num_.data(), ihb_, first_block, pstatus)) return false;
    vilo_tf_all_images(pcb_, ib_, ihb_, pcb_->CommonOrientation.V, pstatus);
    if (*pstatus) return false;

    for (int b = 0; b < n_; ++b) {
      const bool input = b > 0;
      if ((!g_single2multi && !g_multi2single) || (g_single2multi && input) ||
          (g_multi2single && !input))
        ib_[b].LoopNumber = Num_[b];
    }
    if (pcb_->TestBit)
      for (int b = 1; b < n_; ++b) PrintImageHeaderBlock(&ihb_[b]);

    if (!all_found && (allneeded_ || !first_block)) {
      for (int b = 0; b < n_; ++b) ++ihb_[b].LoopCount;
      // An input image that is there but unreadable failed; one that is not
      // there is missing.
      if (vilo_image_detail::unreadable_images() > unreadable_before)
        ++g_counts.failed;
      else
        ++g_counts.missing;
      return true;
    }
    if (!ihb_[0].I && !ihb_[0].Data &&
        !create_output(pcb_, ib_, FNum_, Num_.data(), ihb_, first_block, InitFunction_,
                       allneeded_, loopmax_, pstatus))
      return false;
    if (pcb_->TestBit) PrintImageHeaderBlock(&ihb_[0]);
    SetViloError(pcb_->MainName, "Function", nullptr);
    Function_(pcb_, Num_.data(), ihb_, pstatus);
    if (*pstatus) return false;
    if (pcb_->TestBit) PrintImageHeaderBlock(&ihb_[0]);
    for (int b = 0; b < n_; ++b) {
      ++ihb_[b].ActualLoopCount;
      ++ihb_[b].LoopCount;
    }
    return true;
  }

  // Announces and writes the output image. An image written behind the next
  // one is counted and announced as complete when its write ends; any other
  // is here, or "Not written" ends the run.
  bool write_output(rlong loop, int *pstatus) {
    if (TermFunction_) {
      TermFunction_(pcb_, Num_.data(), ihb_, pstatus);
      if (*pstatus) return false;
    }
    // The image before is in the file (or the run ends here) before this
    // one is announced.
    if (!end_written_behind(pstatus)) return false;
    const bool counted = !skips_file(ib_[0]);
    if (counted)
      std::printf("Writing : %s, Image : %ld\n", ib_[0].FileName,
                  static_cast<long>(ihb_[0].ImNum));
    const bool behind = may_write_behind(pcb_, ib_, ihb_, loop < loopmax_);
    vilo_image_detail::write_image(pcb_, ib_, 0, ihb_, behind, pstatus);
    if (!*pstatus && ryl_write_behind_pending()) {
      if (!hand_over_written_behind(counted, pstatus)) return false;
      release_output();
      return true;
    }
    if (pcb_->TestBit) PrintImageHeaderBlock(&ihb_[0]);
    if (*pstatus) {
      say_not_written(counted, ib_[0].FileName, ihb_[0].ImNum);
      return false;
    }
    image_written(counted, ib_[0].FileName, ihb_[0].ImNum);
    release_output();
    return true;
  }

  // The output image whose last array is being written becomes the image
  // written behind: counted, announced as complete and freed when its write
  // ends, while the block takes the next image; what is printed meanwhile
  // is held.
  bool hand_over_written_behind(bool counted, int *pstatus) {
    WrittenBehind &w = g_behind;
    w.pending = true;
    w.stream = ihb_[0].Stream;
    w.image = ihb_[0].ImNum;
    w.file = ib_[0].FileName;
    w.counted = counted;
    w.report = ViloErrorSave();
    w.counts = g_counts;
    w.arrays = vilo_image_detail::hold_arrays(&ihb_[0]);
    static const bool at_exit = std::atexit(end_written_behind_at_exit) == 0;
    (void)at_exit;
    // Without held messages the write is ended at once: nothing of the
    // next image may be printed before it.
    return w.messages.hold() || end_written_behind(pstatus);
  }

  // The output block is free for the next output image.
  void release_output() {
    pcb_->CommonOrientation.V = 0;
    FreeImage(pcb_, 0, ihb_);
    pcb_->Cycles = 0;
  }

  CmdBlk *pcb_;
  ImgBlk *ib_;
  rlong *FNum_;
  ViloImageFunction Function_, InitFunction_, TermFunction_;
  int allneeded_;
  ImgHeadBlk *ihb_;
  rlong floop_, floopmax_;
  const int n_;
  std::vector<Range> ranges_;
  std::vector<rlong> Num_;
  rlong loopmax_ = 0;
  bool any_errval_ = false;
};

}  // namespace

void vilo_image_loop(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], ViloImageFunction Function,
                     ViloImageFunction InitFunction, ViloImageFunction TermFunction, int allneeded,
                     ImgHeadBlk ihb[], rlong floop, rlong floopmax, int *pstatus) {
  ImageCycles(pcb, ib, FNum, Function, InitFunction, TermFunction, allneeded, ihb, floop,
              floopmax)
      .run(pstatus);
  // The image written behind failed before anything that came after it.
  int status = Success;
  if (!end_written_behind(&status)) *pstatus = status;
}

namespace {

// Everything ImageLoop does after preparing the history; on error the
// caller closes the files.
void image_loop(CmdBlk *pcb, ImgBlk ib[], ViloImageFunction Function,
                ViloImageFunction InitFunction, ViloImageFunction TermFunction, int allneeded,
                ImgHeadBlk ihb[], int *pstatus) {
  const int n = pcb->ImgBlkLen;
  g_single2multi = single2multi(pcb, ib);
  g_multi2single = multi2single(pcb, ib);

  if (g_single2multi) {
    ImgBlk &in = ib[1];
    if (!in.First.I || !in.Last.I) {
      // The file loop runs over the images of the input: find them.
      OpenImageFile(pcb, ib, 1, in.Name.V, in.FFirst.V, in.OpenMode.V | IO_Old | IO_FileProtect,
                    pstatus);
      if (*pstatus) return;
      rlong lo = 1, hi = 0;
      if (in.Stream >= 0) {
        SearchMinMaxImage(pcb, ib, 1, &lo, &hi, pstatus);
        if (*pstatus) return;
      }
      if (!in.First.I) in.First = {lo, 1};
      if (!in.Last.I) in.Last = {hi, 1};
      CloseImageFile(pcb, ib, 1, pstatus);
      if (*pstatus) return;
    }
    for (int b = 1; b < n; ++b) {
      ImgBlk &x = ib[b];
      if (x.FFirst.I) x.First = {x.FFirst.V, 1};
      if (x.FLast.I) x.Last = {x.FLast.V, 1};
      if (x.FInc.I) x.Inc = {x.FInc.V, 1};
      x.FFirst = x.First;
      x.FLast = x.Last;
      x.FInc = x.Inc;
    }
    if (!ib[0].First.I) ib[0].First = {1, 1};
  }

  std::vector<Range> franges;
  std::vector<rlong> FNum;
  g_counts.cycle_open = true;  // opening the files is part of the first image
  try {
    FNum.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc &) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  // Without file options input 1 runs over one file, number 1 (or its
  // given first number).
  const rlong dlast = n > 1 && ib[1].FFirst.I ? ib[1].FFirst.V : 1;
  const rlong floopmax = derive_ranges(pcb, ib, kFileLoop, 1, dlast, false, false, &franges);
  for (int b = 0; b < n; ++b) FNum[b] = franges[b].first;

  IO_long &common = pcb->CommonOrientation;
  if (!common.I) common.I = ib[0].Orientation.I ? 1 : 0;
  common.V = 0;

  for (rlong floop = 1; floop <= floopmax; ++floop) {
    g_counts.cycle_open = false;
    if (stop_requested(pstatus)) return;
    g_counts.cycle_open = true;
    for (int b = 0; b < n; ++b) ib[b].LoopNumber = FNum[b];
    if (g_multi2single) {
      ib[0].First = {FNum[0], 1};
      ib[0].Last = {FNum[0], 1};
    }
    if (g_single2multi)
      for (int b = 1; b < n; ++b) {
        ib[b].First = {FNum[b], 1};
        ib[b].Inc = {0, 1};
      }
    vilo_open_all_images(pcb, ib, FNum.data(), ihb, allneeded, pstatus);
    if (*pstatus) return;
    vilo_image_loop(pcb, ib, FNum.data(), Function, InitFunction, TermFunction, allneeded, ihb,
                    floop, floopmax, pstatus);
    if (*pstatus) return;
    for (int b = 0; b < n; ++b) FNum[b] += franges[b].inc;
  }
  g_counts.cycle_open = false;
}

// The message of a run stopped by a signal, after its files were closed
// (close_status): what the output kept, so that the user knows where to
// resume.
std::string stop_message(int stop, int close_status, const std::string &output) {
  const char *sig = ViloStopSignalName(stop);
  const LoopCounts &c = g_counts;
  std::string text = std::string("Stopped by ") + sig;
  if (close_status != Success) {
    text += ": closing the output " + output + " failed (see above), so the " +
            std::to_string(c.written) + " image(s) this run wrote may not be in it";
  } else if (c.written == 0) {
    text += " before any image was written" + (output.empty() ? "" : " into " + output);
  } else {
    text += ": " + c.last_output + " keeps the " + std::to_string(c.written) +
            " image(s) this run wrote, the last being image " + std::to_string(c.last_image) +
            "; a rerun from the next image completes the series";
  }
  return text;
}

}  // namespace

ImageLoopCount ImageLoopCounts() {
  return {g_counts.written, g_counts.missing, g_counts.failed, g_counts.last_image,
          g_counts.last_output.c_str(), g_counts.cycle_output, g_counts.cycle_input};
}

void ImageLoop(CmdBlk *pcb, ImgBlk ib[], ViloImageFunction Function,
               ViloImageFunction InitFunction, ViloImageFunction TermFunction, int allneeded,
               int *pstatus) {
  *pstatus = Success;
  ryl_history_argv_shorten(kHistoryKey);
  ryl_history_take(kHistoryKey);
  ryl_history_argv_noquotes(kHistoryKey, pcb->ViloVersion);
  if (pcb->TestBit) std::printf(" %s\n", "ImageLoop");
  SetViloError("ViloImage", "ImageLoop", nullptr);
  // A word that is no number stops the run here, before any file is opened
  // or created, rather than at the first image with an empty output left.
  vilo_check_option_values(pcb, ib, pstatus);
  if (*pstatus) return;

  g_counts = LoopCounts{};
  ImgHeadBlkArray ihb = vilo_new_all_images(pcb->ImgBlkLen);
  if (!ihb) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  image_loop(pcb, ib, Function, InitFunction, TermFunction, allneeded, ihb.get(), pstatus);
  // Damaged inputs let the run go on; it still ends with their status.
  if (!*pstatus && vilo_image_detail::damage_status()) {
    *pstatus = vilo_image_detail::damage_status();
    vilo_image_detail::restore_damage_report();
  }

  // Files are closed on every way out: a compressed output is only written
  // at its close, so leaving it open after an error would lose every image
  // written before. The first status is kept; a close error after it does
  // not replace it.
  const int first = *pstatus;
  const bool stopped = ViloIsStopStatus(first);
  if (first && !stopped && g_counts.cycle_open) ++g_counts.failed;
  g_counts.cycle_open = false;
  // The output a stopped run names: the file of its last image, or the one
  // it has open.
  const std::string output = !g_counts.last_output.empty() ? g_counts.last_output
                             : pcb->ImgBlkLen > 0 && ib[0].Stream >= 0 ? ib[0].FileName
                                                                       : "";
  if (first) {
    // The report names what failed first, not the closing after it.
    const ViloErrorSaved failure = ViloErrorSave();
    int close_status = Success;
    vilo_close_all_images(pcb, ib, &close_status);
    ViloErrorRestore(failure);
    if (stopped) SetViloErrorMessage(stop_message(first, close_status, output).c_str());
  } else {
    vilo_close_all_images(pcb, ib, pstatus);
  }
  vilo_image_detail::settle_created_outputs(*pstatus != Success);
  vilo_free_all_images(pcb, ihb.get());
}

// The files of the image blocks: opening by mode, streams shared between
// blocks, and closing; the opening and reading of all blocks of a cycle.
//
// Process-wide state: the set of files this process created (see
// open_mode_for_new), the outputs a run created (see created_outputs), the
// inputs found damaged and the first damage met (see note_damage). Not
// thread-safe.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rylpack/filename/filename.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"
#include "vilopack/replacekey/vilo_replacekey.h"

using vilo_image_detail::announce;

namespace {

// Full names of the files this process opened "new". An output name with
// header keys may come back to a file written earlier in the same run;
// opening it "new" again would truncate the images just written.
std::set<std::string> &created_files() {
  static std::set<std::string> files;
  return files;
}

// The files this run created by opening them for writing: the stream
// they are open on (-1 once closed) and whether an image was completed in
// them. Kept by full name, so that a file closed and opened again is
// still known as one this run created.
struct CreatedOutput {
  int stream;
  bool written;
};
std::map<std::string, CreatedOutput> &created_outputs() {
  static std::map<std::string, CreatedOutput> files;
  return files;
}

// After a successful open for writing: a file that did not exist before
// becomes one this run created; one created earlier gets its new stream.
void track_output(const std::string &full, bool existed, int stream) {
  auto &files = created_outputs();
  const auto it = files.find(full);
  if (it != files.end())
    it->second.stream = stream;
  else if (!existed)
    files.emplace(full, CreatedOutput{stream, false});
}

// The image numbers key replacement sees while opening block blkno: the
// blocks' first images, for block 1 its first (or last, counting down)
// image present when it gives none. Empty when no numbers are needed.
bool first_image_numbers(CmdBlk *pcb, ImgBlk ib[], std::vector<rlong> *numbers, int *pstatus) {
  try {
    numbers->assign(static_cast<std::size_t>(pcb->ImgBlkLen), 0);
  } catch (const std::bad_alloc &) {
    *pstatus = NotEnoughMemoryAvailable;
    return false;
  }
  for (int k = 0; k < pcb->ImgBlkLen; ++k) (*numbers)[k] = ib[k].First.V;
  if (pcb->ImgBlkLen > 1 && !ib[1].First.I && ib[1].Stream >= 0) {
    rlong lo = 1, hi = 0;
    SearchMinMaxImage(pcb, ib, 1, &lo, &hi, pstatus);
    if (*pstatus) return false;
    (*numbers)[1] = ib[1].Inc.V > 0 ? lo : hi;
  }
  return true;
}

// The data file mode of an IO_New open: "any" for a file this process
// created already.
const char *open_mode_for_new(const std::string &full) {
  return created_files().count(full) ? "any" : "new";
}

// The first damage met in an input, kept for the end of the run.
struct Damage {
  long unreadable = 0;  // input images found in their file but unreadable
  int status = Success;
  ViloErrorSaved report;
};
Damage &first_damage() {
  static Damage d;
  return d;
}

// Full names of the inputs whose damage was reported already: the
// dialogue and every file cycle open them again.
std::set<std::string> &damaged_files() {
  static std::set<std::string> files;
  return files;
}

// Says what an input file that does not end whole offers, once per file,
// and notes it as damage.
void check_input_end(int stream, const std::string &full) {
  int err = 0, status = 0;
  RylFileEnd end{};
  if (!ryl_file_end(stream, &end, &err, &status) || end.Kind == RylFileWhole) return;
  if (damaged_files().insert(full).second) {
    char what[400];
    std::fprintf(stderr, "ERROR: %s: %s: %s\n", full.c_str(),
                 ryl_file_end_text(&end, what, sizeof what),
                 end.Kind == RylFileCut
                     ? "the images before it are read, the run ends with an error status"
                     : "the images stored from there on cannot be read, the run ends with an "
                       "error status");
  }
  SetViloError("ViloImage", "OpenImageFile", full.c_str());
  SetViloErrorExternal(end.Kind == RylFileCut ? EndOfFileDetected : ErrorLocatingBlocks,
                       ReportViloImageError);
  vilo_image_detail::note_damage(ExternalErrorReport);
}

}  // namespace

namespace vilo_image_detail {

void note_damage(int status) {
  Damage &d = first_damage();
  if (d.status != Success) return;
  d.status = status;
  d.report = ViloErrorSave();
}

int damage_status() { return first_damage().status; }

long unreadable_images() { return first_damage().unreadable; }

void restore_damage_report() {
  const Damage &d = first_damage();
  if (d.status != Success) ViloErrorRestore(d.report);
}

}  // namespace vilo_image_detail

int reopen_image_file(const char *fname_full, const char *mode, int *pstatus) {
  *pstatus = Success;
  int err = 0;
  // A file may be open once only: a second entry would truncate or
  // overwrite what the first holds.
  int stream = ryl_search_stream(fname_full, mode, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
  if (*pstatus) return -1;
  if (stream >= 0) return stream;
  stream = ryl_open_data_file(fname_full, mode, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
  return *pstatus ? -1 : stream;
}

void OpenImageFile(CmdBlk *pcb, ImgBlk ib[], int blkno, const char *fname, rlong FileNumber,
                   rlong OpenMode, int *pstatus) {
  *pstatus = Success;
  announce(pcb, "OpenImageFile", blkno, fname);
  ImgBlk &b = ib[blkno];
  if (pcb->TestBit >= 3) rylio_debug(1);

  std::vector<rlong> numbers;
  rlong *num = nullptr;
  if (hasreplacekey(fname) && blkno != 1) {
    if (!first_image_numbers(pcb, ib, &numbers, pstatus)) return;
    num = numbers.data();
  }
  char replaced[IO_len], name[IO_len], patterned[IO_len], full[IO_len];
  linekeyvalue(replaced, sizeof replaced, fname, 0, pcb, ib, num, 1, pstatus);
  if (*pstatus) return;
  if (!filename_parameter(name, sizeof name, replaced, 0) ||
      !filename_pattern(patterned, sizeof patterned, name, FileNumber) ||
      !filename_full(full, sizeof full, patterned)) {
    *pstatus = FileNameError;
    return;
  }

  ryl_general_block(pcb->GeneralBlock.V);
  ryl_set_datavalueoffset(pcb->OutputDataValueOffset.V);
  ryl_set_datatype(pcb->OutputDataType.V);
  if (pcb->BslInputByteOrder.I && (pcb->BslInputByteOrder.V == 1 || pcb->BslInputByteOrder.V == 2))
    ryl_set_bsl_input_byteorder(pcb->BslInputByteOrder.V);
  if (pcb->MaxLineWidth.I) ryl_set_max_line_width(pcb->MaxLineWidth.V > 0 ? pcb->MaxLineWidth.V : 0);
  if (pcb->MinHeaderSize.I)
    ryl_set_minimumheadersize(pcb->MinHeaderSize.V > 0 ? pcb->MinHeaderSize.V : 0);

  if (!std::strcmp(full, DUMMYFILENAME)) OpenMode |= IO_Dummy;
  b.StreamOpenMode = OpenMode;
  if (b.Stream >= 0) {
    *pstatus = FileAlreadyOpen;
    return;
  }
  b.FileNumber = FileNumber;
  strlib_copy(b.FileName, sizeof b.FileName, patterned);

  if (OpenMode & (IO_DontOpen | IO_Dummy)) return;
  const bool protect = OpenMode & IO_FileProtect;
  const bool exists = filename_exists(full);
  if (OpenMode & IO_Old) {
    if (!exists) {
      *pstatus = FileNotFound;
      return;
    }
    b.Stream = reopen_image_file(full, protect ? "read" : "old", pstatus);
    if (!*pstatus && blkno != 0) check_input_end(b.Stream, full);
  } else if (protect) {
    // A protected file is never truncated or created, whatever else the mode
    // says: an existing one is read, a missing one stays missing and the
    // output is refused when its image is created.
    if (exists) b.Stream = reopen_image_file(full, "read", pstatus);
    if (!*pstatus && exists && blkno != 0) check_input_end(b.Stream, full);
  } else if (OpenMode & IO_New) {
    const std::string f(full);
    b.Stream = reopen_image_file(full, open_mode_for_new(f), pstatus);
    if (!*pstatus) {
      created_files().insert(f);
      track_output(f, exists, b.Stream);
    }
  } else {
    b.Stream = reopen_image_file(full, "any", pstatus);
    if (!*pstatus) track_output(full, exists, b.Stream);
  }
  if (*pstatus) b.Stream = -1;
}

namespace vilo_image_detail {

void note_image_written(int stream) {
  if (stream < 0) return;
  for (auto &[name, f] : created_outputs())
    if (f.stream == stream) f.written = true;
}

void settle_created_outputs(bool run_failed) {
  auto &files = created_outputs();
  for (const auto &[name, f] : files) {
    // A file still open (its close failed) is left as it is. A whole
    // compressed output without images is never created at its name:
    // nothing to remove then.
    if (!run_failed || f.written || f.stream >= 0 || !filename_exists(name.c_str())) continue;
    if (std::remove(name.c_str()) == 0)
      std::fprintf(stderr, "Removed %s: this run created it and wrote no image into it.\n",
                   name.c_str());
    else
      std::fprintf(stderr,
                   "%s was created by this run and holds no image, but cannot be removed (%s): "
                   "delete it by hand.\n",
                   name.c_str(), std::strerror(errno));
  }
  // The next run of the loop in this process keeps its own record.
  files.clear();
}

}  // namespace vilo_image_detail

int AlreadyOpen(CmdBlk *pcb, ImgBlk ib[], int blkno, const char *fname, rlong FileNumber,
                int *pstatus) {
  *pstatus = Success;
  announce(pcb, "AlreadyOpen", blkno, fname);
  const ImgBlk &b = ib[blkno];
  if (b.Stream < 0) return 0;
  char name[IO_len], patterned[IO_len];
  if (!filename_parameter(name, sizeof name, fname, 0) ||
      !filename_pattern(patterned, sizeof patterned, name, FileNumber))
    return 0;
  return filename_compare(b.FileName, patterned) == 0 ? 1 : 0;
}

int StreamCanBeClosed(CmdBlk *pcb, ImgBlk ib[], int blkno, int *pstatus) {
  *pstatus = Success;
  announce(pcb, "StreamCanBeClosed", blkno);
  const int stream = ib[blkno].Stream;
  if (stream < 0) return 0;
  for (int k = 0; k < pcb->ImgBlkLen; ++k)
    if (k != blkno && ib[k].Stream == stream) return 0;
  return 1;
}

void CloseImageFile(CmdBlk *pcb, ImgBlk ib[], int blkno, int *pstatus) {
  *pstatus = Success;
  announce(pcb, "CloseImageFile", blkno, ib[blkno].FileName);
  ImgBlk &b = ib[blkno];
  if (!(b.StreamOpenMode & (IO_DontOpen | IO_Dummy)) && StreamCanBeClosed(pcb, ib, blkno, pstatus)) {
    int err = 0;
    ryl_close_data_file(b.Stream, &err, pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    // The entry stays open on failure: the block keeps its stream so that
    // nothing pretends the file was finished.
    if (*pstatus) return;
    for (auto &[name, f] : created_outputs())
      if (f.stream == b.Stream) f.stream = -1;
  }
  *pstatus = Success;
  b.Stream = -1;
  b.FileName[0] = '\0';
}

namespace {

// Expands the name of block blkno and, unless it is open already (or it is
// the output with an image pending), closes, frees and opens it again.
// Returns 1 to go on, 0 to stop (status set, or success for a missing file
// with allneeded).
int open_block(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong FNum[], rlong *Num, ImgHeadBlk ihb[],
               int allneeded, int *pstatus) {
  ImgBlk &b = ib[blkno];
  char name[IO_len];
  linekeyvalue(name, sizeof name, b.Name.V, 1, pcb, ib, Num, 1, pstatus);
  if (*pstatus) {
    std::printf("ERROR (ImgBlk[% d]): key replacement failed in >>%s<<.\n", blkno, b.Name.V);
    return 0;
  }
  const bool pending_output = blkno == 0 && ihb[0].I;
  if (!pending_output && !AlreadyOpen(pcb, ib, blkno, name, FNum[blkno], pstatus)) {
    CloseImageFile(pcb, ib, blkno, pstatus);
    if (*pstatus) return 0;
    FreeImage(pcb, blkno, ihb);
    OpenImageFile(pcb, ib, blkno, name, FNum[blkno], b.OpenMode.V, pstatus);
    if (*pstatus == FileNotFound) {
      *pstatus = Success;
      if (allneeded) return 0;
    }
    if (*pstatus) return 0;
  }
  if (pcb->TestBit)
    std::printf("ib[%d].FileName = %s (stream = %d) open\n", blkno, b.FileName, b.Stream);
  return 1;
}

}  // namespace

int vilo_open_all_images(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], ImgHeadBlk ihb[], int allneeded,
                         int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "vilo_open_all_images", nullptr);
  std::vector<rlong> numbers;
  rlong *Num = nullptr;
  const int n = pcb->ImgBlkLen;
  for (int step = 1; step <= n; ++step) {
    const int blkno = step < n ? step : 0;  // 1, 2, ..., then the output
    ImgBlk &b = ib[blkno];
    if (!b.OpenMode.I || !(b.OpenMode.V & IO_DontOpen)) {
      if (!b.OpenMode.I) std::printf("WARNING (ImgBlk[% d]) : opening mode missing\n", blkno);
      if (pcb->TestBit && !b.Name.I)
        std::printf("INFO (ImgBlk[% d]) : using default file name >>%s<<\n", blkno, b.Name.V);
    }
    if (!open_block(pcb, ib, blkno, FNum, Num, ihb, allneeded, pstatus)) return 0;
    if (blkno == 1) {
      if (!first_image_numbers(pcb, ib, &numbers, pstatus)) return 0;
      Num = numbers.data();
    }
  }
  return 1;
}

int vilo_read_all_images(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], rlong Num[], ImgHeadBlk ihb[],
                         int allneeded, int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "vilo_read_all_images", nullptr);
  for (int blkno = 1; blkno < pcb->ImgBlkLen; ++blkno) {
    ImgBlk &b = ib[blkno];
    if (!open_block(pcb, ib, blkno, FNum, Num, ihb, allneeded, pstatus)) return 0;
    ImgHeadBlk &h = ihb[blkno];
    if (h.I && h.ImNum != Num[blkno]) FreeImage(pcb, blkno, ihb);
    if (h.I) continue;  // the image is in memory already

    const bool reads_file = !(b.StreamOpenMode & (IO_DontReadWrite | IO_Dummy));
    if (reads_file) {
      const char *what = b.StreamOpenMode & IO_DontReadData ? "Reading header" : "Reading image";
      if (b.Memory.V != 1)
        std::printf("%s: %s, Image : %ld, Memory : %ld", what, b.FileName,
                    static_cast<long>(Num[blkno]), static_cast<long>(b.Memory.V));
      else
        std::printf("%s: %s, Image : %ld", what, b.FileName, static_cast<long>(Num[blkno]));
      std::fflush(stdout);
    }
    const int found = ReadImage(pcb, ib, blkno, Num, ihb, pstatus);
    if (found && *pstatus == ExternalErrorReport && reads_file) {
      // The image is in the file but cannot be read: the file is damaged
      // there. The run goes on without it, as for a missing image, and ends
      // with the status of the damage.
      std::printf(" unreadable\n");
      std::fflush(stdout);
      int err = 0, status = 0;
      const long long pos = ryl_block_position(b.Stream, Num[blkno], b.Memory.V, &err, &status);
      const ViloErrBlk e = ViloErrorRecord();
      const std::string why =
          e.ReportError && e.ExternalError ? e.ReportError(e.ExternalError) : std::string();
      std::string reason;
      for (char c : why)
        if (c != '\n') reason += c;
      std::fprintf(stderr, "ERROR: %s, image %ld (block at byte %lld) cannot be read (%s): it is "
                   "skipped, the run goes on and ends with status %d\n",
                   b.FileName, static_cast<long>(Num[blkno]), pos,
                   reason.empty() ? "damaged" : reason.c_str(), ExternalErrorReport);
      vilo_image_detail::note_damage(*pstatus);
      ++first_damage().unreadable;
      FreeImage(pcb, blkno, ihb);
      *pstatus = Success;
      if (allneeded) return 0;
      continue;
    }
    if (found) {
      if (*pstatus) {
        std::printf("\n");
        return 1;
      }
      if (reads_file) std::printf(" done\n");
    } else {
      std::printf(" missing\n");
      if (allneeded) {
        *pstatus = Success;
        return 0;
      }
      *pstatus = Success;
    }
  }
  return 1;
}

void vilo_close_all_images(CmdBlk *pcb, ImgBlk ib[], int *pstatus) {
  *pstatus = Success;
  for (int blkno = 0; blkno < pcb->ImgBlkLen; ++blkno) {
    CloseImageFile(pcb, ib, blkno, pstatus);
    if (*pstatus) return;
  }
}

// The standard dialogue of the image blocks: file names, image numbers,
// output dummy and dimensions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "rylpack/filename/filename.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/routine/vilo_routine.h"

namespace {

constexpr rlong kInputMode = IO_Old | IO_FileProtect;  // 6
constexpr rlong kOutputMode = IO_ImageProtect;         // 8

std::string formatted(const char *format, double v) {
  char text[128];
  std::snprintf(text, sizeof text, format, v);
  return text;
}
std::string formatted(const char *format, long v) {
  char text[128];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The default output name: input 1's file name without directory, without
// a final ".gz" and without its extension, followed by the extension.
std::string output_name(const char *input, const char *extension) {
  if (!extension) return "output.ryl";
  char name[IO_len];
  if (!filename_name(name, sizeof name, input)) return "output.ryl";
  std::string base(name);
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0)
    base.erase(base.size() - 3);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return base + extension;
}

// The check of an input name answered at a terminal: the file is opened as
// the dialogue is about to open it, so that a name without a file is asked
// for again. An open stream is left to the dialogue's own open, which
// reports it.
void open_answered_input(CmdBlk *pcb, ImgBlk ib[], int b, int *pstatus) {
  *pstatus = Success;
  ImgBlk &in = ib[b];
  if (in.Stream >= 0) return;
  OpenImageFile(pcb, ib, b, in.Name.V, in.FFirst.V, kInputMode, pstatus);
  if (*pstatus != FileNotFound) return;
  // The name looked for, with its series number, and the folder it was
  // looked for in, which a relative name does not show.
  char full[IO_len], folder[IO_len];
  std::string where = "the current folder";
  if (filename_full(full, sizeof full, in.FileName) && filename_path(folder, sizeof folder, full)) {
    where = folder;
    if (where.size() > 1 && where.back() == '/') where.pop_back();
  }
  const std::string m = std::string("No file ") + in.FileName + " in the folder " + where + ".";
  SetViloErrorMessage(m.c_str());
}

void close_inputs(CmdBlk *pcb, ImgBlk ib[], int first, int last) {
  for (int b = first; b <= last; ++b) {
    int status = Success;
    CloseImageFile(pcb, ib, b, &status);
  }
}

// Asks for the input sequences first_input..block_lst, opens each and sets
// its image range (values only) from the numbers in the file. num[b] gets
// the first image of each; *lowest the lowest number of the last one.
void argv_inputs(CmdBlk *pcb, ImgBlk ib[], int first_input, int block_lst, rlong num[],
                 rlong *lowest, int *pstatus) {
  for (int b = first_input; b <= block_lst; ++b) {
    ImgBlk &in = ib[b];
    if (!in.OpenMode.I) in.OpenMode = {kInputMode, 1};
    const std::string prompt = formatted("Input sequence %ld", static_cast<long>(b));
    const std::string def = b == 1 ? std::string("input.ryl") : std::string(ib[b - 1].Name.V);
    const bool was_open = in.Stream >= 0;
    argv_filename_check(pcb, prompt.c_str(), ib, b, def.c_str(), open_answered_input, pstatus);
    if (*pstatus) return;
    // An answer from a terminal was opened by the check already.
    if (was_open || in.Stream < 0)
      OpenImageFile(pcb, ib, b, in.Name.V, in.FFirst.V, kInputMode, pstatus);
    if (*pstatus) return;
    rlong lo = 1, hi = 0;
    SearchMinMaxImage(pcb, ib, b, &lo, &hi, pstatus);
    if (*pstatus) return;
    // Values only: the loop still treats the range as not given.
    if (!in.First.I) in.First.V = lo;
    if (!in.Last.I) in.Last.V = hi;
    num[b] = in.First.V;
    *lowest = lo;
  }
}

// Asks for the name of the output sequence, by default one made from
// input 1's name and Extension.
void argv_output_name(CmdBlk *pcb, ImgBlk ib[], const char *Extension, int block_lst,
                      int *pstatus) {
  ImgBlk &out = ib[0];
  if (!out.OpenMode.I) out.OpenMode = {kOutputMode, 1};
  const std::string def = out.Name.I ? std::string(out.Name.V)
                                     : output_name(block_lst >= 1 ? ib[1].Name.V : "", Extension);
  argv_filename(pcb, "Output sequence", ib, 0, def.c_str(), pstatus);
}

// Asks for the image range of input 1 (reading its first header) and the
// first image of each further input. Returns whether input 1's header was
// read.
bool argv_image_numbers(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], int first_input,
                        int block_lst, rlong num[], int *pstatus) {
  bool header_read = false;
  if (first_input == 1 && pcb->ImgBlkLen >= 2 && block_lst >= 1) {
    ImgBlk &in = ib[1];
    argv_long(pcb, "First image of input sequence 1", &in.First, in.First.V, pstatus);
    if (*pstatus) return false;
    // The first number as the last word of the command line means one image.
    const rlong last = *pcb->parg_no + 1 == pcb->argc ? in.First.V : in.Last.V;
    argv_long(pcb, "Last image of input sequence 1", &in.Last, last, pstatus);
    if (*pstatus) return false;
    argv_long(pcb, "Increment of input sequence 1", &in.Inc, 1, pstatus);
    if (*pstatus) return false;
    num[1] = in.First.V;
    header_read = ReadImageHeader(pcb, ib, 1, num, ihb, pstatus) == 1;
    if (*pstatus) return false;
    if (pcb->TestBit) PrintImageHeaderBlock(&ihb[1]);
  }
  for (int b = first_input > 2 ? first_input : 2; b <= block_lst; ++b) {
    const std::string prompt = formatted("First image of input sequence %ld", static_cast<long>(b));
    argv_long(pcb, prompt.c_str(), &ib[b].First, ib[b].First.V, pstatus);
    if (*pstatus) return header_read;
  }
  return header_read;
}

// Asks for the output's dummy and dimensions, proposing those of the first
// output header (from input 1's when it was read), and refuses an output
// type that cannot store that dummy. num[0] is the first output image.
void argv_output_image(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], ViloImageFunction InitFunction,
                       int block_lst, rlong num[], bool header_read, int *pstatus) {
  ImgBlk &out = ib[0];
  const ImgHeadBlk *templ = pcb->ImgBlkLen >= 2 && header_read ? &ihb[1] : nullptr;
  NewImageHeader(pcb, ib, 0, num, ihb, templ, InitFunction, pstatus);
  if (*pstatus) return;
  std::string prompt = formatted("Output dummy, e.g. %g", static_cast<double>(ihb[0].Dummy.V));
  argv_flexp(pcb, prompt.c_str(), &out.Dummy, "", pstatus);
  if (*pstatus) return;
  for (int i = 1; i <= 2; ++i) {
    prompt = formatted(i == 1 ? "Output dimension 1, e.g. %ld" : "Output dimension 2, e.g. %ld",
                       static_cast<long>(ihb[0].Dim[i]));
    const std::string def = out.Dim[i].I ? std::string(out.Dim[i].V) : std::string();
    argv_lvexp(pcb, prompt.c_str(), &out.Dim[i], def.c_str(), pstatus);
    if (*pstatus) return;
  }
  // An output type that cannot store the first image's dummy is refused
  // now, before any output file is opened, rather than at that image.
  if (!pcb->OutputDataType.V && !pcb->OutputDataValueOffset.V) return;
  NewImageHeader(pcb, ib, 0, num, ihb, templ, InitFunction, pstatus);
  if (*pstatus) return;
  // The loop's rules: the output's memory follows input 1's unless
  // given, and variances go only beside a positive memory.
  const bool input1 = block_lst >= 1;
  const rlong memory = out.Memory.I || !input1 ? out.Memory.V : ib[1].Memory.V;
  const int variances = memory > 0 && OutputGetsVariances(pcb, ib, input1 ? num[1] : 0);
  CheckOutputType(pcb, out.Name.V, num[0], ihb[0].Dummy.V, ihb[0].DDummy.V, variances, pstatus);
}

}  // namespace

void ArgvBlocks(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], ViloImageFunction InitFunction,
                const char *Extension, int block_1st, int block_lst, int *pstatus) {
  *pstatus = Success;
  SetViloError(ViloRoutineVersion(), "ArgvBlocks", nullptr);
  std::vector<rlong> num;
  try {
    num.assign(static_cast<std::size_t>(block_lst + 1), 0);
  } catch (const std::bad_alloc &) {
    std::printf("ERROR: Failed to allocate %lu bytes\n",
                static_cast<unsigned long>(sizeof(rlong) * static_cast<std::size_t>(block_lst + 1)));
    std::exit(-1);
  }
  const int first_input = block_1st > 1 ? block_1st : 1;
  const bool output = block_1st <= 0;

  rlong lowest = 1;  // of the last input file searched
  argv_inputs(pcb, ib, first_input, block_lst, num.data(), &lowest, pstatus);
  if (*pstatus) return;
  if (output) {
    argv_output_name(pcb, ib, Extension, block_lst, pstatus);
    if (*pstatus) return;
  }
  const bool header_read =
      argv_image_numbers(pcb, ib, ihb, first_input, block_lst, num.data(), pstatus);
  if (*pstatus) return;
  if (output) {
    num[0] = ib[0].First.I ? ib[0].First.V : lowest;
    argv_output_image(pcb, ib, ihb, InitFunction, block_lst, num.data(), header_read, pstatus);
    if (*pstatus) return;
  }
  close_inputs(pcb, ib, first_input, block_lst);
}

void ArgvFilenames(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], int block_1st, int block_lst,
                   int *pstatus) {
  ArgvBlocks(pcb, ib, ihb, nullptr, nullptr, block_1st, block_lst, pstatus);
}

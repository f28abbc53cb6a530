// Defaults of the command block and the image blocks.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/option/vilo_option_attributes.h"

namespace {

template <typename T>
void set_text(T &field, const char *text) {
  strlib_copy(field.V, IO_len, text);
  field.I = 0;
}

void set_long(IO_long &field, rlong value) {
  field.V = value;
  field.I = 0;
}

// Per-axis arrays keep the number of axes as text in element 0.
template <typename T, int N>
void set_axes(T (&field)[N], const char *const (&texts)[N]) {
  for (int i = 0; i < N; ++i) set_text(field[i], texts[i]);
}

// Element k of an image block attribute from its default.
void set_default(IO_long &field, const vilo_option_detail::ImgAttrDefault &init, std::size_t k) {
  set_long(field, init.number[k]);
}
// This overload covers every text field type, and a null default text becomes the empty text.
template <typename T>
void set_default(T &field, const vilo_option_detail::ImgAttrDefault &init, std::size_t k) {
  set_text(field, init.text[k] ? init.text[k] : "");
}

}  // namespace

// The fixed members are set first. Then each attribute row writes every one of its elements,
// element 0 of a per-axis array included, so a new row in the table gets its default without a
// change here.
void InitImageBlock(ImgBlk ib[], int blkno) {
  ImgBlk &b = ib[blkno];
  b.blkno = blkno;
  b.Stream = -1;
  b.StreamOpenMode = 0;
  b.FileNumber = 1;
  b.LoopNumber = 1;
  b.FileName[0] = '\0';
  for (const vilo_option_detail::ImgAttr &a : vilo_option_detail::image_attributes())
    vilo_option_detail::with_attribute(b, a, [&](auto all, auto) {
      // all holds every element of the field, not only the ones the option sets, so element 0 of a
      // per-axis array gets its default too.
      for (std::size_t k = 0; k < all.size(); ++k) set_default(all[k], a.init, k);
    });
}

void InitCommandBlock(const char *mhlp, const char *mvers, void *mdat, int rjctnum, ImgBlk ib[],
                      int ib_len, CmdBlk *pcb) {
  CmdBlk &c = *pcb;
  c.MainName = nullptr;
  c.MainVersion = mvers;
  c.MainHelp = mhlp;
  c.MainData = mdat;
  c.FunctionFillsOutput = 0;
  c.HelpPrinter = nullptr;
  c.ViloVersion[0] = '\0';
  c.argc = 0;
  c.argv = nullptr;
  c.parg_no = nullptr;
  c.infile = stdin;
  c.co.clear();
  c.io.clear();
  c.ib = ib;
  c.ImgBlkLen = ib_len;
  c.RejectNum = rjctnum;
  c.Cycles = 0;
  c.TestBit = 0;
  set_long(c.Help, 0);
  set_long(c.Prompt, 1);
  set_long(c.RSys, IO_Image);
  set_long(c.USys, IO_Image);
  set_long(c.GeneralBlock, 0);
  set_long(c.PassHeader, 0);
  set_long(c.CreateVariance, 0);
  set_long(c.AntiAliased, 0);
  set_long(c.VarianceWeight, 0);
  set_long(c.OutputDataType, 0);
  set_long(c.OutputDataValueOffset, 0);
  set_long(c.OutputCompression, 1);
  set_long(c.BslInputByteOrder, 0);
  set_long(c.MaxLineWidth, 0);
  set_long(c.MinHeaderSize, 0);
  set_long(c.CommonOrientation, 0);
  set_long(c.Beam, 0);
  set_long(c.Add, 1);
  // The default is whatever Ipolmin returns for -1.0f; the NIPMin option later passes a given
  // value back to Ipolmin.
  c.IPMin.V = Ipolmin(-1.0f);
  c.IPMin.I = 0;
  // Ave is reserved and deliberately left as it is.
  set_axes(c.Shift, {"2.0", "0.0", "0.0"});
  // Each Arg slot starts as 0.0 with I = 0, so it reads as not given.
  for (auto &a : c.Arg) a = {0.0f, 0};
  for (auto &f : c.Flexp) set_text(f, "");
  for (auto &n : c.Num) set_long(n, 0);
  for (auto &l : c.Lvexp) set_text(l, "");
  for (auto &l : c.Lin) set_text(l, "");
  for (auto &f : c.Flg) set_long(f, 0);
}

// The blocks are filled before the option tables exist. Each table is sized to its fixed length
// and then filled by its Init function. A failed allocation prints an error and ends the program
// with -1.
void InitOptions(const char *mainhelp, const char *mainvers, void *maindata, int rjctnum,
                 CmdBlk *pcb, ImgBlk ib[], int ib_len) {
  InitCommandBlock(mainhelp, mainvers, maindata, rjctnum, ib, ib_len, pcb);
  for (int i = 0; i < ib_len; ++i) InitImageBlock(ib, i);

  try {
    pcb->co.assign(IO_CmdOptLen, OptDsc{});
  } catch (const std::bad_alloc &) {
    std::printf("%s for command options\n", "ERROR: Cannot allocate memory");
    std::exit(-1);
  }
  InitCommandOptions(pcb->co.data(), IO_CmdOptLen);
  try {
    pcb->io.assign(IO_ImgOptLen, OptDsc{});
  } catch (const std::bad_alloc &) {
    std::printf("%s for image options\n", "ERROR: Cannot allocate memory");
    std::exit(-1);
  }
  InitImageOptions(pcb->io.data(), IO_ImgOptLen);

  // The result has the form "# <program version> <vilo version> <ryl version>", cut to IO_len. A
  // program without a version leaves the first part empty.
  std::snprintf(pcb->ViloVersion, IO_len, "# %s %s %s", pcb->MainVersion ? pcb->MainVersion : "",
                vilo_libversion(), ryl_libversion());
}

const char *vilo_libversion() { return "V2.478"; }

// A null block and a missing program version both give the empty text.
const char *vilo_progversion(const CmdBlk *pcb) {
  return (pcb && pcb->MainVersion) ? pcb->MainVersion : "";
}

const char *vilo_version(const CmdBlk *pcb) { return pcb ? pcb->ViloVersion : ""; }

const char *ViloOptionVersion() { return "ViloOption V6.78 Tessmor 2015-11-17"; }

#include "src/band.h"

#include <cstdio>
#include <cstring>

#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/parameter/vilo_parameter.h"

#define BAND_USAGE_HEAD                                                   \
  "[options] \n"                                                          \
  "             <i1nam> <i2nam> <onam> <i1fst> <i1lst> <i1inc> <i2fst>\n" \
  "             <odum> <odim1> <odim2> <i1fac> <i1con> <i2fac> <i2con>\n" \
  "             <ofac> <ocon>\n"

const BandProgram kBandPlus = {
    "bandplus",
    BAND_USAGE_HEAD "         --- Average rows of i2 and add results to rows of i1 ---",
    "bandplus V4.63 2012-01-31, Tessmor",
    +1,
    bandplus,
};

const BandProgram kBandMinus = {
    "bandminus",
    BAND_USAGE_HEAD "         --- Average rows of i2 and subtract results from rows of i1 ---",
    "bandminus V4.63 2012-01-31, Tessmor",
    -1,
    bandminus,
};

void band_init(const BandProgram &program, CmdBlk *pcb, ImgBlk ib[]) {
  // RejectNum 1: a negative number such as the dummy value -1 may stand
  // among the positional arguments.
  InitOptions(program.usage, program.version, nullptr, 1, pcb, ib, kBandBlocks);
}

void band_declare_options(CmdBlk *pcb) {
  // The first and last coordinate of the band of rows of input 2. While an
  // option is not given its flag stays 0 and the whole extent is used.
  option_define(IO_tpflexp, "row1", "0.0", pcb);
  option_define(IO_tpflexp, "row2", "0.0", pcb);
}

namespace {

// One question pair for a block's factor and constant, after the line
// saying what they do.
void ask_factor_constant(CmdBlk *pcb, ImgBlk &b, const char *line, int *pstatus) {
  std::printf("%s\n", line);
  argv_flexp(pcb, "Multiplication factor", &b.Factor, "1.0", pstatus);
  if (*pstatus) return;
  argv_flexp(pcb, "Addition constant", &b.Const, "0.0", pstatus);
}

void summary(const CmdBlk *pcb, const ImgBlk ib[]) {
  const auto text = [](const char *label, const char *v, int flag) {
    if (flag) std::printf("%s : %s\n", label, v);
  };
  const auto number = [](const char *label, rlong v, int flag) {
    if (flag) std::printf("%s : %d\n", label, static_cast<int>(v));
  };
  std::printf("\n");
  text("i/p file 1        ", ib[1].Name.V, ib[1].Name.I);
  text("i/p file 2        ", ib[2].Name.V, ib[2].Name.I);
  text("o/p file          ", ib[0].Name.V, ib[0].Name.I);
  number("first image in 2  ", ib[1].First.V, ib[1].First.I);
  number("last image        ", ib[1].Last.V, ib[1].Last.I);
  number("increment         ", ib[1].Inc.V, ib[1].Inc.I);
  number("image in 2        ", ib[2].First.V, ib[2].First.I);
  text("output dummy      ", ib[0].Dummy.V, ib[0].Dummy.I);
  text("output dimension 1", ib[0].Dim[1].V, ib[0].Dim[1].I);
  text("output dimension 2", ib[0].Dim[2].V, ib[0].Dim[2].I);
  text("i/p 1 factor      ", ib[1].Factor.V, ib[1].Factor.I);
  text("i/p 1 constant    ", ib[1].Const.V, ib[1].Const.I);
  text("i/p 2 factor      ", ib[2].Factor.V, ib[2].Factor.I);
  text("i/p 2 constant    ", ib[2].Const.V, ib[2].Const.I);
  text("output factor     ", ib[0].Factor.V, ib[0].Factor.I);
  text("output constant   ", ib[0].Const.V, ib[0].Const.I);
  std::printf("\n");
  if (pcb->TestBit) {
    PrintBlocks(pcb, ib);
    std::printf("\n");
  }
}

}  // namespace

void user_io(const BandProgram &program, CmdBlk *pcb, ImgBlk ib[], int *pstatus) {
  *pstatus = Success;
  const char *first = (pcb->argc > 0 && pcb->argv) ? pcb->argv[0] : program.name;
  const char *slash = std::strrchr(first, '/');
  const char *name = slash ? slash + 1 : first;

  if (pcb->argc <= 1) std::printf("Usage: %s %s\n", name, pcb->MainHelp);
  std::printf("\n");
  std::printf("   %s %s\n", name, pcb->MainVersion);
  std::printf("\n");

  // The header blocks of the dialogue: the output's and input 1's headers,
  // released when the dialogue ends (the image loop reads afresh).
  ImgHeadBlkArray ihb = vilo_new_all_images(kBandBlocks);
  if (!ihb) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  struct Release {
    CmdBlk *pcb;
    ImgHeadBlk *ihb;
    ~Release() { vilo_free_all_images(pcb, ihb); }
  } release{pcb, ihb.get()};

  ArgvFilenames(pcb, ib, ihb.get(), 0, kBandBlocks - 1, pstatus);
  if (*pstatus) return;

  // Input 1's header must hold what both reference systems need; the
  // values themselves are computed per image by the loop.
  float off_1 = 0, off_2 = 0, ps_1 = 0, ps_2 = 0;
  GetReference(pcb->RSys.V, 1, ihb.get(), &off_1, &off_2, &ps_1, &ps_2, pstatus);
  if (*pstatus) return;
  GetReference(pcb->USys.V, 1, ihb.get(), &off_1, &off_2, &ps_1, &ps_2, pstatus);
  if (*pstatus) return;

  ask_factor_constant(pcb, ib[1], "<1st sequence> = <read 1st sequence> * Factor + Const",
                      pstatus);
  if (*pstatus) return;
  ask_factor_constant(pcb, ib[2], "<2nd sequence> = <read 2nd sequence> * Factor + Const",
                      pstatus);
  if (*pstatus) return;
  // bandminus shows the same line: the sign is the program's, not the
  // output's factor.
  ask_factor_constant(pcb, ib[0], "<output sequence> = (<1st sequence>+<2nd sequence>)*Factor+Const",
                      pstatus);
  if (*pstatus) return;
  summary(pcb, ib);
}

void band_image(int sign, CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  (void)sign;
  *pstatus = Success;
  const int n = pcb->ImgBlkLen;
  std::printf("\n Calculating ihb[0,% ld] = Function(", static_cast<long>(num[0]));
  for (int b = 1; b < n; ++b) std::printf("ihb[% d,% ld] ", b, static_cast<long>(num[b]));
  std::printf(")\n\n");
  if (pcb->TestBit)
    for (int b = 1; b < n; ++b) PrintImageHeaderBlock(&ihb[b]);
  if (n != 3) {
    std::printf("%d images found, 2 input and 1 output image required\n", n);
    *pstatus = Failed;
    return;
  }
}

void bandplus(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  band_image(+1, pcb, num, ihb, pstatus);
}

void bandminus(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  band_image(-1, pcb, num, ihb, pstatus);
}

int band_main(int argc, char *argv[], const BandProgram &program) {
  // The blocks live for the whole run; the command block is large (several
  // kB of option texts), so it is kept off the stack.
  static CmdBlk cb;
  static ImgBlk ib[kBandBlocks];
  int status = Success;

  band_init(program, &cb, ib);
  cb.argc = argc;
  cb.argv = argv;

  band_declare_options(&cb);

  int arg_no = 0;
  ReadOptions(argv, &arg_no, &cb, ib, &status);

  // A failed option parse skips the dialogue and the image loop.
  if (status == Success) {
    argv_start(&cb, 1);
    user_io(program, &cb, ib, &status);
    argv_end(&cb);
    if (status == Success) ImageLoop(&cb, ib, program.function, nullptr, nullptr, 1, &status);
  }
  return ReportViloStatus(status, 0);
}

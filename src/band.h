// The row-band programs: what sets bandplus and bandminus apart, and the
// entry both run.
//
// Process-wide state: band_main keeps the command block, the image blocks
// and the run's BandRun as statics of its own (the command block is too
// large for the stack), so one band_main runs at a time in a process.
// Nothing here is thread-safe but band_image's own work: it computes the
// rows of an output image in parts on the library's threads
// (parallel_for), each part writing only its rows and reading the
// interpolation settings, and returns when all parts are done.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vilopack/image/vilo_image.h"

struct BandProgram {
  const char *name;            // "bandplus" or "bandminus"
  const char *usage;           // usage text of the command block
  const char *version;         // version line of the command block
  int sign;                    // +1 adds the averaged band, -1 subtracts it
  ViloImageFunction function;  // the per-image function, named after the program
};

extern const BandProgram kBandPlus;
extern const BandProgram kBandMinus;


// Number of image blocks: 0 output, 1 input 1 (whose rows receive the band),
// 2 input 2 (whose rows are averaged).
constexpr int kBandBlocks = 3;

// Fills the command block and the kBandBlocks image blocks with the defaults
// of the program.
void band_init(const BandProgram &program, CmdBlk *pcb, ImgBlk ib[]);

// Declares the options "row1" and "row2" of the programs.
void band_declare_options(CmdBlk *pcb);

// The argument dialogue of the programs: the usage line when no word
// follows the program name, the version line, the block dialogue (names,
// image numbers, output dummy and dimensions), factors and constants of
// both inputs and the output, and the summary of what was given.
void user_io(const BandProgram &program, CmdBlk *pcb, ImgBlk ib[], int *pstatus);

// What a run keeps from one output image to the next: input 2's band
// averaged into a line, with the generation of input 2's pixels and the
// band's geometry (every argument of the averaging besides the arrays, bit
// for bit) it was made from. band_main owns one and hands it to band_image
// as the command block's MainData.
struct BandRun {
  using Geometry = std::array<std::uint64_t, 17>;
  std::uint64_t generation = 0;  // input 2's ImgHeadBlk::Generation; 0: no line
  Geometry geometry{};
  std::vector<float> line, eline;  // the averaged values and variances
};

// One output image: input 1 plus (sign +1) or minus (sign -1) the band of
// input 2 averaged into one line. With a BandRun as pcb->MainData the line
// is taken again as long as input 2's generation and the band's geometry
// are those it was made from; without one it is made for this call alone.
void band_image(int sign, CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus);
// The per-image functions of the two programs.
void bandplus(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus);
void bandminus(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus);

// The whole run of one program: blocks, options, dialogue, image loop and
// the final report. Returns the final status, which main returns as exit code.
int band_main(int argc, char *argv[], const BandProgram &program);

// What the header, block and reading pieces of the image module share.
#pragma once

#include <cstdio>
#include <string>

#include "rylpack/raster/raster.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"

namespace vilo_image_detail {

// Data version of the image framework: in the version line and in the
// "ViloDataVersion" key of every written image.
inline constexpr const char *kDataVersion = "2.40";

// "oval" / "oerr" for the output block 0, "i<N>val" / "i<N>err" for input
// block N: the variables the expressions see, and the programs' names.
// (Formatted rather than concatenated: g++ 12 warns falsely on
// "i" + std::to_string(n) + "val".)
inline std::string block_variable(int blkno, const char *kind) {
  char name[32];
  if (blkno == 0)
    std::snprintf(name, sizeof name, "o%s", kind);
  else
    std::snprintf(name, sizeof name, "i%u%s", static_cast<unsigned>(blkno), kind);
  return name;
}
inline std::string value_variable(int blkno) { return block_variable(blkno, "val"); }
inline std::string variance_variable(int blkno) { return block_variable(blkno, "err"); }

// "i<N>": the key under which block N keeps the copy of its image's header
// (header passing). A block holding another key (an output made from a
// template holds the template's) only refers to a copy it does not own.
inline std::string header_copy_key(int blkno) {
  char key[32];
  std::snprintf(key, sizeof key, "i%u", static_cast<unsigned>(blkno));
  return key;
}

// The status of a failed orientation text: an expression inside it fails
// as that expression; an order that makes no orientation is an invalid
// orientation.
inline int orientation_status(int errval) {
  if (errval >= RasterParseExpressionBase) return errval2status(errval - RasterParseExpressionBase);
  return InvalidOrientation;
}

// Sets the interpolation mode and weighting the command block asks for
// ("Interpolation mode is set to ..." with TestBit above 1).
void set_interpolation(const CmdBlk *pcb);

// The data part of read_vilo_image, after the header part: the pixels (or,
// when none are read, the geometry of the conditioning). Returns 1.
int read_vilo_image_data(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                         int DontRead, int *pstatus);

}  // namespace vilo_image_detail

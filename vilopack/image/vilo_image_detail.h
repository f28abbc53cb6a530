// What the pieces of the image module share: names, the announcement of a
// routine and the pixel count of an array (the dummy test of the pixel
// loops is the reference module's DummyTest).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rylpack/longint/longint.h"
#include "rylpack/raster/raster.h"
#include "rylpack/reference/reference.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"

namespace vilo_image_detail {

// Outputs this run created (vilo_image_file.cpp): OpenImageFile records a
// file it creates with its stream, WriteImage notes every image it
// completes, CloseImageFile forgets the stream. At the end of a run
// settle_created_outputs forgets the record; after a failed run it first
// deletes each closed file this run created and wrote no image into (one
// line on standard error each), so that no empty output looks like a
// result. A file that existed before the run is never touched.
// Process-wide, not thread-safe.
void note_image_written(int stream);
void settle_created_outputs(bool run_failed);


inline constexpr const char *kModule = "ViloImage";

// Number of pixels of a dim_1 x dim_2 array; negative sizes count as 0.
inline std::size_t pixel_count(rlong dim_1, rlong dim_2) {
  if (dim_1 <= 0 || dim_2 <= 0) return 0;
  return static_cast<std::size_t>(dim_1) * static_cast<std::size_t>(dim_2);
}

// Registers routine (with message) for error reports and, with TestBit set,
// announces it with its block: " <routine> (blkno = n)".
inline void announce(const CmdBlk *pcb, const char *routine, int blkno,
                     const char *message = nullptr) {
  SetViloError(kModule, routine, message);
  if (pcb && pcb->TestBit) std::printf(" %s (blkno = %d)\n", routine, blkno);
}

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

// Reading ahead (vilo_image_block.cpp). In a series the loop knows the
// next image number of every input that moves on; read_ahead starts
// reading that image's pixels (rylio's ryl_read_ahead) into an array taken
// from the kept arrays, on the second thread, while this cycle computes and
// writes. With one thread, for a block that reads no data or whose image
// holds none, or when rylio declines, nothing is started and the array
// goes back. Replaces any read ahead the block had; true when one was
// started.
bool read_ahead(const ImgBlk ib[], ImgHeadBlk ihb[], int blkno, rlong num);
// The array read ahead for image num of chain `chain` on `stream` with
// `pixels` floats, to be read into by that image's read, which takes the
// bytes from rylio when they are whole and reads them itself otherwise;
// null when the block has no such read ahead (any other is dropped).
ImageArray take_read_ahead(ImgHeadBlk &b, int stream, rlong num, rlong chain, std::size_t pixels);
// alloc_image_memory with the pixel array given (Dim[1] x Dim[2] floats,
// or null), instead of one taken from the kept arrays.
void alloc_image_memory_into(CmdBlk *pcb, const rlong Dim[], ImgHeadBlk *pihb, float initdval,
                             int initdflag, int var, float initvval, int initvflag, ImageArray data,
                             int *pstatus);

// A generation number for ImgHeadBlk::Generation that was never handed out
// before in this process. Process-wide, in vilo_image_loop.cpp; not
// thread-safe.
std::uint64_t next_generation();

// Inputs that cannot be read whole. A run goes on with every image it can
// read, but it must not end as if nothing happened: the first damage met is
// kept (status and report) and becomes the run's final status when nothing
// else failed. Process-wide, in vilo_image_file.cpp; not thread-safe.
//
// Notes the damage the error record now describes, with status.
void note_damage(int status);
// The status of the first damage noted, or Success.
int damage_status();
// Puts the report of the first damage noted back into the error record.
void restore_damage_report();
// How many input images were found unreadable so far.
long unreadable_images();

}  // namespace vilo_image_detail

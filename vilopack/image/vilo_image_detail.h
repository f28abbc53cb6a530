// What the pieces of the image module share: the steps its routines are
// made of, names, the announcement of a routine and the pixel count of an
// array (the dummy test of the pixel loops is the reference module's
// DummyTest). The module's sources and its tests include it; other modules
// see only the door, vilo_image.h.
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

// The steps the module's routines are made of: only the module's sources
// and its tests call them. They keep their plain names, outside the
// namespace below, like the routines of the door they serve.

// --------------------------------------------------- blocks and arrays

// Text of a data file error value, for the error record.
std::string ReportViloImageError(int errval);
// Sets block blkno of ihb to its initial values (no arrays, all flags 0).
// The block must not own arrays or programs any more (free_image_memory).
void init_header_block(ImgHeadBlk ihb[], int blkno);
// Releases the block's own header copy, the arrays and the block's own Val
// and ErrVal programs, and marks the block empty. Safe on an empty block and
// twice.
void free_image_memory(ImgHeadBlk *pihb);

// ------------------------------------------------------------ geometry

// The block's geometry as a parameter set (Failed for a null argument).
void vilo_header2params(const ImgHeadBlk *pihb, SXParams *params, int *pstatus);
// Every parameter back into the block (dimensions only where flagged).
void vilo_params2header(ImgHeadBlk *pihb, const SXParams *params, int *pstatus);
// Only the beam centre, beam distance and tilts back into the block.
void vilo_beamparams2header(ImgHeadBlk *pihb, const SXParams *params, int *pstatus);
// Recomputes the beam parameters of the block from its other geometry.
void update_beam_params(CmdBlk *pcb, ImgHeadBlk *pihb, int *pstatus);

// --------------------------------------------------------------- files

// The stream of the open data file of that full name, else the file opened
// in that mode.
int reopen_image_file(const char *fname_full, const char *mode, int *pstatus);
// Opens the files of blocks 1, 2, ..., then 0 for the file numbers FNum.
// Returns 1, or 0 when stopped (a file missing with allneeded, or an error).
int vilo_open_all_images(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], ImgHeadBlk ihb[], int allneeded,
                         int *pstatus);
// Reads the input images Num of one loop cycle. Returns 1, or 0 when an
// image is missing and allneeded is set.
int vilo_read_all_images(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], rlong Num[], ImgHeadBlk ihb[],
                         int allneeded, int *pstatus);

// -------------------------------------------------------------- output

// 1 when a pixel of the given value, written as data type `datatype` (0:
// float) with value offset `offset`, reads back as exactly that value: an
// integer type keeps only whole numbers within its range shifted by the
// offset. The pixel goes through the data-file library's own conversions
// (offset taken off, rounded half up, clipped; offset added on reading).
int OutputTypeKeepsValue(int datatype, rlong offset, float value);
// Fills pout from the template pin: the given administrative values (Data
// is a view, VarDat untouched), no stream, the conditioning reset to its
// defaults, dummy, title, time, the Header key and geometry copied with
// flags as 0 or 1 (a copied value is never the output user's own). The
// Header key refers to pin's copy: freeing pout leaves that copy alone.
void template_header_block(rlong ImageNumber, rlong LoopCount, rlong ActualLoopCount,
                           std::size_t ImgByteLen, const rlong Dim[], float *Data,
                           const ImgHeadBlk *pin, ImgHeadBlk *pout);
// GeoHeaderCopy between two blocks given by address.
void geo_header_copy(const ImgHeadBlk *pin, ImgHeadBlk *pout);
// Unset Dummy (0), DDummy (DDSET of the dummy), Offset[1], Offset[2] (0)
// get their defaults with flag 1.
void set_output_header_defaults(ImgHeadBlk *pihb);
// Writes the header keys of the block into image ImNum of chain ImageChain,
// after the output defaults and the beam parameters are brought up to date:
// "ViloDataVersion"; "Dummy", "DDummy", "Offset_1/2" when set; both
// "BSize" when either is set or not 1; "PSize_1/2", "WaveLength" when set;
// by the sign of the Beam option's flag the centre group (0 or positive)
// and the beam group (non-zero), the group not chosen deleted; "Title",
// "Time" when set; "RasterOrientation", "ProjectionType", "AxisType_1/2"
// when set and not 1, or with a passed header; the history "i0", whose
// failure is ignored. The first failing key ends the routine with its
// status and error value, the key as message.
void write_image_header(int stream, rlong ImageChain, CmdBlk *pcb, ImgHeadBlk *pihb,
                        int *pErrorValue, int *pstatus);
// Stamps the dummy mark, a fixed pattern of 80 rows by 8 columns, into the
// first min(d_2, 80) rows and min(d_1, 8) columns of a d_1 x d_2 array; the
// last pattern row lands in the last stamped row. Dummy pixels under a set
// bit become d + 0.5 * dd (still dummies, but not the plain value); nothing
// happens without a defined dummy.
void mark_float_2d(float *array, rlong d_1, rlong d_2, float d, float dd);

// ---------------------------------------------------------------- loop

// The image loop of one set of files, file cycle floop of floopmax.
void vilo_image_loop(CmdBlk *pcb, ImgBlk ib[], rlong FNum[], ViloImageFunction Function,
                     ViloImageFunction InitFunction, ViloImageFunction TermFunction, int allneeded,
                     ImgHeadBlk ihb[], rlong floop, rlong floopmax, int *pstatus);
// Whether the output image (block 0) is to be written after this cycle.
int image_to_write(CmdBlk *pcb, ImgBlk ib[], int blkno, const ImgHeadBlk ihb[], rlong floop,
                   rlong floopmax, rlong loop, rlong loopmax);
// The two modes of Single2Multi and Multi2Single, worked out from the
// blocks' file names when ImageLoop starts.
int single2multi(CmdBlk *pcb, ImgBlk ib[]);
int multi2single(CmdBlk *pcb, ImgBlk ib[]);
// Brings every valid header block, arrays and geometry, into orientation
// ori (0: each keeps its own).
void vilo_tf_all_images(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], rlong ori, int *pstatus);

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

// ViloImage: the image header blocks, reading, conditioning and writing of
// images and the image loop.
//
// An image header block (ImgHeadBlk) holds everything known about one image
// while it is processed: its origin, pixel and variance arrays, geometry,
// dummy convention, orientation and the conditioning its block asks for.
// The loop keeps one array of blocks indexed by block number: 0 is the
// output, 1 and up the inputs. Values are filled in three layers, each
// overriding the one before: defaults (a new block's), the image's file
// header (read_vilo_image), the user's options (balance_header_block).
//
// Flags of a header block value: 0 not set (the value is the default),
// 1 set from the file header or by a default rule, -1 given by the user
// (never rescaled by the reference-system routines).
//
// Process-wide state, all of it unguarded: the arrays kept from released
// images for the next image of the same size; the files this process
// created (never opened "new" again, which would truncate them) and the
// outputs this run created (one that a failed run left without an image is
// deleted at the end); the first damaged input, which decides the run's
// status, and the inputs whose damage was reported; the counter of pixel
// generations; the mode flags and counts of the last ImageLoop
// (Single2Multi, Multi2Single, ImageLoopCounts); the output image written
// behind the next one, with the messages held meanwhile (stdout and stderr
// point at the loop's own streams then); the version line, rebuilt
// by every ViloImageVersion call. The module is not thread-safe: its
// routines, the per-image functions' calls back into it included, run in
// the thread that runs ImageLoop. Beside that thread run only the
// data-file library's read ahead of an input's next image, into an array
// of the block's own that nothing reads before that image's read takes it,
// and its write of the last output image's array, which nothing changes
// before the write has ended.
// clip_data_2d, rebin_data_2d, rebin_float_2d and transform_float_2d touch
// nothing but their arguments and may run in several threads at once on
// different arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rylpack/longint/longint.h"
#include "rylpack/sx/sx.h"
#include "vilopack/option/vilo_option.h"

// The storage of an image array: large arrays are aligned to the system's
// large pages, and released by this deleter.
struct ImageArrayDelete {
  std::size_t bytes = 0;  // 0: an array of new float[]
  void operator()(float *p) const noexcept;
};
using ImageArray = std::unique_ptr<float[], ImageArrayDelete>;

// An input's next image, read ahead beside the loop into an array of its
// own (see vilo_image_block.cpp). The deleter waits for the read and gives
// the array back to the arrays kept for the next images.
struct ImageAhead;
struct ImageAheadDrop {
  void operator()(ImageAhead *p) const noexcept;
};

struct ImgHeadBlk {
  int blkno;              // block number of the image stream
  int I;                  // non-zero once the block holds a valid image
  rlong ImNum;            // image number in the file
  int Stream;             // data file stream, -1 for none
  rlong StreamOpenMode;   // open-mode bits copied from the image block
  rlong LoopCount;        // loop cycles since the arrays were allocated
  rlong ActualLoopCount;  // of those, cycles that called the per-image function
  // Changes whenever the block's pixels are read anew or changed in place
  // (reoriented), and never takes a value twice in a process; 0 without an
  // image. A per-image function may keep what it derived from an input
  // while the input's generation stays the same.
  std::uint64_t Generation;
  std::size_t ImgByteLen;  // bytes of the pixel array, Dim[1] * Dim[2] * 4
  rlong Dim[4];           // [0] number of dimensions (2 with an array), [1], [2] sizes
  float *Data;            // pixels, Dim[1] x Dim[2], coordinate 1 fastest
  float *VarDat;          // variances in the same layout, or null; < 0: none
  int DoNotScale;         // takes no part in common-range computations
  // Key of the passed header copy, I while it exists. The block owns the
  // copy only under its own key "i<blkno>"; an output refers to its
  // template's.
  IO_line Header;
  rlong rori;             // orientation requested by the block's option
  IO_float MinClip, MaxClip;
  IO_float Const, Factor;
  IO_prog Val, ErrVal;    // compiled value and variance expressions
  IO_long Bin[3];         // binning factors in [1], [2]
  IO_long Gnaw[3];        // gnaw radii in [1], [2]
  IO_float Shift[3];      // output shift in output pixels (block 0)
  IO_float Dummy, DDummy;
  IO_float Offset[3];
  IO_float Center[3];     // point of normal incidence, pixels
  IO_float BinSiz[3];     // unbinned detector pixels per pixel
  IO_float PixSiz[3];     // metres
  IO_float SampleDistance;  // metres
  IO_float WaveLength;      // metres
  IO_float DetRot[4];     // rotations 1..3 in [1..3], radians
  IO_line Title, Time;
  IO_long Orientation;    // raster orientation 1..16
  IO_long Projection;     // IO_ProVilo, IO_ProWaxs (IO_NoPro unknown)
  IO_long AxisType[3];    // IO_AxisTypeDistance, ...Angle, ...Numerator
  IO_float BeamCenter[3];   // where the primary beam hits, pixels
  IO_float BeamDistance;    // metres
  IO_float DetTilt[4];    // tilts 1..3 in [1..3], radians

  // The members below are the image module's own bookkeeping: no other
  // module reads or writes them.
  // Storage behind Data and VarDat, released by free_image_memory. Data and
  // VarDat are the views everybody else uses.
  ImageArray data_store;
  ImageArray vardat_store;
  std::size_t store_pixels;  // floats in each of the two stores
  // The block's next image being read ahead, while the loop computes and
  // writes this one: taken by the read of that image, dropped by any other
  // read of the block and by vilo_free_all_images. Neither init_header_block
  // nor free_image_memory touches it: the block's image is released before
  // the next is read.
  std::unique_ptr<ImageAhead, ImageAheadDrop> ahead;
  // Serial numbers of the programs in Val and ErrVal: programs live in a
  // registry by name, and another header block array compiling the same
  // name replaces (frees) ours; only a program still ours is freed.
  std::uint64_t val_serial;
  std::uint64_t errval_serial;
};

// An array of header blocks, owned by whoever holds it.
using ImgHeadBlkArray = std::unique_ptr<ImgHeadBlk[]>;

// A program's per-image function, its InitFunction and TermFunction:
// num holds the current image number of every block.
using ViloImageFunction = void (*)(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus);

// The name of the file that stands for no file: blocks naming it are dummy
// images, never opened, read or written.
constexpr const char *DUMMYFILENAME = "/dev/null";

// Version line with the data version of the framework and the data format
// version of the file library: "ViloImage V2.60 ... (SDV = 2.40, GDV = 2.42)".
// The text stays valid until the next call.
const char *ViloImageVersion();

// Help text on the variables that value and variance expressions see.
const char *ViloImageShow();

// ------------------------------------------------------- blocks and arrays

// n blocks, each initialised with its own number; null without memory.
ImgHeadBlkArray vilo_new_all_images(int n);

// Frees the contents of the pcb->ImgBlkLen blocks of ihb (as FreeImage);
// the array itself goes with its owner. A null ihb is accepted.
void vilo_free_all_images(CmdBlk *pcb, ImgHeadBlk ihb[]);

// Allocates Data (and VarDat when var is set) for Dim[1] x Dim[2] pixels,
// fills them with initdval / initvval when their flags are set, sets
// Dim = {2, Dim[1], Dim[2]}, ImgByteLen and restarts both loop counts. A size
// of 0 allocates nothing and succeeds. Arrays the block held before are
// released. OutOfRange for a negative dimension (nothing allocated);
// NotEnoughMemoryAvailable when allocation fails, also for sizes that do not
// fit in memory.
void alloc_image_memory(CmdBlk *pcb, const rlong Dim[], ImgHeadBlk *pihb, float initdval,
                        int initdflag, int var, float initvval, int initvflag, int *pstatus);

// Releases block blkno's own header copy, arrays and Val and ErrVal
// programs, and marks the block empty. Safe on an empty block and twice.
void FreeImage(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[]);

// Sets DoNotScale of block blk.
void DoNotScaleWith(ImgHeadBlk ihb[], int blk);

// Prints the block on stdout: administrative fields, then every value whose
// flag is set, one per line, tagged "ihb[ n].name". Diagnostics only.
void PrintImageHeaderBlock(const ImgHeadBlk *pihb);

// ----------------------------------------------------------------- headers

// Fills block blkno with the header of image num[blkno] of its stream (keys
// absent from the header keep their defaults and flag 0), then applies the
// user's options (balance_header_block). With DontRead nothing but the
// header is read and the conditioning is simulated on the geometry. Returns
// 1 when the image was found, 0 when it is missing (status set).
int read_vilo_image(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                    int DontRead, int *pstatus);

// Applies the values the user gave in image block blkno (flag -1), fills
// the dummy defaults and completes the scattering geometry.
void balance_header_block(CmdBlk *pcb, int blkno, rlong num[], ImgBlk ib[], ImgHeadBlk ihb[],
                          int *pstatus);
void BalanceHeaderBlock(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                        int *pstatus);
// Evaluates every number, orientation and value expression the user gave
// in the image blocks and in the command block (its own and the program's
// declared options) that holds no header key in brackets, so that a word
// that is no number stops the run before a file is opened or created;
// bracketed values wait for the images they refer to. The first failure
// returns the evaluator's status (BadParenthesis, UnknownUnit, ...;
// NoFloatNumber or NoIntegerNumber for a word with text the evaluator left
// over) with a message naming the option and the word.
void vilo_check_option_values(CmdBlk *pcb, ImgBlk ib[], int *pstatus);

// ------------------------------------------------------------ conditioning
//
// Arrays are float arrays of dim_1 x dim_2 values, coordinate 1 fastest;
// vardat may be null. Every step is one pass in place; only gnawing
// allocates (one byte per pixel). The arithmetic is float in a fixed order,
// so results are the same to the bit on every machine. A pixel is a dummy
// when DUMMY(v, dummy, ddummy) holds; an image whose dummy is not defined
// (DUMMYDEFINED) has none. A variance below 0 means the pixel has none;
// the steps write VarDummy for it.

// Clip, gnaw, bin, value expression, variance expression, factor and
// constant, in this order, on the block's arrays with its Dummy and DDummy.
// A step runs when one of its options is set (the variance expression only
// with a variance array); with TestBit >= 2 it first prints its line
// (" --- clip_data_2d", ... " --- transform_float_2d variance array").
// Binning of bin_c = max(1, Bin_c) (1 when unset) shrinks Dim and carries
// the geometry: Offset and Center divided by bin_c, BinSiz (flag 1) and
// PixSiz multiplied. With Simulate no pixel is touched and nothing is
// printed; only the binning's Dim and geometry change. Variances are scaled
// by Factor * Factor (rounded to float). Failed for a null block; gnawing
// without memory ends the conditioning with NotEnoughMemoryAvailable, the
// clipped values kept. ImgByteLen keeps the allocated size.
void condition_2d(ImgHeadBlk *pihb, IO_float MinClip, IO_float MaxClip, IO_long Gnaw_1,
                  IO_long Gnaw_2, IO_long Bin_1, IO_long Bin_2, IO_prog Val, IO_prog ErrVal,
                  IO_float Factor, IO_float Const, IO_long Ave, int Simulate, int TestBit,
                  int *pstatus);

// Values below minclip (minclipI set), then values above maxclip (maxclipI
// set) become the dummy when one is defined (dummies stay untouched), else
// the bound; their variances become VarDummy. Nothing without data.
void clip_data_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                  float minclip, int minclipI, float maxclip, int maxclipI);

// Widens every dummy region by an ellipse of radii gnaw_1, gnaw_2 pixels
// (negative radii count as 0): every pixel (j1, j2) with |j1 - i1| <= g1,
// |j2 - i2| <= g2 and (j1-i1)^2 (g2^2+1) + (j2-i2)^2 (g1^2+1) <=
// (g1^2+1)(g2^2+1) around a dummy (i1, i2) becomes the dummy with variance
// VarDummy. All pixels are marked before any changes, so new dummies do not
// spread in the same call; the test is exact for any 32-bit radius.
// Nothing with both radii below 1 or without a defined dummy.
// NotEnoughMemoryAvailable, the image unchanged, when the marks cannot be
// had.
void gnaw_data_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                  rlong gnaw_1, rlong gnaw_2, int *pstatus);

// Bins bin_1 x bin_2 blocks (bins below 1 count as 1) into one pixel,
// writing consecutively from the start of the output, which may be the
// input; rows and columns left over are dropped and *dim_1, *dim_2 shrink.
// A block's non-dummy values are summed row by row (coordinate 1 fastest)
// in float, their variances too (a negative one counting 0); with ave the
// value is sum / count and the variance sum / count^2 (count^2 rounded once
// to float), else the sums. A block without values becomes the dummy with
// VarDummy. With both bins 1 on the same arrays nothing happens. Variances
// are binned only when both variance arrays are given.
void rebin_data_2d(float *dataIn, float *dataOut, float *vardatIn, float *vardatOut, rlong *dim_1,
                   rlong *dim_2, float dummy, float ddummy, rlong bin_1, rlong bin_2, rlong ave);
void rebin_float_2d(float *dataIn, float *dataOut, rlong *dim_1, rlong *dim_2, float dummy,
                    float ddummy, rlong bin_1, rlong bin_2, rlong ave);

// Runs the value program (one variable) on every non-dummy pixel v and
// stores v' = run(v) as float. The variance follows: with a program that
// reads its variable and a variance s^2 > 0 it becomes float((v' - v'')^2),
// v'' = run(v + sqrt(s^2)) in double; other variances stay, or become 0
// when the image has no defined dummy; a program that does not read its
// variable makes every variance 0. A dummy keeps its value and gets
// VarDummy. A failing run is not reported: a failed value run leaves value
// and variance, a failed v'' run the variance. Bit for bit what a
// pixel-by-pixel num_runprog loop gives, but run with num_runprog_array over
// chunks. Nothing without data or program; the status is always Success.
void prog_data_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                  NumProg *prog, int *pstatus);
// Runs the variance program (value, max(0, variance)) on every non-dummy
// pixel, its result becoming the variance; dummies get VarDummy, failing
// runs leave the variance. Needs data, variances and program; Success.
void prog_vardat_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy,
                    float ddummy, NumProg *prog, int *pstatus);

// v = constant + factor * v (in float) for every non-dummy value; nothing
// when |factor - 1| <= 1e-9 and |constant| <= 1e-30.
void transform_float_2d(float *data, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                        float factor, float constant);

// Moves one image stored in relative_orientation r (negative: the inverse
// of -r) from dataIn into dataOut in normal orientation (dataOut may be
// dataIn); orientations that exchange the axes make it dim_2 x dim_1. The
// orientations 9 to 16 only reverse a third axis and move the pixels as 1
// to 8. Failed when the raster module refuses (any other orientation).
void orientation_float_2d(float *dataIn, float *dataOut, rlong dim_1, rlong dim_2,
                          rlong relative_orientation, int *pstatus);
// Adapts the block's geometry to the same change: with q the inverse of r,
// reversed axes mirror Center about 2 Offset + Dim, exchanged axes swap Dim,
// Offset, Center, BinSiz and PixSiz (values and flags); the new orientation
// (q composed with the block's) is stored with flag 1 and returned. An
// orientation outside 1..16 (relative or the block's) changes nothing and
// returns 0.
rlong orientation_header_2d(ImgHeadBlk *pihb, rlong relative_orientation);

// ------------------------------------------------------------------- files
//
// Every routine announces " <routine> (blkno = n)" with TestBit set and
// registers itself for error reports.

// Opens the file of block blkno: keys replaced (looked up in input block 1),
// parameters removed, FileNumber put into the number pattern, path added,
// the command block's output settings passed on; "/dev/null" makes the block
// a dummy image. OpenMode decides: IO_DontOpen/IO_Dummy open nothing,
// IO_Old needs an existing file ("read" with IO_FileProtect, else "old"),
// IO_New creates ("new"), anything else "any" ("read" with IO_FileProtect).
void OpenImageFile(CmdBlk *pcb, ImgBlk ib[], int blkno, const char *fname, rlong FileNumber,
                   rlong OpenMode, int *pstatus);
// 1 when block blkno has a stream open on fname with FileNumber in its
// pattern.
int AlreadyOpen(CmdBlk *pcb, ImgBlk ib[], int blkno, const char *fname, rlong FileNumber,
                int *pstatus);
// 1 when the block has a stream no other block uses.
int StreamCanBeClosed(CmdBlk *pcb, ImgBlk ib[], int blkno, int *pstatus);
// Closes the block's file unless another block shares its stream; the block
// then has no stream. A failing close returns its status and keeps the
// stream.
void CloseImageFile(CmdBlk *pcb, ImgBlk ib[], int blkno, int *pstatus);
// Closes the files of all blocks, stopping at the first error.
void vilo_close_all_images(CmdBlk *pcb, ImgBlk ib[], int *pstatus);

// ----------------------------------------------------------------- reading

// read_vilo_image with and without the data; 1 found, 0 missing.
int ReadImage(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[], int *pstatus);
int ReadImageHeader(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                    int *pstatus);
// Smallest and largest image number in the block's file and memory; 1 and
// 0 (an empty range) for blocks that read no file.
int SearchMinMaxImage(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong *pMinImage, rlong *pMaxImage,
                      int *pstatus);
// Dimensions of the block's current image: the "dim" options where given,
// else the file's.
int ReadImageDimension(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], rlong *pDim_1, rlong *pDim_2,
                       int *pstatus);
// One more key of the image of header block blkno; 1 found, 0 absent.
int ReadHeaderLine(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, char *Value,
                   int *pstatus);
int ReadHeaderFloat(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, float *Value,
                    int *pstatus);
int ReadHeaderLong(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, rlong *Value,
                   int *pstatus);

// ------------------------------------------------------------------ output

// Output images. Every routine registers itself for error reports (NewImage
// and NewImageHeader with the block's full file name as message) and
// announces " <routine> (blkno = n)" with TestBit set. A block whose stream
// mode has IO_FileProtect is never written: creating it fails with
// FileProtected, and so do WriteImage and the single-key writers, before
// any byte reaches the file and whatever the stream would allow.

// Whether the image loop writes variances in the cycle of input 1's image
// num1: as CreateVariance says when it is given, else when a block has a
// variance expression or input 1's image has a variance block beside it.
int OutputGetsVariances(const CmdBlk *pcb, const ImgBlk ib[], rlong num1);
// Refuses an output type (pcb's OutputDataType and OutputDataValueOffset)
// that would change the dummies of image num of file fname: a type that
// cannot be written at all (UnsupportedDataType), a defined dummy that the
// type does not keep, or, with variances set, the variance dummy VarDummy
// that it does not keep (OutOfRange). The report's message names the file,
// the image, -odum, -type and what would work. Success otherwise.
void CheckOutputType(const CmdBlk *pcb, const char *fname, rlong num, float dummy, float ddummy,
                     int variances, int *pstatus);

// Creates header block blkno for image num[blkno] (new_image_header) and,
// unless its mode has IO_DontReadData, allocates its arrays: pixels the
// block's dummy, variances VarDummy when CreateVariance is set and the
// memory is positive. Sets the interpolation mode first, as reading does.
void NewImage(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
              const ImgHeadBlk *templ, ViloImageFunction InitFunction, int *pstatus);
// The same without arrays.
void NewImageHeader(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                    const ImgHeadBlk *templ, ViloImageFunction InitFunction, int *pstatus);
// The header of an output image: initial values, the template's geometry
// (templ may be null), the block's options, then InitFunction (may be
// null). InvalidOrientation outside 1..16; FileProtected for IO_FileProtect.
// A block with IO_DontReadWrite or IO_Dummy becomes valid without a file; a
// block without stream stays invalid (no error, WriteImage then fails with
// HeaderNotInitialized). Otherwise ImageProtected when the image exists and
// the mode has IO_ImageProtect, and the statuses of CheckOutputType for the
// block's dummy (and VarDummy when CreateVariance is set and the memory is
// positive), both checked before anything is written; then the block is
// valid and a passed header of the template (its Header) goes
// into the new image at once, so that later keys override it.
void new_image_header(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                      const ImgHeadBlk *templ, ViloImageFunction InitFunction, int *pstatus);
// Copies the geometry (offsets, centre, bin and pixel sizes, axis types,
// beam, distances, wavelength, rotations, tilts, orientation, projection)
// with flags as 0 or 1.
void GeoHeaderCopy(ImgHeadBlk ihb[], int blkin, int blkout);
// Writes header block blkno as image ImNum of its stream in the image
// block's memory: the block's own conditioning (condition_2d), for an
// output type without fractions and a tolerance of 0.5 or more every dummy
// pixel set to the dummy itself (rounding would take some off it), the
// dummy mark (pixels only where a dummy is defined, variances always, with
// -1 and 0.1), for such a type one "WARNING:" line on standard error
// counting the values clipped to its range, those not a number and the
// real values stored as the dummy (none when there are none), the header
// keys, the pixels with the OutputCompression, and, with
// variances and a positive memory, "Dummy" = -1 and the variances in the
// negative memory. The compression is set back to none after every array.
// Each array is written and flushed at once, so the image is in the file
// when WriteImage returns; no copy of an array is made for float output.
// HeaderNotInitialized for an invalid block; nothing is written for
// IO_DontReadWrite or IO_Dummy. A failing array write returns the data-file
// status with the report naming WriteImage, the file and the library's
// error value; images written before stay intact.
void WriteImage(CmdBlk *pcb, ImgBlk ib[], int blkno, ImgHeadBlk ihb[], int *pstatus);
// Writes the header held under header_key, or one key, into the image of
// header block blkno (its stream and number, the image block's memory).
// HeaderNotInitialized for an invalid block; nothing for IO_DontReadWrite
// or IO_Dummy; a failure of the library keeps its status, the key as
// message.
void WriteHeader(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *header_key, int *pstatus);
void WriteHeaderLine(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword,
                     const char *Value, int *pstatus);
void WriteHeaderFloat(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, float Value,
                      int *pstatus);
void WriteHeaderLong(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, rlong Value,
                     int *pstatus);
void WriteHeaderUnit(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, float Value,
                     const char *unit, int *pstatus);

// -------------------------------------------------------------------- loop

// Runs the program over its files and images: for every file cycle the
// files are opened, for every image cycle the inputs read and conditioned
// and brought into the common orientation, the output image created when
// first needed, Function called, and the output written when its number is
// about to change (TermFunction first). allneeded: a cycle with a missing
// input does not call Function, and input 1 runs over the images present
// only. Files are closed on every way out, the first status kept.
void ImageLoop(CmdBlk *pcb, ImgBlk ib[], ViloImageFunction Function,
               ViloImageFunction InitFunction, ViloImageFunction TermFunction, int allneeded,
               int *pstatus);
#define IMAGELOOP(pcb, ib, Function, InitFunction, TermFunction, allneeded, pstatus) \
  ImageLoop(pcb, ib, Function, InitFunction, TermFunction, allneeded, pstatus)
// What the last ImageLoop did, counted image cycle by image cycle: output
// images written (their "Writing" line printed and the write succeeded),
// cycles skipped because an input image was missing, and images that
// failed (a run ends at its first failure, so 0 or 1). A run stopped by a
// signal (ViloStopStatus, asked between images) ends with that status
// after closing its files, and its error message says what the output
// kept. last_output is the file of the last image written ("" for none);
// valid until the next ImageLoop. cycle_output and cycle_input are the
// output and input-1 image numbers of the last cycle begun: the image a
// failing run was at, and for a run stopped by a signal the first one it
// did not process (0 before the first cycle).
struct ImageLoopCount {
  rlong written, missing, failed;
  rlong last_image;
  const char *last_output;
  rlong cycle_output, cycle_input;
};
ImageLoopCount ImageLoopCounts();
// 1 while Function has not been called for the block's image.
int ImageIsNew(int blkno, const ImgHeadBlk ihb[]);
// 1 when the block holds its first (last) image of the loop.
int ImageIsFirst(CmdBlk *pcb, int blkno, const ImgHeadBlk ihb[]);
int ImageIsLast(CmdBlk *pcb, int blkno, const ImgHeadBlk ihb[]);
// Whether the last ImageLoop made one output file per image of a single
// input file (the output name has a number pattern, no input name has
// one), and whether it gathered many input files into one output file (the
// other way round).
int Single2Multi();
int Multi2Single();

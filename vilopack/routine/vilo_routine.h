// ViloRoutine: reference geometry of the images and the block dialogue.
//
// Images of one computation differ in size, binning, offset and centre. To
// combine them pixel by pixel every image gets, per coordinate, an offset
// Off and a pixel size Ps in the reference system of the run, so that world
// coordinate W = (index + Off) * Ps is common to all of them (reference.h
// has the systems and the conversions). The routines here compute those
// pairs for every block, adapt the output's geometry to a changed pixel
// size, and find the world range a computation covers and, for every image,
// the pixel-index interval and step that correspond to one output pixel.
//
// Arrays Off_1, Ps_1 (coordinate 1) and Off_2, Ps_2 (coordinate 2) hold one
// float per block, indexed by block number; ihb is the header block array
// (block 0 the output). Argument orders differ between the routines and are
// kept as their callers know them: GetReference*, UpdateImageParameters*
// and GetImageRange take Off_1, Off_2, Ps_1, Ps_2; the rectangles and
// GetLinearRange take Off_1, Ps_1, Off_2, Ps_2.
//
// A coordinate other than 1 or 2, or an undefined mode, handed to these
// routines is a programming error: a message beginning "ERROR: " on standard
// error and the end of the process with exit code -1.
//
// Diagnostics go to standard output when the command block's TestBit is set.
#pragma once

#include "rylpack/longint/longint.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

// "ViloRoutine : V1.54 Tessmor 2016-04-01"; also the module name that the
// block dialogue announces to the error record.
const char *ViloRoutineVersion();

// ------------------------------------------------------ reference systems

// Off and Ps of block blockno along coordinate (1 or 2) in system RSys,
// from the block's Offset, Center, BinSiz, PixSiz, SampleDistance and
// WaveLength, each of which the system needs must be flagged. A missing one
// gives Failed with "GetReferenceC : Missing parameters for the chosen
// reference system (<system>)" on standard error, an unknown system Failed
// with "GetReferenceC : Unknown reference system <n>"; Off and Ps are then
// unchanged.
void GetReferenceC(rlong RSys, ImgHeadBlk ihb[], int coordinate, int blockno, float *Off,
                   float *Ps, int *pstatus);
// Both coordinates of block blockno (coordinate 2 only when 1 succeeded).
void GetReference(rlong RSys, int blockno, ImgHeadBlk ihb[], float *Off_1, float *Off_2,
                  float *Ps_1, float *Ps_2, int *pstatus);

// Off[i], Ps[i] along coordinate for the blocks MinImage ... MaxImage,
// stopping at the first failure. With MinImage 0 the output block's Shift
// for the coordinate, when set, displaces the output: Off[0] -= Shift,
// counted in output pixels.
void GetReferenceParametersC(rlong RSys, CmdBlk *pcb, ImgHeadBlk ihb[], int coordinate,
                             int MinImage, int MaxImage, float Off[], float Ps[], int *pstatus);
// Both coordinates in the command block's reference system (RSys option).
void GetReferenceParameters(CmdBlk *pcb, ImgHeadBlk ihb[], int MinImage, int MaxImage,
                            float Off_1[], float Off_2[], float Ps_1[], float Ps_2[], int *pstatus);

// Adapts the output block OutImage to the ratio Bin = Ps[OutImage] /
// Ps[MinImage] of InCoordinate's pixel sizes (how many input pixels one
// output pixel spans), along OutCoordinate: in the Region system the pixel
// size, in the Real system and any other the bin size is multiplied by Bin;
// in Region and Real the centre (in pixels) is divided by it. Values the
// user gave (flag -1) are never changed. Nothing changes unless OutImage and
// MinImage are blocks (>= 0), MaxImage >= MinImage and OutImage differs
// from MinImage. DivByZero for a pixel size of MinImage below 1e-30 or, when
// a centre is to be divided, a Bin below 1e-30; the block is then unchanged.
void UpdateImageParametersC(rlong RSys, CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate,
                            int InCoordinate, int OutImage, int MinImage, int MaxImage,
                            float Off_1[], float Off_2[], float Ps_1[], float Ps_2[], int *pstatus);
// Output block 0 along coordinates 1 and then 2, in the command block's
// reference system.
void UpdateImageParameters(CmdBlk *pcb, ImgHeadBlk ihb[], int MinImage, int MaxImage,
                           float Off_1[], float Off_2[], float Ps_1[], float Ps_2[], int *pstatus);

// ------------------------------------------------------------------ ranges

// The extent in world coordinates [W1, W3] that the images cover along one
// coordinate: their union (large) or their intersection (small, which can
// be empty: W1 > W3). Image i spans (-0.5 + Off[i]) * Ps[i] to
// (Dim - 0.5 + Off[i]) * Ps[i]. The start is the output OutImage along
// OutCoordinate or, with OutImage < 0, block MinImage along InCoordinate;
// the blocks MinImage ... MaxImage (from 0) along InCoordinate follow,
// except OutImage and blocks marked DoNotScale.
void GetLargeRectangle(CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                       int OutImage, int MinImage, int MaxImage, const float Off_1[],
                       const float Ps_1[], const float Off_2[], const float Ps_2[], float *W1,
                       float *W3);
void GetSmallRectangle(CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                       int OutImage, int MinImage, int MaxImage, const float Off_1[],
                       const float Ps_1[], const float Off_2[], const float Ps_2[], float *W1,
                       float *W3);

// The common range along one coordinate and, for every image, its
// pixel-index interval. mode 1 takes the small rectangle narrowed to the
// given bounds (W1In when W1InI is set, W3In when W3InI is set, in either
// order), mode 2 the large one widened to them.
//
// With an output (OutImage >= 0) the range snaps to the output's pixels
// along OutCoordinate: Imin ... Imax are the output pixels whose cells lie
// at least partly inside (an edge on a pixel border leaves out the pixel
// beyond it), clamped to the output; Wmin and Wmax are their centres, DW the
// world width of one output pixel; f1[o], f3[o] the outer edges of the run
// and Df[o] the step per output pixel. The range is empty when Imin > Imax;
// a range that is not a number (a pixel size of 0) is empty with Imin 0,
// Imax -1. Without an output Imin = 0, Imax = -1 and Wmin = Wmax = DW = 0.
//
// For every block i from MinImage (at least 0) to MaxImage, except OutImage
// and blocks marked DoNotScale: f1[i], f3[i] are the range's ends as pixel
// indices of image i along InCoordinate and, with an output, Df[i] the
// input-index step per output pixel. Output pixel k covers the index
// interval of image i from f1[i] + (k - Imin) * Df[i] over one step Df[i];
// a caller walks it by adding Df[i] to the start.
void GetLinearRange(CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                    int OutImage, int MinImage, int MaxImage, int W1InI, float W1In, int W3InI,
                    float W3In, const float Off_1[], const float Ps_1[], const float Off_2[],
                    const float Ps_2[], float f1[], float f3[], float Df[], int *Imin, int *Imax,
                    float *Wmin, float *Wmax, float *DW, int mode);

// GetLinearRange along coordinate 1 and along coordinate 2, each with
// output block 0 and no given bounds.
void GetImageRange(CmdBlk *pcb, ImgHeadBlk ihb[], int MinImage, int MaxImage, const float Off_1[],
                   const float Off_2[], const float Ps_1[], const float Ps_2[], float f1_1[],
                   float f3_1[], float Df_1[], float f1_2[], float f3_2[], float Df_2[],
                   int *Imin_1, int *Imax_1, int *Imin_2, int *Imax_2, float *Wmin_1,
                   float *Wmax_1, float *DW_1, float *Wmin_2, float *Wmax_2, float *DW_2,
                   int mode);

// ------------------------------------------------------- block dialogue

// The standard dialogue of image blocks block_1st..block_lst (the output
// block 0 takes part when block_1st <= 0): input file names (opened to find
// their image numbers: an unset First or Last takes the first or last image
// present, as a value, not as a given option), the output name (default:
// input 1's name with Extension, or "output.ryl"), the image range of input
// 1, the first images of the other inputs, then the output header (from
// input 1's header and InitFunction) and the questions for the output dummy
// and dimensions, shown with the header's values. The input files are
// closed again. Statuses: those of the questions and of opening the inputs
// (FileNotFound for a missing input).
void ArgvBlocks(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], ViloImageFunction InitFunction,
                const char *Extension, int block_1st, int block_lst, int *pstatus);
// ArgvBlocks without initialisation function and extension.
void ArgvFilenames(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], int block_1st, int block_lst,
                   int *pstatus);

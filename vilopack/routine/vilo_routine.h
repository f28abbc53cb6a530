// ViloRoutine: reference geometry of the images, the block dialogue, and
// whole-image routines (binning, clipping, scaling, gnawing, affine
// resampling, azimuthal factor).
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
//
// Process-wide state: none of its own. Its routines announce themselves to
// the process-wide error record, and the block dialogue opens and reads
// files through the image module: not thread-safe; call them from the
// thread that runs the image loop.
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
// (FileNotFound for a missing input); with an output type or value offset
// given, the output header of the first image is made again with the
// answers and CheckOutputType's refusal comes here, before any output file
// is opened.
void ArgvBlocks(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], ViloImageFunction InitFunction,
                const char *Extension, int block_1st, int block_lst, int *pstatus);
// ArgvBlocks without initialisation function and extension.
void ArgvFilenames(CmdBlk *pcb, ImgBlk ib[], ImgHeadBlk ihb[], int block_1st, int block_lst,
                   int *pstatus);

// ------------------------------------------------------ array routines
//
// Whole-image operations on float arrays with the dummy convention; the
// module reports errors as "ViloRoutine".

// The conditioning steps under their library names, the same code:
// rebin_float_2d, clip_data_2d without a variance array,
// transform_float_2d, and gnaw_data_2d, which here needs its data array (a
// null one gives Failed and touches nothing).
void RebinFloat2d(float *dataIn, float *dataOut, rlong *dim_1, rlong *dim_2, float dummy,
                  float ddummy, rlong bin_1, rlong bin_2, rlong ave);
void ClipFloat2d(float *data, rlong dim_1, rlong dim_2, float dummy, float ddummy, float minclip,
                 int minclipI, float maxclip, int maxclipI);
void TransformFloat2d(float *data, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                      float factor, float constant);
void GnawFloat2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                 rlong gnaw_1, rlong gnaw_2, int *pstatus);

// An affine map t[3][2] sends (x_1, x_2) to
//   (t[0][c] x_1 + t[1][c] x_2 + t[2][c]),  c = 0, 1.
// copy_amat copies t into p and returns 0. invert_amat writes the inverse
// of t into p (p may be t) and returns 0, or -1 with p untouched when t is
// singular (|det| < 1e-6, or not a number).
int copy_amat(const double t[3][2], double p[3][2]);
int invert_amat(const double t[3][2], double p[3][2]);

// Resamples data (dim_1 x dim_2, dummy convention dummy, ddummy) into out
// (odim_1 x odim_2, odummy, oddummy). t maps output pixel indices to input
// pixel indices (pixel k centred on index k). With isw below 1, t is the
// other way round and is inverted IN PLACE first: the caller's t holds the
// inverse afterwards; a singular map gives FloatingPointError. initialize
// fills out with odummy and varout with -1 first; otherwise results are
// added into what is there (an output dummy is replaced). Without varout
// every output pixel takes the input interpolated at its position; with
// varout the input integrated over the output pixel (half a pixel to either
// side of its position): value sum / weight, variance varsum / weight^2
// (set where the output variance is within 0.1 of -1, else added; only
// when varsum >= 0). Input dummies never reach the output. Failed for a
// missing array or an impossible size, else Success.
void AffineFloat2d(const float *data, const float *vardat, rlong dim_1, rlong dim_2, float dummy,
                   float ddummy, float *out, float *varout, rlong odim_1, rlong odim_2,
                   float odummy, float oddummy, double t[3][2], int isw, int initialize,
                   int *pstatus);

// AffineFloat2d between two header blocks, t mapping input reference
// coordinates to output reference coordinates (the command block's RSys),
// then the output's geometry adapted: BinSiz divided by the map's scale
// s_c (except in Region), PixSiz too in Array, Image, Region and Center
// when both input pixel sizes are set, the input centre mapped to the
// output in Array, Image, Region and Real when both input centres are set
// (a set Shift of output block 0 subtracted). Fewer than two blocks:
// Failed with " ERROR in Affine: Not enough image blocks (n / 2) found" on
// standard error; a singular map FloatingPointError; with TestBit the
// index maps are printed ("tp[k][c] = ...", "pp[k][c] = ...").
void Affine(CmdBlk *pcb, ImgHeadBlk ihb[], int InputBlock, int OutputBlock, const double t[3][2],
            int initialize, int *pstatus);

// Multiplies every non-dummy pixel by the azimuthal factor of its position
// in reference system rsys (Center, Normal, Tangens or Vilo; any other
// fails with the list of these on standard error): |sin(a - sangle)| pi/2
// with csym, a the pixel's angle around the centre (0 at the centre), times
// R^2 with s2; without either nothing changes. Variances (EData, may be
// null) are multiplied by the factor squared; negative ones (no variance)
// stay.
void arc_lfactor(float *Data, float *EData, int Dim_1, int Dim_2, float Offset_1, float PSize_1,
                 float Center_1, float Offset_2, float PSize_2, float Center_2,
                 float SampleDistance, float WaveLength, float Dummy, float DDummy, float sangle,
                 int rsys, int csym, int s2, int testbit, int *pstatus);

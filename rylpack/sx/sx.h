// sx: the scattering geometry of an image and its change of raster
// orientation.
//
// A parameter set (SXParams) holds everything that places a detector image
// in the experiment: raster orientation, array size, offset, binning and
// pixel size, the point of normal incidence (PONI) and the sample distance,
// or equally the direct-beam centre and the beam distance, the detector
// rotations or tilts, and the wavelength. Every value carries a flag I that
// says whether it is known; an unflagged value is a default that takes part
// in computations but is never reported as known.
//
// sx_tf_params re-expresses a set for another raster orientation without
// changing the physical geometry, completing on the way what follows from
// the known values (beam centre and distance from the PONI and distance, and
// back; tilts from rotations, and back). sx_tf_img does the same and
// reorders a data array and its variances into the new orientation.
//
// Positions (cen, bcen, off) are image coordinates: array coordinate plus
// offset, so that along axis k the array spans [offk, offk + dimk].
//
// Process-wide state: the debug word and level (sx_debug_set), nothing
// else. Every routine may be called from several threads at once, as long
// as no thread changes the debug word meanwhile, except sx_rd_params: it
// evaluates its texts with the expression module, which is not thread-safe.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdio>

#include "rylpack/longint/longint.h"

// A value and its flag (non-zero: the value is known).
struct SXI {
  int V;
  int I;
};
struct SXL {
  rlong V;
  int I;
};
struct SXD {
  double V;
  int I;
};

// One geometry. The order of the fields is the order of every listing and
// of the texts read by sx_rd_params.
struct SXParams {
  SXI pro;    // projection type: 1 IO_ProVilo, 2 IO_ProWaxs
  SXL ori;    // raster orientation 1..16
  SXI axis1;  // axis types: 1 distance, 2 angle, 3 numerator
  SXI axis2;
  SXL dim1;   // array dimensions (pixels)
  SXL dim2;
  SXD off1;   // offsets of the array coordinates
  SXD off2;
  SXD bis1;   // binning sizes
  SXD bis2;
  SXD ras1;   // length of the full raster in unbinned pixels
  SXD ras2;
  SXD pix1;   // pixel sizes [m]
  SXD pix2;
  SXD cen1;   // point of normal incidence (image coordinates)
  SXD cen2;
  SXD dis;    // distance sample-PONI [m]
  SXD rot1;   // detector rotations [rad] (see rot3d)
  SXD rot2;
  SXD rot3;
  SXD wvl;    // wavelength [m]
  SXD bcen1;  // direct-beam centre (image coordinates)
  SXD bcen2;
  SXD bdis;   // distance sample-beam centre [m]
  SXD tilt1;  // detector tilts [rad] (see tilt3d)
  SXD tilt2;
  SXD tilt3;
};

// Smallest usable |R[2][2]|: below it the beam runs (almost) parallel to the
// detector and no beam centre exists.
constexpr double SxEps = 1e-8;
// Smallest usable pixel size.
constexpr double SxPixEps = 1e-16;
constexpr int SXBUFLEN = 1024;
constexpr int SX_DBL_Digs = DBL_DIG + 3;
// Significant digits per value written by sx_pr_params_line.
constexpr int SX_G_Digs = SX_DBL_Digs - 3;

// Bits of the debug word.
constexpr int SX_VERBOSE = 0x1;
constexpr int SX_LEVEL = 0x6;          // level = bits 1-2
constexpr int SX_SHOWDATA = 0x8;       // list input and output sets
constexpr int SX_SHOWTEMP = 0x10;      // list intermediate matrices and updates
constexpr int SX_DEBUG = 0x20;         // trace entry and exit of every routine
constexpr int SX_RASTER_DEBUG = 0x40;  // passed on to the raster module

// Error values. A failure of the raster module while reordering arrays is
// reported as SX_RASTER_ERROR plus the raster module's own error value.
enum SXError : int {
  SX_SUCCESS = 0,
  SX_NULL_POINTER = 1,
  SX_INVALID_PROJECTION = 2,
  SX_INVALID_ORIENTATION = 3,
  SX_INVALID_AXISTYPE = 4,
  SX_MEMORY_ALLOCATION_ERROR = 5,
  SX_ORDER_CALCULATION_ERROR = 6,
  SX_MATRIX_CALCULATION_ERROR = 7,
  SX_ANGLE_CALCULATION_ERROR = 8,
  SX_BEAMCENTER_CALCULATION_ERROR = 9,
  SX_BEAMDISTANCE_CALCULATION_ERROR = 10,
  SX_CENTER_CALCULATION_ERROR = 11,
  SX_DISTANCE_CALCULATION_ERROR = 12,
  SX_COPY_ERROR = 13,
  SX_ARRAY_TOOSMALL = 14,
  SX_RASTER_ERROR = 15,
};

// "sx : V1.12 Tessmor 2014-07-06".
const char *sx_version();

// Writes the defaults (pro 1, ori 1, axis types 1, dim1 0, dim2 1, binning
// and pixel sizes 1, dis, bdis and wvl 1, all else 0) and clears every flag.
// Returns params (null stays null).
SXParams *sx_init_params(SXParams *params);

// Initialises params; for a null params allocates and initialises a new set
// that the caller releases with sx_free (null when allocation fails).
SXParams *sx_new(SXParams *params);

// The same as sx_new for a given set: params initialised, or null.
SXParams *sx_init(SXParams *params);

// Releases a set allocated by sx_new(nullptr), sx_rd_params(nullptr, ...) or
// sx_tf_params(nullptr, ...); null is accepted. Returns null, so that
// `p = sx_free(p);` leaves nothing dangling. A set the caller owns otherwise
// (on the stack, inside a record) must not be passed.
SXParams *sx_free(SXParams *params);

// Copies the whole set. Returns params_out, null when either pointer is null.
SXParams *sx_cp_params(SXParams *params_out, const SXParams *params_in);

// Lists the set on out, one line per field: "  X pro       = ... : text",
// X marking a known value; angles also in degrees. Nothing for a null out or
// params.
void sx_pr_params(std::FILE *out, const SXParams *params);

// Writes the set as one line of 27 words in field order (integers in
// decimal, doubles with SX_G_Digs digits, "-" for an unknown value), after
// the line "#pro ori ... tilt3" naming them when head > 0. sx_rd_params
// reads the words back.
void sx_pr_params_line(std::FILE *out, const SXParams *params, int head);

// Reads a set from the null-terminated list argv, one text per field in the
// order of sx_pr_params_line; fields after the list's end keep their
// defaults, texts after the 27th are ignored. "-", "." and "..." leave a
// field unknown; any other text sets its flag:
//   pro   "vilo", "v", or a text beginning with "no": 1; "waxs", "sp", or a
//         text beginning with "ewa": 2 (case ignored); else an integer
//         expression;
//   ori   a raster orientation of three axes (raster_str2number);
//   axis1, axis2  "distance" 1, "angle" 2, "numerator" 3 (case ignored);
//         else an integer expression;
//   dim1, dim2  integer expressions; every other field a floating
//         expression.
// params_out, when given, is initialised first; when null a new set is
// allocated (release with sx_free). Returns the set, or null: for a null
// argv (error value 0), when allocation fails (SX_MEMORY_ALLOCATION_ERROR),
// or when a text does not evaluate (the expression's or the raster parser's
// error value; a set allocated here is released).
SXParams *sx_rd_params(SXParams *params_out, const char *const *argv, int *perrval);

// Transforms params_in into raster orientation `ori` (0: the input's own,
// negative: the inverse of -ori) and completes the derived values. `rot`
// non-zero lets a known beam distance or beam centre count as knowledge of
// the detector orientation, so that values derived from it are known too.
// params_out may be params_in; when null a new set is allocated (release
// with sx_free). Returns the set with *perrval 0; on failure null with an
// SXError in *perrval and params_out untouched. A null params_in returns
// null with *perrval 0.
SXParams *sx_tf_params(SXParams *params_out, const SXParams *params_in, rlong ori, int rot,
                       int *perrval);

// sx_tf_params, then reorders data_in into data_out and variance_in into
// variance_out (each pair only when both of its pointers are given; the
// two of a pair may be the same array) from the input's orientation into
// the output's. Arrays hold items of item_size bytes; item_number is the
// capacity of each output array, which must hold out.dim1 * out.dim2 items.
// When neither pair is complete, only the parameters are transformed.
// Returns 0, or -1 with an SXError in *perrval (SX_NULL_POINTER for a null
// params_out, SX_COPY_ERROR for a null params_in); on failure params_out is
// untouched and so are the arrays, except when the variances cannot be
// reordered for lack of memory after the data were.
int sx_tf_img(SXParams *params_out, void *data_out, void *variance_out, rlong item_number,
              const SXParams *params_in, const void *data_in, const void *variance_in,
              std::size_t item_size, rlong ori, int rot, int *perrval);

// The text of an error value ("error value" for an unknown one), at most
// buflen-1 characters, terminated. Null for a null buffer or buflen 0.
char *sx_errval2str(char *buffer, std::size_t buflen, int errval);

// Stores the debug word, passes SX_RASTER_DEBUG on to the raster module and,
// with SX_DEBUG set, lists the bits on stdout.
void sx_debug_set(int debug);
// The debug word and its level (bits 1-2).
int sx_debug();
int sx_level();
// The meaning of the debug bits.
const char *sx_usage2str();

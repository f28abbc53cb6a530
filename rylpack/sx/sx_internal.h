// What the pieces of the sx module share: the table of the 27 fields, which
// drives the listings and the reader so that their order cannot drift apart.
#pragma once

#include "rylpack/sx/sx.h"

namespace sx_detail {

// How a field is listed and read.
enum class Kind {
  Projection,   // SXI: words "vilo"/"waxs" or an integer expression
  Orientation,  // SXL: a raster orientation text
  AxisType,     // SXI: words "distance"/"angle"/"numerator" or an integer expression
  Long,         // SXL: an integer expression
  Double,       // SXD: a floating expression
  Angle,        // SXD in radians, listed in degrees as well
};

struct Field {
  const char *name;  // word of the heading line of sx_pr_params_line
  const char *text;  // meaning, as sx_pr_params lists it
  Kind kind;
  SXI SXParams::*i;  // the member, by kind
  SXL SXParams::*l;
  SXD SXParams::*d;
};

constexpr int FieldCount = 27;
extern const Field fields[FieldCount];

// The flag of field f of p.
int flag_of(const SXParams &p, const Field &f);

}  // namespace sx_detail

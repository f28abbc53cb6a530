// Parameter sets: defaults, ownership, copies, listings and the reader of
// listed lines.
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "rylpack/numio/numio.h"
#include "rylpack/raster/raster.h"
#include "rylpack/reference/reference.h"
#include "rylpack/sx/sx.h"
#include "rylpack/sx/sx_internal.h"

namespace sx_detail {

namespace {
// Each maker fills exactly one of the three member pointers and leaves the other two null; flag_of
// and the listings rely on this to find the field's member.
constexpr Field I(const char *name, const char *text, Kind kind, SXI SXParams::*m) {
  return {name, text, kind, m, nullptr, nullptr};
}
constexpr Field L(const char *name, const char *text, Kind kind, SXL SXParams::*m) {
  return {name, text, kind, nullptr, m, nullptr};
}
constexpr Field D(const char *name, const char *text, Kind kind, SXD SXParams::*m) {
  return {name, text, kind, nullptr, nullptr, m};
}
}  // namespace

// The table must follow the field order of SXParams. sx_rd_params pairs argv[k] with fields[k] by
// position, so reordering entries changes the line format, and lines written earlier would be
// misread.
const Field fields[FieldCount] = {
    I("pro", "projection type (%d,%d)", Kind::Projection, &SXParams::pro),
    L("ori", "orientation number (1-16)", Kind::Orientation, &SXParams::ori),
    I("axis1", "type of axis 1 (%d,%d,%d)", Kind::AxisType, &SXParams::axis1),
    I("axis2", "type of axis 2 (%d,%d,%d)", Kind::AxisType, &SXParams::axis2),
    L("dim1", "dimension 1 of 2d array", Kind::Long, &SXParams::dim1),
    L("dim2", "dimension 2 of 2d array", Kind::Long, &SXParams::dim2),
    D("off1", "offset 1 of array coordinates", Kind::Double, &SXParams::off1),
    D("off2", "offset 2 of array coordinates", Kind::Double, &SXParams::off2),
    D("bis1", "binning size 1", Kind::Double, &SXParams::bis1),
    D("bis2", "binning size 2", Kind::Double, &SXParams::bis2),
    D("ras1", "raster region of axis 1", Kind::Double, &SXParams::ras1),
    D("ras2", "raster region of axis 2", Kind::Double, &SXParams::ras2),
    D("pix1", "pixel size 1 [m]", Kind::Double, &SXParams::pix1),
    D("pix2", "pixel size 2 [m]", Kind::Double, &SXParams::pix2),
    D("cen1", "PONI 1 (point of normal incidence)", Kind::Double, &SXParams::cen1),
    D("cen2", "PONI 2 (point of normal incidence)", Kind::Double, &SXParams::cen2),
    D("dis", "distance sample-PONI [m]", Kind::Double, &SXParams::dis),
    D("rot1", "detector rotation 1 [rad]", Kind::Angle, &SXParams::rot1),
    D("rot2", "detector rotation 2 [rad]", Kind::Angle, &SXParams::rot2),
    D("rot3", "detector rotation 3 [rad]", Kind::Angle, &SXParams::rot3),
    D("wvl", "wavelength [m]", Kind::Double, &SXParams::wvl),
    D("bcen1", "beam center 1", Kind::Double, &SXParams::bcen1),
    D("bcen2", "beam center 2", Kind::Double, &SXParams::bcen2),
    D("bdis", "distance sample-bcen [m]", Kind::Double, &SXParams::bdis),
    D("tilt1", "detector tilt 1 [rad]", Kind::Angle, &SXParams::tilt1),
    D("tilt2", "detector tilt 2 [rad]", Kind::Angle, &SXParams::tilt2),
    D("tilt3", "detector tilt 3 [rad]", Kind::Angle, &SXParams::tilt3),
};

// Tries the int member, then the long member, and falls back to the double member; this is correct
// only because exactly one pointer is non-null.
int flag_of(const SXParams &p, const Field &f) {
  if (f.i) return (p.*f.i).I;
  if (f.l) return (p.*f.l).I;
  return (p.*f.d).I;
}

}  // namespace sx_detail

using sx_detail::Field;
using sx_detail::fields;
using sx_detail::Kind;

SXParams *sx_init_params(SXParams *params) {
  if (!params) return params;
  *params = SXParams{};  // every value 0, every flag clear
  params->pro.V = IO_ProVilo;
  params->ori.V = 1;
  params->axis1.V = IO_AxisTypeDistance;
  params->axis2.V = IO_AxisTypeDistance;
  params->dim2.V = 1;
  params->bis1.V = params->bis2.V = 1.0;
  params->pix1.V = params->pix2.V = 1.0;
  params->dis.V = params->bdis.V = 1.0;
  params->wvl.V = 1.0;
  return params;
}

SXParams *sx_new(SXParams *params) {
  if (params) return sx_init_params(params);
  try {
    // make_unique value-initialises the set; if allocation throws std::bad_alloc, the catch below
    // returns null and nothing leaks.
    auto fresh = std::make_unique<SXParams>();
    sx_init_params(fresh.get());
    return fresh.release();  // the caller owns it until sx_free
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

SXParams *sx_init(SXParams *params) { return params ? sx_init_params(params) : nullptr; }

SXParams *sx_free(SXParams *params) {
  // Deletes the set when the function returns, so it must come from new, as sx_new and the
  // routines that call it provide; a null pointer deletes nothing.
  std::unique_ptr<SXParams> gone(params);
  return nullptr;
}

SXParams *sx_cp_params(SXParams *params_out, const SXParams *params_in) {
  if (!params_out || !params_in) return nullptr;
  // Copying a set onto itself is skipped, since the result would be the same.
  if (params_out != params_in) *params_out = *params_in;
  return params_out;
}

void sx_pr_params(std::FILE *out, const SXParams *params) {
  if (!out || !params) return;
  constexpr double deg = 180.0 / 3.141592653589793;
  for (const Field &f : fields) {
    std::fprintf(out, "  %s %-10s= ", sx_detail::flag_of(*params, f) ? "X" : " ", f.name);
    switch (f.kind) {
      case Kind::Projection:
        std::fprintf(out, "%10d : ", (params->*f.i).V);
        // For these kinds f.text is a format string whose %d placeholders print the valid codes,
        // for example "(1,2)" for the projections.
        std::fprintf(out, f.text, IO_ProVilo, IO_ProWaxs);
        break;
      case Kind::AxisType:
        std::fprintf(out, "%10d : ", (params->*f.i).V);
        std::fprintf(out, f.text, IO_AxisTypeDistance, IO_AxisTypeAngle, IO_AxisTypeNumerator);
        break;
      case Kind::Orientation:
      case Kind::Long:
        // Cast to long so that the value matches %ld whatever width rlong has.
        std::fprintf(out, "%10ld : %s", static_cast<long>((params->*f.l).V), f.text);
        break;
      case Kind::Double:
        std::fprintf(out, "%10lg : %s", (params->*f.d).V, f.text);
        break;
      case Kind::Angle:
        std::fprintf(out, "%10lg : %s (%10lg deg)", (params->*f.d).V, f.text,
                     (params->*f.d).V * deg);
        break;
    }
    std::fputc('\n', out);
  }
}

void sx_pr_params_line(std::FILE *out, const SXParams *params, int head) {
  if (!out || !params) return;
  if (head > 0) {
    std::fputc('#', out);
    for (int k = 0; k < sx_detail::FieldCount; ++k)
      std::fprintf(out, k ? " %s" : "%s", fields[k].name);
    std::fputc('\n', out);
  }
  for (const Field &f : fields) {
    // An unknown value is written as "-", which sx_rd_params skips, so reading the line back
    // leaves that field at its default with a clear flag.
    if (!sx_detail::flag_of(*params, f))
      std::fputs("- ", out);
    else if (f.i)
      std::fprintf(out, "%d ", (params->*f.i).V);
    else if (f.l)
      std::fprintf(out, "%ld ", static_cast<long>((params->*f.l).V));
    else
      std::fprintf(out, "%.*g ", SX_G_Digs, (params->*f.d).V);
  }
  std::fputc('\n', out);
}

namespace {

std::string lowered(const char *text) {
  std::string s(text);
  // Converted through unsigned char, because passing a negative char to tolower is undefined
  // behaviour.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with(const std::string &s, const char *prefix) {
  // compare stops at the end of s, so a text shorter than the prefix never matches.
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// An expression must take the whole text: "12abc" is a typing error, not 12.
bool only_blanks(const char *tail) {
  while (*tail && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
  return *tail == '\0';
}

rlong read_long(const char *text, int *perrval) {
  const char *tail = text;
  const rlong v = num_str2long(text, &tail, perrval);
  // The tail check runs only when the number itself was read, so an earlier error value from the
  // expression module is kept.
  if (!*perrval && !only_blanks(tail)) *perrval = NumScanError;
  return v;
}

double read_double(const char *text, int *perrval) {
  const char *tail = text;
  const double v = num_str2double(text, &tail, perrval);
  if (!*perrval && !only_blanks(tail)) *perrval = NumScanError;
  return v;
}

// Reads one field from text; returns the error value (0 on success).
int read_field(SXParams *p, const Field &f, const char *text) {
  int err = 0;
  // The lowered copy is used only to match keywords; expressions get the original text, so
  // case-sensitive units and names still work.
  const std::string low = lowered(text);
  switch (f.kind) {
    case Kind::Projection:
      // The "no" prefix means "Normal" or "none" give the first projection type, just as the "ewa"
      // prefix makes "Ewald" the second.
      if (low == "vilo" || low == "v" || starts_with(low, "no"))
        (p->*f.i).V = IO_ProVilo;
      else if (low == "waxs" || low == "sp" || starts_with(low, "ewa"))
        (p->*f.i).V = IO_ProWaxs;
      else
        (p->*f.i).V = read_long(text, &err);
      (p->*f.i).I = 1;
      break;
    case Kind::AxisType:
      if (low == "distance")
        (p->*f.i).V = IO_AxisTypeDistance;
      else if (low == "angle")
        (p->*f.i).V = IO_AxisTypeAngle;
      else if (low == "numerator")
        (p->*f.i).V = IO_AxisTypeNumerator;
      else
        (p->*f.i).V = read_long(text, &err);
      (p->*f.i).I = 1;
      break;
    case Kind::Orientation:
      // Three axes, so that the orientations 9..16 (axis 3 reversed) are read.
      (p->*f.l).V = raster_str2number(3, text, nullptr, &err);
      (p->*f.l).I = 1;
      break;
    case Kind::Long:
      (p->*f.l).V = read_long(text, &err);
      (p->*f.l).I = 1;
      break;
    case Kind::Double:
    case Kind::Angle:
      (p->*f.d).V = read_double(text, &err);
      (p->*f.d).I = 1;
      break;
  }
  return err;
}

bool is_unset_word(const char *text) {
  // The comparisons are exact, so " -" or "--" is not an unset word and goes to the field's
  // parser.
  return !std::strcmp(text, "-") || !std::strcmp(text, ".") || !std::strcmp(text, "...");
}

}  // namespace

SXParams *sx_rd_params(SXParams *params_out, const char *const *argv, int *perrval) {
  // Lets a caller pass a null perrval; the error value then goes to this local variable and is
  // dropped.
  int dummy = 0;
  if (!perrval) perrval = &dummy;
  *perrval = SX_SUCCESS;
  // Returns before any set is touched, so a given params_out keeps its contents.
  if (!argv) return nullptr;

  std::unique_ptr<SXParams> allocated;
  SXParams *p = params_out;
  if (!p) {
    // allocated owns the new set, so every early return below frees it.
    allocated.reset(sx_new(nullptr));
    if (!allocated) {
      *perrval = SX_MEMORY_ALLOCATION_ERROR;
      return nullptr;
    }
    p = allocated.get();
  } else {
    // A caller's set is first reset to the defaults, so fields that are not read lose their
    // earlier values and flags.
    sx_init_params(p);
  }

  // Stops at the list's null terminator or after the 27th text, whichever comes first.
  for (int k = 0; k < sx_detail::FieldCount && argv[k]; ++k) {
    if (is_unset_word(argv[k])) continue;
    const int err = read_field(p, fields[k], argv[k]);
    if (err) {
      *perrval = err;
      // A caller's set is left holding the fields read before the failing one, with defaults
      // everywhere else.
      return nullptr;  // a set allocated here goes with `allocated`
    }
  }
  // release hands the allocated set to the caller, who frees it with sx_free.
  return allocated ? allocated.release() : p;  // an allocated set is now the caller's
}

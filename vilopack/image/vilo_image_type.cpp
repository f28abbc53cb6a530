// Whether the output data type (-type, with the value offset -dvo) can
// store the dummies of an output image, so that a dummy pixel written reads
// back as a dummy.
//
// The test converts the dummy the way the data-file library converts every
// pixel on writing (offset taken off, rounded half up, clipped to the type)
// and back the way a reader converts it (offset added), with the library's
// own conversion: whatever the library does to the pixels, the test sees.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"
#include "vilopack/option/vilo_option.h"

namespace {

// The data type an output is written with: float unless -type says else.
int written_type(int datatype) { return datatype ? datatype : FloatIEEE32; }

// The value a reader gets back for `value` written as `datatype` with
// offset `offset`. False when the type cannot be converted at all.
bool round_trip(int datatype, rlong offset, float value, float *back) {
  const int mtype = ryl_datatype2machinetype(written_type(datatype));
  if (!mtype) return false;
  unsigned char stored[16];
  // The writer stores value - offset; the negation wraps like the writer's.
  const rlong minus = static_cast<rlong>(0u - static_cast<rulong>(offset));
  return ryl_machine2machine(stored, mtype, &value, minus, MFloat, 1) == 0 &&
         ryl_machine2machine(back, MFloat, stored, offset, mtype, 1) == 0;
}

// The types an output can be written as, in the order of their numbers.
constexpr int kWritable[] = {Unsigned8,  Signed8,  Unsigned16,  Signed16,
                             Unsigned32, Signed32, FloatIEEE32, FloatIEEE64};

// Whole numbers in full (the ends of a 32-bit range need ten digits),
// others as short as they read.
std::string number(double v) {
  char text[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(text, sizeof text, "%.0f", v);
  else std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// "0 to 65535", shifted by the offset: the whole numbers the type holds.
std::string range_of(int datatype, rlong offset) {
  double lo = 0, hi = 0;
  ryl_machine_limits(ryl_datatype2machinetype(datatype), &lo, &hi);
  return number(lo + offset) + " to " + number(hi + offset);
}

// "SignedShort, SignedInteger or FloatValue": the writable types that keep
// value with the same offset.
std::string types_keeping(rlong offset, float value) {
  std::vector<std::string> names;
  for (int t : kWritable)
    if (OutputTypeKeepsValue(t, offset, value)) names.emplace_back(ryl_datatype2string(t));
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return list;
}

// The sentence on -dvo: the offset that makes the type hold value as its
// lowest (or, for a value above the range, its highest) stored number.
// Empty when value is not a whole number or no offset reaches it.
std::string offset_hint(int datatype, rlong offset, float value) {
  double lo = 0, hi = 0;
  ryl_machine_limits(ryl_datatype2machinetype(datatype), &lo, &hi);
  const double o = static_cast<double>(value) - (value > hi + offset ? hi : lo);
  if (!(o >= -2147483648.0 && o <= 2147483647.0)) return "";
  const auto shifted = static_cast<rlong>(o);
  if (!OutputTypeKeepsValue(datatype, shifted, value)) return "";
  return ", or -dvo " + number(o) + " (stores " + range_of(datatype, shifted) + ")";
}

// "out.ryl, image 3: ", the start of every refusal.
std::string where(const char *fname, rlong num) {
  return std::string(fname ? fname : "output") + ", image " +
         std::to_string(static_cast<long>(num)) + ": ";
}

std::string unwritable(int datatype) {
  std::string list;
  for (int t : kWritable) list += std::string(list.empty() ? "" : ", ") + ryl_datatype2string(t);
  return std::string("the output type -type ") + ryl_datatype2string(datatype) +
         " cannot be written.\nChoose one of " + list + " with -type.";
}

// Why dummy `value` (of the pixels, or else of the variances) cannot be
// stored, what a reader would get instead (`back`), and what would work.
std::string unkept(int datatype, rlong offset, float value, float tolerance, float back,
                   bool pixels) {
  const std::string v = number(value);
  const bool integer = datatype != 0 && datatype != FloatIEEE32 && datatype != FloatIEEE64;
  std::string what = pixels ? "the output dummy " + v + " (-odum)"
                            : "the variances are written (+var, or input 1 has them), and their "
                              "dummy " +
                                  v;
  what += std::string(" cannot be stored as -type ") + ryl_datatype2string(written_type(datatype));
  if (integer) what += ", which holds the whole numbers " + range_of(datatype, offset);
  what += std::string(": ") + (pixels ? "dummy pixels" : "pixels without a variance") +
          " would read back as " + number(back) +
          (DUMMY(back, value, tolerance) ? "" : ", a valid value") + ".\n";
  if (pixels && integer) {
    double lo = 0, hi = 0;
    ryl_machine_limits(ryl_datatype2machinetype(datatype), &lo, &hi);
    what += "Give -odum a whole number from " + range_of(datatype, offset) + " (e.g. -odum " +
            number(hi + offset) + ")";
  } else {
    what += pixels ? "Give another -odum" : "Write no variances (-var)";
  }
  const std::string types = types_keeping(offset, value);
  if (!types.empty()) what += ", or a -type that stores " + v + ": " + types;
  if (integer) what += offset_hint(datatype, offset, value);
  return what + ".";
}

void refuse(int status, const std::string &message, int *pstatus) {
  SetViloError(vilo_image_detail::kModule, "CheckOutputType", message.c_str());
  *pstatus = status;
}

}  // namespace

int OutputGetsVariances(const CmdBlk *pcb, const ImgBlk ib[], rlong num1) {
  if (pcb->CreateVariance.I) return pcb->CreateVariance.V ? 1 : 0;
  for (int b = 0; b < pcb->ImgBlkLen; ++b)
    if (ib[b].ErrVal.I) return 1;
  if (pcb->ImgBlkLen < 2) return 0;
  const ImgBlk &in = ib[1];
  if (in.Stream < 0 || in.Memory.V <= 0) return 0;
  int err = 0, status = 0;
  return ryl_test_header(in.Stream, num1, -in.Memory.V, &err, &status) == 1 && status == 0;
}

int OutputTypeKeepsValue(int datatype, rlong offset, float value) {
  float back = 0;
  return round_trip(datatype, offset, value, &back) && back == value ? 1 : 0;
}

void CheckOutputType(const CmdBlk *pcb, const char *fname, rlong num, float dummy, float ddummy,
                     int variances, int *pstatus) {
  *pstatus = Success;
  const int datatype = pcb->OutputDataType.V;
  const rlong offset = pcb->OutputDataValueOffset.V;
  if (!ryl_datatype2machinetype(written_type(datatype))) {
    refuse(UnsupportedDataType, where(fname, num) + unwritable(datatype), pstatus);
    return;
  }
  // Without a defined dummy an image has no dummy pixels to lose; variances
  // always have theirs when they are written.
  struct Dummy {
    float value, tolerance;
    bool needed, pixels;
  };
  const Dummy dummies[] = {{dummy, ddummy, DUMMYDEFINED(dummy, ddummy), true},
                           {VarDummy, 0.1f, variances != 0, false}};
  for (const Dummy &d : dummies) {
    float back = 0;
    if (!d.needed || !round_trip(datatype, offset, d.value, &back) || back == d.value) continue;
    refuse(OutOfRange,
           where(fname, num) + unkept(datatype, offset, d.value, d.tolerance, back, d.pixels),
           pstatus);
    return;
  }
}

// The attributes of a header block, one row each: the image option it
// belongs to, the ImgHeadBlk member that holds it, its default, what an
// output made from a template does with it and its header keys. The
// defaults (init_header_block), the listing (PrintImageHeaderBlock), the
// copies from a template (template_header_block, geo_header_copy), the
// reading of an image's header keys and the writing of an output's read
// these rows. Internal to the image module.
#pragma once

#include <cfloat>
#include <cstddef>
#include <span>
#include <variant>

#include "rylpack/reference/reference.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

namespace vilo_image_detail {

// Where an attribute lives in a header block: a single field, or an array
// indexed by coordinate (element 0 the number of coordinates) or by rotation
// (elements 1..3).
using HeadField = std::variant<IO_float ImgHeadBlk::*, IO_long ImgHeadBlk::*, IO_line ImgHeadBlk::*,
                               IO_prog ImgHeadBlk::*, IO_float (ImgHeadBlk::*)[3],
                               IO_float (ImgHeadBlk::*)[4], IO_long (ImgHeadBlk::*)[3]>;

// What an output made from a template input gets of the attribute.
enum HeadRole {
  kConditioning,  // its own default: the template's conditioning was done on the template
  kImage,         // the template's value (dummy, title, time)
  kGeometry,      // the template's value; also copied by geo_header_copy
};

// How an attribute is kept under its header keys.
enum HeadKeyKind {
  kNoKey,           // none: the conditioning stays with the block
  kKeyFloat,        // a number
  kKeyDegrees,      // an angle, kept in radians, written with the unit "deg"
  kKeyLine,         // a text
  kKeyOrientation,  // written as a long, read as a number or an axis order ("-2,1")
  kKeyProjection,   // written and read as its word (Vilo, Waxs)
  kKeyAxisType,     // written and read as its word (Distance, Angle, Numerator)
};

// The header keys of an attribute: key[0] names a single field, key[i]
// element i of an array (elements without a key are not kept in headers).
struct HeadKeys {
  HeadKeyKind kind;
  const char *key[4];
};

struct HeadAttr {
  int opt_no;        // the image option of the attribute, which names it; 0: none
  const char *name;  // the name of an attribute without an image option
  HeadField field;
  double init[4];  // default of each element; texts start empty, programs absent
  HeadRole role;
  HeadKeys keys;
};

inline constexpr double kHeadDistance = IO_AxisTypeDistance;

// In the order of the header block listing, which differs from the image
// block's: Title and Time come after the rotations, Shift is listed here.
// Header keys are read and written in orders of their own (the first bad
// key is the one reported): see kHeaderReadOrder and write_image_header.
// clang-format off
inline constexpr HeadAttr kHeadAttributes[] = {
    {NMinClip,        nullptr, &ImgHeadBlk::MinClip,        {-FLT_MAX},  kConditioning, {kNoKey, {}}},
    {NMaxClip,        nullptr, &ImgHeadBlk::MaxClip,        {FLT_MAX},   kConditioning, {kNoKey, {}}},
    {NConst,          nullptr, &ImgHeadBlk::Const,          {0},         kConditioning, {kNoKey, {}}},
    {NFactor,         nullptr, &ImgHeadBlk::Factor,         {1},         kConditioning, {kNoKey, {}}},
    {NVal,            nullptr, &ImgHeadBlk::Val,            {},          kConditioning, {kNoKey, {}}},
    {NErrVal,         nullptr, &ImgHeadBlk::ErrVal,         {},          kConditioning, {kNoKey, {}}},
    {NBin,            nullptr, &ImgHeadBlk::Bin,            {2, 1, 1},   kConditioning, {kNoKey, {}}},
    {NGnaw,           nullptr, &ImgHeadBlk::Gnaw,           {2, 0, 0},   kConditioning, {kNoKey, {}}},
    // The output shift of the command block ("shft"), kept with the output.
    {0,               "Shift", &ImgHeadBlk::Shift,          {2, 0, 0},   kConditioning, {kNoKey, {}}},
    {NDummy,          nullptr, &ImgHeadBlk::Dummy,          {0},         kImage,        {kKeyFloat, {"Dummy"}}},
    {NDDummy,         nullptr, &ImgHeadBlk::DDummy,         {0},         kImage,        {kKeyFloat, {"DDummy"}}},
    {NOffset,         nullptr, &ImgHeadBlk::Offset,         {0, 0, 0},   kGeometry,     {kKeyFloat, {nullptr, "Offset_1", "Offset_2"}}},
    {NCenter,         nullptr, &ImgHeadBlk::Center,         {0, 0, 0},   kGeometry,     {kKeyFloat, {nullptr, "Center_1", "Center_2"}}},
    {NBinSiz,         nullptr, &ImgHeadBlk::BinSiz,         {1, 1, 1},   kGeometry,     {kKeyFloat, {nullptr, "BSize_1", "BSize_2"}}},
    {NPixSiz,         nullptr, &ImgHeadBlk::PixSiz,         {1, 1, 1},   kGeometry,     {kKeyFloat, {nullptr, "PSize_1", "PSize_2"}}},
    {NSampleDistance, nullptr, &ImgHeadBlk::SampleDistance, {1},         kGeometry,     {kKeyFloat, {"SampleDistance"}}},
    {NWaveLength,     nullptr, &ImgHeadBlk::WaveLength,     {1},         kGeometry,     {kKeyFloat, {"WaveLength"}}},
    {NDetRot,         nullptr, &ImgHeadBlk::DetRot,         {0, 0, 0, 0}, kGeometry,    {kKeyDegrees, {nullptr, "DetectorRotation_1", "DetectorRotation_2", "DetectorRotation_3"}}},
    {NTitle,          nullptr, &ImgHeadBlk::Title,          {},          kImage,        {kKeyLine, {"Title"}}},
    {NTime,           nullptr, &ImgHeadBlk::Time,           {},          kImage,        {kKeyLine, {"Time"}}},
    {NOrientation,    nullptr, &ImgHeadBlk::Orientation,    {1},         kGeometry,     {kKeyOrientation, {"RasterOrientation"}}},
    {NProjection,     nullptr, &ImgHeadBlk::Projection,     {IO_ProVilo}, kGeometry,    {kKeyProjection, {"ProjectionType"}}},
    {NAxisType,       nullptr, &ImgHeadBlk::AxisType,       {kHeadDistance, kHeadDistance, kHeadDistance}, kGeometry, {kKeyAxisType, {nullptr, "AxisType_1", "AxisType_2"}}},
    {NBeamCenter,     nullptr, &ImgHeadBlk::BeamCenter,     {0, 0, 0},   kGeometry,     {kKeyFloat, {nullptr, "BeamCenter_1", "BeamCenter_2"}}},
    {NBeamDistance,   nullptr, &ImgHeadBlk::BeamDistance,   {1},         kGeometry,     {kKeyFloat, {"BeamDistance"}}},
    {NDetTilt,        nullptr, &ImgHeadBlk::DetTilt,        {0, 0, 0, 0}, kGeometry,    {kKeyDegrees, {nullptr, "DetectorTilt_1", "DetectorTilt_2", "DetectorTilt_3"}}},
};
// clang-format on

// Checked while compiling: an attribute is named either by its image option
// or by its own name, and no image option has two rows.
consteval bool head_rows_consistent() {
  for (const HeadAttr &a : kHeadAttributes) {
    if ((a.opt_no == 0) == (a.name == nullptr) || a.opt_no < 0 || a.opt_no >= NImgLast)
      return false;
    int rows = 0;
    for (const HeadAttr &other : kHeadAttributes) rows += a.opt_no && other.opt_no == a.opt_no;
    if (a.opt_no && rows != 1) return false;
  }
  return true;
}
static_assert(head_rows_consistent(), "a header block attribute is named twice or not at all");

// The row of image option opt_no (which has one: checked by the callers'
// orders while compiling).
constexpr const HeadAttr &head_row(int opt_no) {
  for (const HeadAttr &a : kHeadAttributes)
    if (a.opt_no == opt_no) return a;
  return kHeadAttributes[0];
}

// Checked while compiling: the keys of a row fit its field. A kind of
// number or text names the elements that hold one: a single field its
// key[0], an array (element 0 the count) keys from element 1 on, each
// present up to the last. Kinds match the element type.
consteval bool head_keys_fit() {
  for (const HeadAttr &a : kHeadAttributes) {
    const std::size_t type = a.field.index();  // order of HeadField's alternatives
    const bool single = type <= 3;
    const std::size_t length = type == 5 ? 4 : single ? 1 : 3;
    const HeadKeyKind k = a.keys.kind;
    const bool is_float = type == 0 || type == 4 || type == 5;
    const bool is_long = type == 1 || type == 6;
    if (k == kNoKey) {
      for (const char *key : a.keys.key)
        if (key) return false;
      continue;
    }
    if ((k == kKeyFloat || k == kKeyDegrees) != is_float) return false;
    if (k == kKeyLine && type != 2) return false;
    if ((k == kKeyOrientation || k == kKeyProjection || k == kKeyAxisType) != is_long) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      const bool has = a.keys.key[i] != nullptr;
      if (single ? has != (i == 0) : has && (i == 0 || i >= length)) return false;
      if (!single && i >= 2 && has && !a.keys.key[i - 1]) return false;  // a gap
    }
    if (!single && !a.keys.key[1]) return false;
  }
  return true;
}
static_assert(head_keys_fit(), "a header key does not fit the field of its row");

// Checked while compiling: the given orders together name every row with
// header keys exactly once, and no row without.
template <std::size_t... N>
consteval bool head_keys_each_once(const int (&...orders)[N]) {
  for (const HeadAttr &a : kHeadAttributes) {
    int seen = 0;
    const auto count = [&](const auto &order) {
      for (int opt_no : order) seen += opt_no == a.opt_no;
    };
    (count(orders), ...);
    if (seen != (a.keys.kind == kNoKey || a.opt_no == 0 ? 0 : 1)) return false;
  }
  const auto known = [](const auto &order) {
    for (int opt_no : order) {
      bool found = false;
      for (const HeadAttr &a : kHeadAttributes) found = found || a.opt_no == opt_no;
      if (!found) return false;
    }
    return true;
  };
  return (known(orders) && ...);
}

// The name of attribute a in the listing.
inline const char *head_attribute_name(const HeadAttr &a) {
  return a.opt_no ? ImageOptionMember(a.opt_no) : a.name;
}

// Calls f with the elements of attribute a in header block b (ImgHeadBlk or
// const ImgHeadBlk).
template <typename Blk, typename F>
void with_head_attribute(Blk &b, const HeadAttr &a, F &&f) {
  std::visit([&](auto member) { f(field_elements(b.*member)); }, a.field);
}

// Calls f(in, out) with the elements of attribute a in two header blocks.
template <typename F>
void with_head_attribute(const ImgHeadBlk &in, ImgHeadBlk &out, const HeadAttr &a, F &&f) {
  std::visit([&](auto member) { f(field_elements(in.*member), field_elements(out.*member)); },
             a.field);
}

// Calls f(key, element) for each element of attribute a in header block b
// that has a header key, in element order, while f returns true. False
// when f did.
template <typename Blk, typename F>
bool for_each_head_key(Blk &b, const HeadAttr &a, F &&f) {
  return std::visit(
      [&](auto member) {
        auto elements = field_elements(b.*member);
        for (std::size_t i = 0; i < elements.size(); ++i)
          if (a.keys.key[i] && !f(a.keys.key[i], elements[i])) return false;
        return true;
      },
      a.field);
}

// An element from its default, flag 0.
inline void set_head_default(IO_float &f, double init) { f = {static_cast<float>(init), 0}; }
inline void set_head_default(IO_long &l, double init) { l = {static_cast<rlong>(init), 0}; }
inline void set_head_default(IO_line &s, double) {
  s.V[0] = '\0';
  s.I = 0;
}
inline void set_head_default(IO_prog &g, double) { g = {nullptr, 0}; }

}  // namespace vilo_image_detail

// The attributes of a header block, one row each: the image option it
// belongs to, the ImgHeadBlk member that holds it, its default and what an
// output made from a template does with it. The defaults
// (init_header_block), the listing (PrintImageHeaderBlock) and the copies
// from a template (template_header_block, geo_header_copy) read these rows.
// Internal to the image module.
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

struct HeadAttr {
  int opt_no;        // the image option of the attribute, which names it; 0: none
  const char *name;  // the name of an attribute without an image option
  HeadField field;
  double init[4];  // default of each element; texts start empty, programs absent
  HeadRole role;
};

inline constexpr double kHeadDistance = IO_AxisTypeDistance;

// In the order of the header block listing, which differs from the image
// block's: Title and Time come after the rotations, Shift is listed here.
// clang-format off
inline constexpr HeadAttr kHeadAttributes[] = {
    {NMinClip,        nullptr, &ImgHeadBlk::MinClip,        {-FLT_MAX},  kConditioning},
    {NMaxClip,        nullptr, &ImgHeadBlk::MaxClip,        {FLT_MAX},   kConditioning},
    {NConst,          nullptr, &ImgHeadBlk::Const,          {0},         kConditioning},
    {NFactor,         nullptr, &ImgHeadBlk::Factor,         {1},         kConditioning},
    {NVal,            nullptr, &ImgHeadBlk::Val,            {},          kConditioning},
    {NErrVal,         nullptr, &ImgHeadBlk::ErrVal,         {},          kConditioning},
    {NBin,            nullptr, &ImgHeadBlk::Bin,            {2, 1, 1},   kConditioning},
    {NGnaw,           nullptr, &ImgHeadBlk::Gnaw,           {2, 0, 0},   kConditioning},
    // The output shift of the command block ("shft"), kept with the output.
    {0,               "Shift", &ImgHeadBlk::Shift,          {2, 0, 0},   kConditioning},
    {NDummy,          nullptr, &ImgHeadBlk::Dummy,          {0},         kImage},
    {NDDummy,         nullptr, &ImgHeadBlk::DDummy,         {0},         kImage},
    {NOffset,         nullptr, &ImgHeadBlk::Offset,         {0, 0, 0},   kGeometry},
    {NCenter,         nullptr, &ImgHeadBlk::Center,         {0, 0, 0},   kGeometry},
    {NBinSiz,         nullptr, &ImgHeadBlk::BinSiz,         {1, 1, 1},   kGeometry},
    {NPixSiz,         nullptr, &ImgHeadBlk::PixSiz,         {1, 1, 1},   kGeometry},
    {NSampleDistance, nullptr, &ImgHeadBlk::SampleDistance, {1},         kGeometry},
    {NWaveLength,     nullptr, &ImgHeadBlk::WaveLength,     {1},         kGeometry},
    {NDetRot,         nullptr, &ImgHeadBlk::DetRot,         {0, 0, 0, 0}, kGeometry},
    {NTitle,          nullptr, &ImgHeadBlk::Title,          {},          kImage},
    {NTime,           nullptr, &ImgHeadBlk::Time,           {},          kImage},
    {NOrientation,    nullptr, &ImgHeadBlk::Orientation,    {1},         kGeometry},
    {NProjection,     nullptr, &ImgHeadBlk::Projection,     {IO_ProVilo}, kGeometry},
    {NAxisType,       nullptr, &ImgHeadBlk::AxisType,       {kHeadDistance, kHeadDistance, kHeadDistance}, kGeometry},
    {NBeamCenter,     nullptr, &ImgHeadBlk::BeamCenter,     {0, 0, 0},   kGeometry},
    {NBeamDistance,   nullptr, &ImgHeadBlk::BeamDistance,   {1},         kGeometry},
    {NDetTilt,        nullptr, &ImgHeadBlk::DetTilt,        {0, 0, 0, 0}, kGeometry},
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

// The name of attribute a in the listing.
inline const char *head_attribute_name(const HeadAttr &a) {
  return a.opt_no ? ImageOptionMember(a.opt_no) : a.name;
}

// The elements of a field as a span: one for a single field, all of an
// array.
template <typename T>
std::span<T> head_elements(T &v) {
  return {&v, 1};
}
template <typename T, std::size_t N>
std::span<T> head_elements(T (&v)[N]) {
  return v;
}

// Calls f with the elements of attribute a in header block b (ImgHeadBlk or
// const ImgHeadBlk).
template <typename Blk, typename F>
void with_head_attribute(Blk &b, const HeadAttr &a, F &&f) {
  std::visit([&](auto member) { f(head_elements(b.*member)); }, a.field);
}

// Calls f(in, out) with the elements of attribute a in two header blocks.
template <typename F>
void with_head_attribute(const ImgHeadBlk &in, ImgHeadBlk &out, const HeadAttr &a, F &&f) {
  std::visit([&](auto member) { f(head_elements(in.*member), head_elements(out.*member)); },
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

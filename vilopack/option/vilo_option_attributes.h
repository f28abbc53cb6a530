// The attributes of an image block, one row each: the option that sets it,
// where it lives in ImgBlk, its default and its name in the block listing.
// The option parser (DoImgOption), the image option table, the block
// defaults (InitImageBlock) and the block listing (PrintImageBlock) all
// read this one table (kImageAttributes, vilo_option_tables.cpp), so that
// a new attribute of an image block is a row there, its member in ImgBlk and
// its number in ImageOption. Internal to the option module.
#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "vilopack/option/vilo_option.h"

namespace vilo_option_detail {

// Where an attribute lives in an image block: a single field, or a per-axis
// array whose element 0 holds the number of axes and whose elements
// 1..npar are the values the option sets.
using ImgBlkField =
    std::variant<IO_long ImgBlk::*, IO_line ImgBlk::*, IO_flexp ImgBlk::*, IO_lvexp ImgBlk::*,
                 IO_long (ImgBlk::*)[3], IO_flexp (ImgBlk::*)[3], IO_flexp (ImgBlk::*)[4],
                 IO_lvexp (ImgBlk::*)[3]>;

// The default of every element (element 0 of a per-axis array included):
// texts for text fields (null is the empty text), numbers for IO_long
// fields. Every flag starts at 0.
struct ImgAttrDefault {
  const char *text[4];
  rlong number[4];
};

constexpr ImgAttrDefault texts(const char *t0 = nullptr, const char *t1 = nullptr,
                               const char *t2 = nullptr, const char *t3 = nullptr) {
  return {{t0, t1, t2, t3}, {0, 0, 0, 0}};
}
constexpr ImgAttrDefault numbers(rlong n0, rlong n1 = 0, rlong n2 = 0) {
  return {{nullptr, nullptr, nullptr, nullptr}, {n0, n1, n2, 0}};
}

struct ImgAttr {
  int opt_no;        // entry of the image option table (ImageOption); 0: no option
  const char *code;  // option name, "" without an option
  int ptyp;          // OptionType of the option's values
  int npar;          // values of the option (elements 1..npar of a per-axis array)
  const char *name;  // member name, as the block listing shows it
  ImgBlkField field;
  ImgAttrDefault init;
};

// Every attribute, in the order of the block listing.
std::span<const ImgAttr> image_attributes();

// The attribute that image option opt_no sets; null for none.
const ImgAttr *image_attribute(int opt_no);

// Calls f(all, values) with the elements of attribute a in block b (ImgBlk
// or const ImgBlk): all of them, and the ones the option sets and the
// listing shows (a single field itself, elements 1..npar of an array).
template <typename Blk, typename F>
void with_attribute(Blk &b, const ImgAttr &a, F &&f) {
  std::visit(
      [&](auto member) {
        auto all = field_elements(b.*member);
        auto values = all.size() == 1 ? all : all.subspan(1, static_cast<std::size_t>(a.npar));
        f(all, values);
      },
      a.field);
}

}  // namespace vilo_option_detail

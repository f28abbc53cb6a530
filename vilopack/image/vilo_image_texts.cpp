// Texts of the image module.
#include <string>

#include "rylpack/rylio/rylio.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {
// Kept at file scope so the pointer ViloImageVersion returns stays valid until the next call
// rebuilds the string.
std::string g_version;  // rebuilt by every ViloImageVersion call
}  // namespace

// Joins the module's fixed name and version with the detail data version and the data-file
// library's format version.
const char *ViloImageVersion() {
  g_version = std::string("ViloImage V2.60 Tessmor 2016-01-11") +
              " (SDV = " + vilo_image_detail::kDataVersion + ", GDV = " + ryl_dataformat_version() +
              ")";
  return g_version.c_str();
}

// Returns a string literal, so the pointer lives as long as the program and is never freed.
const char *ViloImageShow() {
  return "        image values (input block N): -i<N>val <expression(_i<N>val)>\n"
         "     variance values (input block N): -i<N>err <expression(_i<N>val, _i<N>err)>\n"
         "         image values (output block): -oval <expression(_oval)>\n"
         "      variance values (output block): -oerr <expression(_oval, _oerr)>\n"
         "\n"
         "     EX:  -i1err \"max(0,_i1val+1)";
}

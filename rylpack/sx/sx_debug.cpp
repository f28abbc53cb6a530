// The module's process-wide debug word, its error texts and its version.
#include <cstdio>
#include <string>

#include "rylpack/raster/raster.h"
#include "rylpack/strlib/strlib.h"
#include "rylpack/sx/sx.h"

namespace {

int debug_word = 0;
// Worked out from the word once in sx_debug_set, so sx_level only reads it back.
int debug_level = 0;

// Indexed by SXError value, so the order of these texts must follow the enum exactly.
const char *const error_texts[] = {
    "success",
    "NULL pointer",
    "invalid projection",
    "invalid orientation",
    "invalid axis type",
    "memory allocation error",
    "order calculation error",
    "matrix calculation error",
    "angle calculation error",
    "beam center calculation error",
    "beam distance calculation error",
    "center calculation error",
    "distance calculation error",
    "copying error",
    "array size too small",
    "raster error",
};
constexpr int error_count = static_cast<int>(sizeof error_texts / sizeof error_texts[0]);

}  // namespace

const char *sx_version() { return "sx : V1.12 Tessmor 2014-07-06"; }

char *sx_errval2str(char *buffer, std::size_t buflen, int errval) {
  if (!buffer || buflen == 0) return nullptr;
  // Raster failures arrive as SX_RASTER_ERROR + the raster value; they and
  // every value nobody defined share one text.
  const char *text = errval >= 0 && errval < error_count ? error_texts[errval] : "error value";
  return strlib_copy(buffer, buflen, text);
}

void sx_debug_set(int debug) {
  debug_word = debug;
  // Bits 1 and 2 are masked and shifted down, giving a level of 0 to 3; for example 0x6c & 0x6 =
  // 0x4, which becomes 2.
  debug_level = (debug & SX_LEVEL) >> 1;
  // The raster module only gets an on/off switch, not the whole word.
  raster_debug(debug & SX_RASTER_DEBUG ? 1 : 0);
  if (debug & SX_DEBUG) {
    std::printf("debug      = 0x%x\n", debug);
    std::printf("verbose    = %d\n", debug & SX_VERBOSE ? 1 : 0);
    std::printf("level      = %d\n", debug_level);
    std::printf("showdata   = %d\n", debug & SX_SHOWDATA ? 1 : 0);
    std::printf("showtemp   = %d\n", debug & SX_SHOWTEMP ? 1 : 0);
    std::printf("sxdebug    = %d\n", debug & SX_DEBUG ? 1 : 0);
    std::printf("sxraster   = %d\n", debug & SX_RASTER_DEBUG ? 1 : 0);
  }
}

int sx_debug() { return debug_word; }

int sx_level() { return debug_level; }

const char *sx_usage2str() {
  // The text is built once, on the first call, and C++ makes that one-time initialisation safe
  // when several threads call at once; each caller gets the same pointer afterwards.
  static const std::string usage = [] {
    char text[SXBUFLEN];
    std::snprintf(text, sizeof text,
                  "verbose:0x%x,level:0x%x,showdata:0x%x,showtemp:0x%x,sxdebug:0x%x,sxraster:0x%x",
                  SX_VERBOSE, SX_LEVEL, SX_SHOWDATA, SX_SHOWTEMP, SX_DEBUG, SX_RASTER_DEBUG);
    return std::string(text);
  }();
  return usage.c_str();
}

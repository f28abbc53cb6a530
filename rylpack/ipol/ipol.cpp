/*
 * Keeps the module's three process-wide settings. Each setter stores its argument only when it is
 * an accepted value and returns the setting in force, so an unaccepted argument such as 0 just
 * reads it.
 */
#include "rylpack/ipol/ipol.h"

namespace {
// The interpolation settings of the process.
int g_mode = IPOL_NORMAL;
int g_weight = IPOL_EQUAL;
float g_min = 0.5f;
}  // namespace

int Ipolmode(int mode) {
  if (mode == IPOL_NORMAL || mode == IPOL_ANTIALIASED) g_mode = mode;
  return g_mode;
}

const char *Ipolmode2str(int mode) {
  switch (mode) {
    case IPOL_NORMAL: return "normal";
    case IPOL_ANTIALIASED: return "antialiased";
    default: return "undefined";
  }
}

int Ipolweight(int method) {
  if (method == IPOL_EQUAL || method == IPOL_WEIGHTED) g_weight = method;
  return g_weight;
}

const char *Ipolweight2str(int method) {
  switch (method) {
    case IPOL_EQUAL: return "equal";
    case IPOL_WEIGHTED: return "weighted";
    default: return "undefined";
  }
}

float Ipolmin(float minimum) {
  // A NaN fails this test too, so it only reads.
  if (minimum >= 0.0f) g_min = minimum;
  return g_min;
}

const char *ipol_version() { return "ipol : V1.9 Tessmor 2016-04-06"; }

// The header layers of a header block: values from the image's file header,
// then the user's options, then the completed scattering geometry; and the
// conversion between a header block and a geometry parameter set.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "rylpack/ipol/ipol.h"
#include "rylpack/numio/numio.h"
#include "rylpack/raster/raster.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "rylpack/sx/sx.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/expression/vilo_expression.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"
#include "vilopack/input/vilo_input.h"
#include "vilopack/replacekey/vilo_replacekey.h"

namespace {

// The user's value of one option into a header block field (flag -1).
struct Balancer {
  CmdBlk *pcb;
  ImgBlk *ib;
  rlong *num;
  int blkno;
  int *pstatus;

  bool flt(const IO_flexp &opt, IO_float &field) {
    if (!opt.I) return true;
    const float v = floatkeyvalue(opt.V, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return false;
    field = {v, -1};
    return true;
  }
  bool lng(const IO_lvexp &opt, IO_long &field) {
    if (!opt.I) return true;
    const rlong v = longkeyvalue(opt.V, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return false;
    field = {v, -1};
    return true;
  }
  void copy(const IO_long &opt, IO_long &field) {
    if (opt.I) field = {opt.V, -1};
  }
  bool line(const IO_line &opt, IO_line &field, rlong npar) {
    if (!opt.I) return true;
    linekeyvalue(field.V, sizeof field.V, opt.V, npar, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return false;
    field.I = -1;
    return true;
  }

  // Expands and compiles an expression option into the program `name` with
  // the given variables. Text the expression leaves unread is a typing
  // error ("2*_i1val)+5" would otherwise run as 2*_i1val): Failed, and no
  // program is kept.
  template <typename... Vars>
  bool prog(const IO_flexp &opt, IO_prog &field, std::uint64_t &serial, const std::string &name,
            Vars... vars) {
    if (!opt.I) return true;
    char text[IO_len];
    linekeyvalue(text, sizeof text, opt.V, 1, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return false;
    EditLine(0x11, text);
    int err = 0;
    const char *tail = text;
    NumProg *p = num_str2prog(name.c_str(), text, &tail, &err,
                              static_cast<int>(sizeof...(vars)), vars...);
    if (err || *tail) {
      if (p) num_rmprog(p, &err);
      *pstatus = err ? errval2status(err) : Failed;
      SetViloErrorMessage(opt.V);
      return false;
    }
    field = {p, -1};
    serial = p->Serial;
    return true;
  }
};

// Switches the geometry routines' data display on for TestBit above 1 and
// off again however the scope is left.
struct GeometryDisplay {
  explicit GeometryDisplay(const CmdBlk *pcb) {
    if (pcb->TestBit > 1) sx_debug_set(SX_SHOWDATA);
  }
  ~GeometryDisplay() { sx_debug_set(0); }
  GeometryDisplay(const GeometryDisplay &) = delete;
  GeometryDisplay &operator=(const GeometryDisplay &) = delete;
};

void conversion_failed(const char *routine, int status) {
  char message[128];
  std::snprintf(message, sizeof message, "%s: error (status=%d)\n", routine, status);
  SetViloErrorMessage(message);
}

// The parameter set of the block transformed onto itself: what follows from
// the given geometry is filled in. False on failure (status and message set).
bool complete_geometry(ImgHeadBlk *pihb, SXParams *params, int *pstatus) {
  vilo_header2params(pihb, params, pstatus);
  if (*pstatus) {
    conversion_failed("vilo_header2params", *pstatus);
    return false;
  }
  int err = 0;
  if (sx_tf_img(params, nullptr, nullptr, 0, params, nullptr, nullptr, 0, 0, 1, &err)) {
    char text[SXBUFLEN];
    SetViloErrorMessage(sx_errval2str(text, sizeof text, err));
    *pstatus = Failed;
    return false;
  }
  return true;
}

}  // namespace

void balance_header_block(CmdBlk *pcb, int blkno, rlong num[], ImgBlk ib[], ImgHeadBlk ihb[],
                          int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "balance_header_block", nullptr);
  ImgHeadBlk &b = ihb[blkno];
  const ImgBlk &o = ib[blkno];
  Balancer u{pcb, ib, num, blkno, pstatus};

  const std::string val = vilo_image_detail::value_variable(blkno);
  const std::string err = vilo_image_detail::variance_variable(blkno);

  b.ImNum = num[blkno];
  b.Stream = o.Stream;
  b.StreamOpenMode = o.StreamOpenMode;

  for (int i = 0; i < 3; ++i) {
    if (!o.Dim[i].I) continue;
    const rlong d = longkeyvalue(o.Dim[i].V, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return;
    b.Dim[i] = d;
  }

  if (!u.flt(o.MinClip, b.MinClip) || !u.flt(o.MaxClip, b.MaxClip) || !u.flt(o.Const, b.Const) ||
      !u.flt(o.Factor, b.Factor))
    return;
  if (!u.prog(o.Val, b.Val, b.val_serial, val, val.c_str())) return;
  if (!u.prog(o.ErrVal, b.ErrVal, b.errval_serial, err, val.c_str(), err.c_str())) return;
  for (int i = 0; i < 3; ++i)
    if (!u.lng(o.Bin[i], b.Bin[i])) return;
  for (int i = 0; i < 3; ++i)
    if (!u.lng(o.Gnaw[i], b.Gnaw[i])) return;
  if (blkno == 0)
    for (int i = 0; i < 3; ++i)
      if (!u.flt(pcb->Shift[i], b.Shift[i])) return;

  // Dummy and its tolerance: a header without a dummy has none (0, the
  // smallest tolerance); a tolerance is never below the default one for the
  // dummy; a dummy given by the user brings its own default tolerance.
  if (!b.Dummy.I) {
    b.Dummy = {0.0f, 1};
    b.DDummy = {0.1f, 1};
  }
  if (b.DDummy.I) {
    const float dd = DDSET(b.Dummy.V);
    if (dd > b.DDummy.V) b.DDummy.V = dd;
  } else {
    b.DDummy = {DDSET(b.Dummy.V), 1};
  }
  if (o.Dummy.I) {
    const float d = floatkeyvalue(o.Dummy.V, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return;
    b.Dummy = {d, -1};
    b.DDummy = {DDSET(d), -1};
  }
  if (!u.flt(o.DDummy, b.DDummy)) return;

  for (IO_float &off : b.Offset)
    if (!off.I) off = {0.0f, 1};
  for (int i = 0; i < 3; ++i) {
    if (!u.flt(o.Offset[i], b.Offset[i]) || !u.flt(o.Center[i], b.Center[i]) ||
        !u.flt(o.BeamCenter[i], b.BeamCenter[i]) || !u.flt(o.BinSiz[i], b.BinSiz[i]) ||
        !u.flt(o.PixSiz[i], b.PixSiz[i]))
      return;
    u.copy(o.AxisType[i], b.AxisType[i]);
  }
  if (!u.flt(o.SampleDistance, b.SampleDistance) || !u.flt(o.BeamDistance, b.BeamDistance) ||
      !u.flt(o.WaveLength, b.WaveLength))
    return;
  for (int i = 0; i < 4; ++i)
    if (!u.flt(o.DetRot[i], b.DetRot[i]) || !u.flt(o.DetTilt[i], b.DetTilt[i])) return;
  if (!u.line(o.Title, b.Title, 0) || !u.line(o.Time, b.Time, 0)) return;

  if (o.Orientation.I) {
    char text[IO_len];
    linekeyvalue(text, sizeof text, o.Orientation.V, 1, pcb, ib, num, blkno, pstatus);
    if (*pstatus) return;
    int rerr = 0;
    const rlong ori = raster_str2number(3, text, nullptr, &rerr);
    if (rerr) {
      *pstatus = vilo_image_detail::orientation_status(rerr);
      SetViloErrorMessage(text);
      return;
    }
    b.Orientation = {ori, -1};
    b.rori = ori;
  }
  u.copy(o.Projection, b.Projection);

  GeometryDisplay display(pcb);
  SXParams params;
  if (!complete_geometry(&b, &params, pstatus)) return;
  vilo_params2header(&b, &params, pstatus);
  if (*pstatus) conversion_failed("vilo_params2header", *pstatus);
}

void BalanceHeaderBlock(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                        int *pstatus) {
  balance_header_block(pcb, blkno, num, ib, ihb, pstatus);
}

void vilo_header2params(const ImgHeadBlk *pihb, SXParams *params, int *pstatus) {
  *pstatus = Success;
  if (!pihb || !params) {
    *pstatus = Failed;
    return;
  }
  const ImgHeadBlk &b = *pihb;
  sx_new(params);
  const auto d = [](const IO_float &f) { return SXD{f.V, f.I}; };
  params->pro = {static_cast<int>(b.Projection.V), b.Projection.I};
  params->ori = {b.Orientation.V, b.Orientation.I};
  params->axis1 = {static_cast<int>(b.AxisType[1].V), b.AxisType[1].I};
  params->axis2 = {static_cast<int>(b.AxisType[2].V), b.AxisType[2].I};
  params->dim1 = {b.Dim[1], 1};
  params->dim2 = {b.Dim[2], 1};
  params->off1 = d(b.Offset[1]);
  params->off2 = d(b.Offset[2]);
  params->bis1 = d(b.BinSiz[1]);
  params->bis2 = d(b.BinSiz[2]);
  params->ras1 = {0.0, 0};
  params->ras2 = {0.0, 0};
  params->pix1 = d(b.PixSiz[1]);
  params->pix2 = d(b.PixSiz[2]);
  params->cen1 = d(b.Center[1]);
  params->cen2 = d(b.Center[2]);
  params->dis = d(b.SampleDistance);
  params->wvl = d(b.WaveLength);
  params->bcen1 = d(b.BeamCenter[1]);
  params->bcen2 = d(b.BeamCenter[2]);
  params->bdis = d(b.BeamDistance);
  params->tilt1 = d(b.DetTilt[1]);
  params->tilt2 = d(b.DetTilt[2]);
  params->tilt3 = d(b.DetTilt[3]);
  // A detector with a known distance and no tilt given is taken to stand as
  // its rotations say (zero unless given): the orientation is then known.
  const bool tilt_given = b.DetTilt[1].I || b.DetTilt[2].I || b.DetTilt[3].I;
  const bool distance_given = b.SampleDistance.I || b.BeamDistance.I;
  params->rot1 = d(b.DetRot[1]);
  params->rot2 = d(b.DetRot[2]);
  params->rot3 = d(b.DetRot[3]);
  if (!tilt_given && distance_given) params->rot1.I = params->rot2.I = params->rot3.I = 1;
}

void vilo_params2header(ImgHeadBlk *pihb, const SXParams *params, int *pstatus) {
  *pstatus = Success;
  if (!pihb || !params) {
    *pstatus = Failed;
    return;
  }
  ImgHeadBlk &b = *pihb;
  const auto f = [](const SXD &v) { return IO_float{static_cast<float>(v.V), v.I}; };
  b.Projection = {params->pro.V, params->pro.I};
  b.Orientation = {params->ori.V, params->ori.I};
  b.AxisType[1] = {params->axis1.V, params->axis1.I};
  b.AxisType[2] = {params->axis2.V, params->axis2.I};
  if (params->dim1.I) b.Dim[1] = params->dim1.V;
  if (params->dim2.I) b.Dim[2] = params->dim2.V;
  b.Offset[1] = f(params->off1);
  b.Offset[2] = f(params->off2);
  b.BinSiz[1] = f(params->bis1);
  b.BinSiz[2] = f(params->bis2);
  b.PixSiz[1] = f(params->pix1);
  b.PixSiz[2] = f(params->pix2);
  b.Center[1] = f(params->cen1);
  b.Center[2] = f(params->cen2);
  b.SampleDistance = f(params->dis);
  b.DetRot[1] = f(params->rot1);
  b.DetRot[2] = f(params->rot2);
  b.DetRot[3] = f(params->rot3);
  b.WaveLength = f(params->wvl);
  vilo_beamparams2header(pihb, params, pstatus);
}

void vilo_beamparams2header(ImgHeadBlk *pihb, const SXParams *params, int *pstatus) {
  *pstatus = Success;
  if (!pihb || !params) {
    *pstatus = Failed;
    return;
  }
  ImgHeadBlk &b = *pihb;
  const auto f = [](const SXD &v) { return IO_float{static_cast<float>(v.V), v.I}; };
  b.BeamCenter[1] = f(params->bcen1);
  b.BeamCenter[2] = f(params->bcen2);
  b.BeamDistance = f(params->bdis);
  b.DetTilt[1] = f(params->tilt1);
  b.DetTilt[2] = f(params->tilt2);
  b.DetTilt[3] = f(params->tilt3);
}

void update_beam_params(CmdBlk *pcb, ImgHeadBlk *pihb, int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "update_beam_params", nullptr);
  GeometryDisplay display(pcb);
  SXParams params;
  if (!complete_geometry(pihb, &params, pstatus)) return;
  vilo_beamparams2header(pihb, &params, pstatus);
  if (*pstatus) conversion_failed("vilo_beamparams2header", *pstatus);
}

namespace {

// Evaluates the number options the user gave, one by one, the way the
// image loop will: the first that fails stops with the evaluator's status
// (NoFloatNumber or NoIntegerNumber for text left over) and names the
// option and the word. A text with a header key in brackets
// is left for the loop, which knows the headers it refers to.
class ValueCheck {
 public:
  explicit ValueCheck(int *pstatus) : pstatus_(pstatus) {}

  // One value of option `code` of the block with prefix `prefix` (o, i1,
  // ...); `index` numbers the values of a multi-value option (0: one value).
  template <typename Field>
  bool number(const char *prefix, const char *code, int index, const Field &f, bool integer) {
    if (!f.I || hasreplacekey(f.V)) return true;
    const int status = exprstatus(f.V, integer);
    return status == Success || fail(prefix, code, index, f.V, status, "is not a number");
  }

  // An orientation: a number or an axis order such as "-2,1".
  bool orientation(const char *prefix, const char *code, const IO_lvexp &f) {
    if (!f.I || hasreplacekey(f.V)) return true;
    int err = 0;
    (void)raster_str2number(3, f.V, nullptr, &err);
    return !err || fail(prefix, code, 0, f.V, vilo_image_detail::orientation_status(err),
                        "is not an orientation");
  }

  // A value expression: compiled with the block's variables and dropped.
  template <typename... Vars>
  bool program(const char *prefix, const char *code, const IO_flexp &f, Vars... vars) {
    if (!f.I || hasreplacekey(f.V)) return true;
    char text[IO_len];
    strlib_copy(text, sizeof text, f.V);
    EditLine(0x11, text);
    int err = 0;
    const char *tail = text;
    NumProg *p = num_str2prog("option value check", text, &tail, &err,
                              static_cast<int>(sizeof...(vars)), vars...);
    const int status = err ? errval2status(err) : *tail ? Failed : Success;
    int rm_err = 0;
    if (p) num_rmprog(p, &rm_err);
    return status == Success || fail(prefix, code, 0, f.V, status, "is not an expression");
  }

 private:
  bool fail(const char *prefix, const char *code, int index, const char *word, int status,
            const char *what) {
    char option[64];
    if (index > 0)
      std::snprintf(option, sizeof option, "-%s%s (value %d)", prefix, code, index);
    else
      std::snprintf(option, sizeof option, "-%s%s", prefix, code);
    std::string m = std::string(option) + ": \"" + word + "\" " + what +
                    ". Give a number or an expression (2*pi(), 1.5_mm) or a header key in "
                    "brackets ([Dummy]+1); no output was opened.";
    SetViloErrorMessage(m.c_str());
    *pstatus_ = status == Success ? Failed : status;
    return false;
  }

  int *pstatus_;
};

// The values of one image block, in the order of its option table.
bool check_block(ValueCheck &c, const ImgBlk &o, int blkno) {
  const std::string prefix = vilo_image_detail::block_variable(blkno, "");  // o, i1, ...
  const char *p = prefix.c_str();
  const std::string val = vilo_image_detail::value_variable(blkno);
  const std::string err = vilo_image_detail::variance_variable(blkno);
  if (!c.number(p, "min", 0, o.MinClip, false) || !c.number(p, "max", 0, o.MaxClip, false) ||
      !c.number(p, "con", 0, o.Const, false) || !c.number(p, "fac", 0, o.Factor, false) ||
      !c.program(p, "val", o.Val, val.c_str()) ||
      !c.program(p, "err", o.ErrVal, val.c_str(), err.c_str()))
    return false;
  for (int i = 0; i < 3; ++i)
    if (!c.number(p, "bin", i, o.Bin[i], true) || !c.number(p, "gna", i, o.Gnaw[i], true) ||
        !c.number(p, "dim", i, o.Dim[i], true))
      return false;
  if (!c.number(p, "dum", 0, o.Dummy, false) || !c.number(p, "ddum", 0, o.DDummy, false))
    return false;
  for (int i = 0; i < 3; ++i)
    if (!c.number(p, "off", i, o.Offset[i], false) || !c.number(p, "bis", i, o.BinSiz[i], false) ||
        !c.number(p, "pix", i, o.PixSiz[i], false) || !c.number(p, "cen", i, o.Center[i], false) ||
        !c.number(p, "bcen", i, o.BeamCenter[i], false))
      return false;
  if (!c.number(p, "wvl", 0, o.WaveLength, false) || !c.orientation(p, "ori", o.Orientation) ||
      !c.number(p, "dis", 0, o.SampleDistance, false) ||
      !c.number(p, "bdis", 0, o.BeamDistance, false))
    return false;
  for (int i = 0; i < 4; ++i)
    if (!c.number(p, "rot", i, o.DetRot[i], false) || !c.number(p, "tilt", i, o.DetTilt[i], false))
      return false;
  return true;
}

}  // namespace

void vilo_check_option_values(CmdBlk *pcb, ImgBlk ib[], int *pstatus) {
  *pstatus = Success;
  SetViloError(vilo_image_detail::kModule, "vilo_check_option_values", nullptr);
  ValueCheck c(pstatus);
  for (int b = 0; b < pcb->ImgBlkLen; ++b)
    if (!check_block(c, ib[b], b)) return;
  for (int i = 0; i < 3; ++i)
    if (!c.number("", "shft", i, pcb->Shift[i], false)) return;
  // The options a program declares for itself ("row1"), by their names:
  // their slots in the command option table are those of their value arrays.
  const int slots = static_cast<int>(pcb->co.size());
  for (int i = 0; i < IO_MaxFlexpOpt && NFlexpFst + i < slots; ++i)
    if (!c.number("", pcb->co[NFlexpFst + i].code, 0, pcb->Flexp[i], false)) return;
  for (int i = 0; i < IO_MaxLvexpOpt && NLvexpFst + i < slots; ++i)
    if (!c.number("", pcb->co[NLvexpFst + i].code, 0, pcb->Lvexp[i], true)) return;
}

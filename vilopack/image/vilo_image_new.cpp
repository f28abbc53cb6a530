// Creating an output image: its header block derived from a template
// input, the user's options and the program's InitFunction, then its arrays.
#include <cfloat>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "rylpack/filename/filename.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_attributes.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

// Registers the routine with the block's full file name as message, so
// that a report says which output could not be made; with TestBit set it
// announces itself.
void announce(const CmdBlk *pcb, const char *routine, int blkno, const ImgBlk &pib) {
  char full[IO_len];
  const char *name = filename_full(full, sizeof full, pib.FileName);
  vilo_image_detail::announce(pcb, routine, blkno, name ? name : pib.FileName);
}

void print_step(const CmdBlk *pcb, const char *step, int blkno) {
  if (pcb->TestBit > 1) std::printf(" -- %s (blkno=%d)\n", step, blkno);
}

// A copied flag says only whether the value was set: -1 (given by the
// user) would otherwise keep the reference routines from rescaling a value
// that this image did not get from its user.
int copied(int flag) { return flag ? 1 : 0; }
void copy_value(const IO_float &in, IO_float &out) { out = {in.V, copied(in.I)}; }
void copy_value(const IO_long &in, IO_long &out) { out = {in.V, copied(in.I)}; }
void copy_value(const IO_line &in, IO_line &out) {
  std::snprintf(out.V, sizeof out.V, "%s", in.V);
  out.I = copied(in.I);
}
// Programs are never copied: an output compiles its own.
void copy_value(const IO_prog &, IO_prog &) {}

// Every element of attribute a from block in to block out.
void copy_attribute(const ImgHeadBlk &in, ImgHeadBlk &out, const vilo_image_detail::HeadAttr &a) {
  vilo_image_detail::with_head_attribute(in, out, a, [](auto from, auto to) {
    for (std::size_t k = 0; k < from.size(); ++k) copy_value(from[k], to[k]);
  });
}

}  // namespace

void geo_header_copy(const ImgHeadBlk *pin, ImgHeadBlk *pout) {
  for (const vilo_image_detail::HeadAttr &a : vilo_image_detail::kHeadAttributes)
    if (a.role == vilo_image_detail::kGeometry) copy_attribute(*pin, *pout, a);
}

void GeoHeaderCopy(ImgHeadBlk ihb[], int blkin, int blkout) {
  geo_header_copy(&ihb[blkin], &ihb[blkout]);
}

void template_header_block(rlong ImageNumber, rlong LoopCount, rlong ActualLoopCount,
                           std::size_t ImgByteLen, const rlong Dim[], float *Data,
                           const ImgHeadBlk *pin, ImgHeadBlk *pout) {
  pout->ImNum = ImageNumber;
  pout->Stream = -1;
  pout->StreamOpenMode = 0;
  pout->LoopCount = LoopCount;
  pout->ActualLoopCount = ActualLoopCount;
  pout->ImgByteLen = ImgByteLen;
  for (int i = 0; i < 3; ++i) pout->Dim[i] = Dim[i];
  pout->Data = Data;  // a view: the caller keeps owning the array
  pout->DoNotScale = pin->DoNotScale;
  copy_value(pin->Header, pout->Header);
  pout->rori = 1;

  // The template's conditioning was done on the template: the output gets
  // only its own. Dummy, title, time and the geometry are the template's.
  pout->val_serial = pout->errval_serial = 0;
  using namespace vilo_image_detail;
  for (const HeadAttr &a : kHeadAttributes) {
    if (a.role != kConditioning) {
      copy_attribute(*pin, *pout, a);
      continue;
    }
    with_head_attribute(*pout, a, [&](auto elements) {
      for (std::size_t k = 0; k < elements.size(); ++k) set_head_default(elements[k], a.init[k]);
    });
  }
}

void set_output_header_defaults(ImgHeadBlk *pihb) {
  if (!pihb->Dummy.I) pihb->Dummy = {0.0f, 1};
  if (!pihb->DDummy.I) pihb->DDummy = {DDSET(pihb->Dummy.V), 1};
  for (int i = 1; i <= 2; ++i)
    if (!pihb->Offset[i].I) pihb->Offset[i] = {0.0f, 1};
}

void new_image_header(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                      const ImgHeadBlk *templ, ViloImageFunction InitFunction, int *pstatus) {
  *pstatus = Success;
  const ImgBlk &pib = ib[blkno];
  announce(pcb, "new_image_header", blkno, pib);
  ImgHeadBlk &b = ihb[blkno];

  init_header_block(ihb, blkno);
  print_step(pcb, "init_header_block", blkno);
  if (pcb->TestBit > 1) PrintImageHeaderBlock(&b);

  if (templ) {
    template_header_block(num[blkno], 0, 0, 0, templ->Dim, nullptr, templ, &b);
    print_step(pcb, "template_header_block", blkno);
  }

  balance_header_block(pcb, blkno, num, ib, ihb, pstatus);
  if (*pstatus) return;
  if (pcb->TestBit > 1) {
    print_step(pcb, "balance_header_block", blkno);
    PrintImageBlock(&ib[blkno]);
    PrintImageHeaderBlock(&b);
  }

  if (InitFunction) {
    print_step(pcb, "InitFunction", blkno);
    InitFunction(pcb, num, ihb, pstatus);
    if (*pstatus) return;
  }
  // The steps above announced themselves; what fails from here is ours.
  announce(nullptr, "new_image_header", blkno, pib);

  if (b.Orientation.V < 1 || b.Orientation.V > 16) {
    *pstatus = InvalidOrientation;
    return;
  }

  b.Stream = pib.Stream;
  b.StreamOpenMode = pib.StreamOpenMode;
  // Refused before anything below can touch the file: a protected file is
  // never written, whether or not its stream would allow it.
  if (b.StreamOpenMode & IO_FileProtect) {
    *pstatus = FileProtected;
    return;
  }
  if (b.StreamOpenMode & (IO_DontReadWrite | IO_Dummy)) {
    b.I = 1;
    return;
  }
  if (b.Stream < 0) return;  // an output that could not be opened stays invalid

  int err = 0;
  const int exists = ryl_test_header(b.Stream, num[blkno], pib.Memory.V, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
  if (*pstatus) return;
  if (exists && (b.StreamOpenMode & IO_ImageProtect)) {
    *pstatus = ImageProtected;
    return;
  }
  // A type that cannot store the dummies would turn no-data pixels into
  // valid values: refused before any key of this image reaches the file.
  const int variances = pcb->CreateVariance.V && pib.Memory.V > 0;
  CheckOutputType(pcb, pib.FileName, num[blkno], b.Dummy.V, b.DDummy.V, variances, pstatus);
  if (*pstatus) return;
  b.I = 1;
  if (templ && templ->Header.I) {
    // Header passing: everything the template's header held goes into the
    // new image first; the keys written later override it.
    ryl_write_header(b.Stream, num[blkno], pib.Memory.V, templ->Header.V, &err, pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    if (*pstatus) SetViloErrorMessage(templ->Header.V);
  }
}

void NewImageHeader(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                    const ImgHeadBlk *templ, ViloImageFunction InitFunction, int *pstatus) {
  *pstatus = Success;
  announce(pcb, "NewImageHeader", blkno, ib[blkno]);
  new_image_header(pcb, ib, blkno, num, ihb, templ, InitFunction, pstatus);
}

void NewImage(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
              const ImgHeadBlk *templ, ViloImageFunction InitFunction, int *pstatus) {
  *pstatus = Success;
  announce(pcb, "NewImage", blkno, ib[blkno]);
  vilo_image_detail::set_interpolation(pcb);
  // Variances live in the negative memory of a positive one: a block that
  // is itself a variance memory has no place for variances of its own.
  const int var = pcb->CreateVariance.V && ib[blkno].Memory.V > 0;

  new_image_header(pcb, ib, blkno, num, ihb, templ, InitFunction, pstatus);
  if (*pstatus) return;

  ImgHeadBlk &b = ihb[blkno];
  if (b.StreamOpenMode & IO_DontReadData) return;
  print_step(pcb, "alloc_image_memory", blkno);
  // Pixels the per-image function never reaches stay dummies, and their
  // variances say "none". An output whose function writes every pixel
  // itself is not filled first: that pass would be overwritten at once.
  const int fill = blkno == 0 && pcb->FunctionFillsOutput ? 0 : 1;
  alloc_image_memory(pcb, b.Dim, &b, b.Dummy.V, fill, var, VarDummy, 1, pstatus);
}

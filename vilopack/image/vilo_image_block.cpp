// Header blocks: initial values, the arrays and programs a block owns, and
// the diagnostic listing.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "rylpack/numio/numio.h"
#include "rylpack/parallel/parallel.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_attributes.h"
#include "vilopack/image/vilo_image_behind.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

// Arrays released by one image and wanted again, of the same size, by the
// next. In a series every block releases its image and allocates the next
// one of the same size; a fresh allocation of image size comes from the
// system page by page, each page faulted in and zeroed by the kernel, which
// costs as much as reading the image. A few arrays are kept for that; the
// oldest goes when a further one comes back. What they hold is garbage.
//
// Process-wide, like the header blocks' owners; not thread-safe.
class KeptArrays {
 public:
  ImageArray take(std::size_t n) {
    for (std::size_t k = 0; k < kept_.size(); ++k) {
      if (kept_[k].n != n) continue;
      ImageArray p = std::move(kept_[k].p);
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
      return p;
    }
    return nullptr;
  }
  void give(ImageArray p, std::size_t n) {
    if (!p || n < kMinPixels) return;  // small arrays: malloc serves them well
    if (kept_.size() == kKeep) kept_.erase(kept_.begin());
    kept_.push_back({std::move(p), n});
  }
  void clear() { kept_.clear(); }

 private:
  static constexpr std::size_t kKeep = 4;
  static constexpr std::size_t kMinPixels = 1 << 15;  // 128 KiB
  struct Kept {
    ImageArray p;
    std::size_t n;
  };
  std::vector<Kept> kept_;
};

KeptArrays &kept_arrays() {
  static KeptArrays kept;
  return kept;
}

// Arrays from this size on are placed on large pages where the system has
// them: the kernel then maps an image in a few hundred steps instead of one
// per 4 KiB page (each a fault, costly on virtual machines), and the pixel
// loops miss the address cache less often.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

ImageArray allocate(std::size_t n) {
  if (n < kLargePage / sizeof(float)) return ImageArray(new (std::nothrow) float[n]);
  // No process has more than 2^47 bytes to give (the user address space of
  // x86-64 and others); larger sizes are refused without asking.
  if (n > (std::size_t{1} << 47) / sizeof(float)) return nullptr;
  const std::size_t bytes = (n * sizeof(float) + kLargePage - 1) / kLargePage * kLargePage;
  void *p = ::operator new[](bytes, std::align_val_t{kLargePage}, std::nothrow);
  if (!p) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without large pages nothing changes
#endif
  return ImageArray(static_cast<float *>(p), ImageArrayDelete{bytes});
}

// n floats, not initialised (the caller fills them or reads into them);
// null when the memory cannot be had, however large n is.
ImageArray new_floats(std::size_t n) {
  if (ImageArray p = kept_arrays().take(n)) return p;
  if (ImageArray p = allocate(n)) return p;
  // What is kept is given back to the system, and tried once more.
  kept_arrays().clear();
  return allocate(n);
}

// Releases the block's arrays, keeping them for the next image.
void release_arrays(ImgHeadBlk &b) {
  kept_arrays().give(std::move(b.data_store), b.store_pixels);
  kept_arrays().give(std::move(b.vardat_store), b.store_pixels);
  b.data_store.reset();
  b.vardat_store.reset();
  b.store_pixels = 0;
}

}  // namespace

// The next image of an input read ahead: the array rylio reads it into,
// and what it is the image of.
struct ImageAhead {
  ImageArray array;
  std::size_t pixels = 0;
  int stream = -1;
  rlong num = 0, chain = 0;
};

void ImageAheadDrop::operator()(ImageAhead *p) const noexcept {
  const std::unique_ptr<ImageAhead> ahead(p);
  if (!ahead) return;
  // Waited for before the array can serve anybody else.
  if (ahead->array) ryl_read_ahead_drop(ahead->stream, ahead->array.get());
  kept_arrays().give(std::move(ahead->array), ahead->pixels);
}

namespace vilo_image_detail {

HeldArrays &HeldArrays::operator=(HeldArrays &&other) noexcept {
  if (this != &other) {
    kept_arrays().give(std::move(data), pixels);
    kept_arrays().give(std::move(vardat), pixels);
    data = std::move(other.data);
    vardat = std::move(other.vardat);
    pixels = other.pixels;
    other.pixels = 0;
  }
  return *this;
}

HeldArrays::~HeldArrays() {
  kept_arrays().give(std::move(data), pixels);
  kept_arrays().give(std::move(vardat), pixels);
}

bool owns_arrays(const ImgHeadBlk &b) {
  return b.Data && b.Data == b.data_store.get() && (!b.VarDat || b.VarDat == b.vardat_store.get());
}

HeldArrays hold_arrays(ImgHeadBlk *b) {
  HeldArrays held;
  held.data = std::move(b->data_store);
  held.vardat = std::move(b->vardat_store);
  held.pixels = b->store_pixels;
  b->data_store.reset();
  b->vardat_store.reset();
  b->store_pixels = 0;
  return held;
}

bool read_ahead(const ImgBlk ib[], ImgHeadBlk ihb[], int blkno, rlong num) {
  ImgHeadBlk &h = ihb[blkno];
  h.ahead.reset();
  const ImgBlk &o = ib[blkno];
  if (blkno < 1 || parallel_threads() < 2) return false;
  if (o.StreamOpenMode & (IO_DontReadData | IO_DontReadWrite | IO_Dummy) || o.Stream < 0)
    return false;
  // Only an image that was read with its pixels: its array has the size
  // the next one of the series needs.
  if (!h.I || !h.Data || h.Data != h.data_store.get() || o.Memory.V <= 0) return false;
  const std::size_t n = h.store_pixels;
  auto ahead = std::make_unique<ImageAhead>();
  ahead->array = new_floats(n);
  if (!ahead->array) return false;
  ahead->pixels = n;
  ahead->stream = o.Stream;
  ahead->num = num;
  ahead->chain = o.Memory.V;
  if (!ryl_read_ahead(o.Stream, num, o.Memory.V, ahead->array.get(), n * sizeof(float))) {
    kept_arrays().give(std::move(ahead->array), n);
    return false;
  }
  h.ahead.reset(ahead.release());
  return true;
}

ImageArray take_read_ahead(ImgHeadBlk &b, int stream, rlong num, rlong chain, std::size_t pixels) {
  ImageArray array;
  if (b.ahead && b.ahead->stream == stream && b.ahead->num == num && b.ahead->chain == chain &&
      b.ahead->pixels == pixels)
    array = std::move(b.ahead->array);  // rylio's read of it is taken by the image's read
  b.ahead.reset();
  return array;
}

}  // namespace vilo_image_detail

void ImageArrayDelete::operator()(float *p) const noexcept {
  if (bytes)
    ::operator delete[](p, std::align_val_t{kLargePage});
  else
    delete[] p;
}

std::string ReportViloImageError(int errval) { return ryl_report_data_error(errval); }

void init_header_block(ImgHeadBlk ihb[], int blkno) {
  ImgHeadBlk &b = ihb[blkno];
  b.data_store.reset();
  b.vardat_store.reset();
  b.store_pixels = 0;
  b.blkno = blkno;
  b.I = 0;
  b.ImNum = 0;
  b.Stream = -1;
  b.StreamOpenMode = 0;
  b.LoopCount = 0;
  b.ActualLoopCount = 0;
  b.Generation = 0;
  b.ImgByteLen = 0;
  for (rlong &d : b.Dim) d = 0;
  b.Data = nullptr;
  b.VarDat = nullptr;
  b.DoNotScale = 0;
  b.Header.V[0] = '\0';
  b.Header.I = 0;
  b.rori = 1;
  b.val_serial = b.errval_serial = 0;
  using namespace vilo_image_detail;
  for (const HeadAttr &a : kHeadAttributes)
    with_head_attribute(b, a, [&](auto elements) {
      for (std::size_t k = 0; k < elements.size(); ++k) set_head_default(elements[k], a.init[k]);
    });
}

ImgHeadBlkArray vilo_new_all_images(int n) {
  if (n < 0) return nullptr;
  ImgHeadBlkArray ihb;
  try {
    ihb = std::make_unique<ImgHeadBlk[]>(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  for (int k = 0; k < n; ++k) init_header_block(ihb.get(), k);
  return ihb;
}

void vilo_free_all_images(CmdBlk *pcb, ImgHeadBlk ihb[]) {
  if (!pcb || !ihb) return;
  for (int k = 0; k < pcb->ImgBlkLen; ++k) {
    ihb[k].ahead.reset();
    free_image_memory(&ihb[k]);
  }
  // The series is over: nothing is wanted again.
  kept_arrays().clear();
}

void alloc_image_memory(CmdBlk *pcb, const rlong Dim[], ImgHeadBlk *pihb, float initdval,
                        int initdflag, int var, float initvval, int initvflag, int *pstatus) {
  vilo_image_detail::alloc_image_memory_into(pcb, Dim, pihb, initdval, initdflag, var, initvval,
                                             initvflag, nullptr, pstatus);
}

void vilo_image_detail::alloc_image_memory_into(CmdBlk *, const rlong Dim[], ImgHeadBlk *pihb,
                                                float initdval, int initdflag, int var,
                                                float initvval, int initvflag, ImageArray data,
                                                int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "alloc_image_memory", nullptr);
  pihb->LoopCount = 0;
  pihb->ActualLoopCount = 0;
  pihb->Generation = 0;
  release_arrays(*pihb);
  pihb->Data = pihb->VarDat = nullptr;

  const rlong dim1 = Dim[1], dim2 = Dim[2];
  // Sizes from files and options are untrusted: negative or too large for
  // this machine is no memory to be had.
  const std::uint64_t pixels =
      dim1 > 0 && dim2 > 0 ? static_cast<std::uint64_t>(dim1) * static_cast<std::uint64_t>(dim2)
                           : 0;
  if (dim1 < 0 || dim2 < 0) {
    pihb->ImgByteLen = 0;
    *pstatus = OutOfRange;
    return;
  }
  if (pixels > SIZE_MAX / sizeof(float)) {
    pihb->ImgByteLen = 0;
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  pihb->ImgByteLen = static_cast<std::size_t>(pixels) * sizeof(float);
  pihb->Dim[0] = 2;
  pihb->Dim[1] = dim1;
  pihb->Dim[2] = dim2;
  if (pixels == 0) return;

  const std::size_t n = static_cast<std::size_t>(pixels);
  pihb->data_store = data ? std::move(data) : new_floats(n);
  pihb->store_pixels = n;
  if (!pihb->data_store) {
    pihb->ImgByteLen = 0;  // no array behind it
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  pihb->Data = pihb->data_store.get();
  if (initdflag) std::fill(pihb->Data, pihb->Data + n, initdval);

  if (var) {
    pihb->vardat_store = new_floats(n);
    if (!pihb->vardat_store) {
      *pstatus = NotEnoughMemoryAvailable;
      return;
    }
    pihb->VarDat = pihb->vardat_store.get();
    if (initvflag) std::fill(pihb->VarDat, pihb->VarDat + n, initvval);
  }
}

void free_image_memory(ImgHeadBlk *pihb) {
  if (!pihb) return;
  if (pihb->Header.I) {
    // Only the block's own copy goes: an output refers to its template's,
    // which the template block still needs for the next output it makes.
    if (vilo_image_detail::header_copy_key(pihb->blkno) == pihb->Header.V)
      ryl_free_header(pihb->Header.V);
    pihb->Header.I = 0;
  }
  release_arrays(*pihb);
  pihb->Data = pihb->VarDat = nullptr;
  pihb->Dim[0] = pihb->Dim[1] = pihb->Dim[2] = 0;
  pihb->ImgByteLen = 0;
  pihb->I = 0;
  pihb->LoopCount = 0;
  pihb->ActualLoopCount = 0;
  pihb->Generation = 0;
  // A program the other header block array replaced since is gone already
  // and its pointer is never followed.
  const std::string names[2] = {vilo_image_detail::value_variable(pihb->blkno),
                                vilo_image_detail::variance_variable(pihb->blkno)};
  IO_prog *progs[2] = {&pihb->Val, &pihb->ErrVal};
  const std::uint64_t serials[2] = {pihb->val_serial, pihb->errval_serial};
  for (int k = 0; k < 2; ++k) {
    if (progs[k]->V && numprog_holds(names[k].c_str(), progs[k]->V, serials[k])) {
      int err = 0;
      num_rmprog(progs[k]->V, &err);
    }
    *progs[k] = {nullptr, 0};
  }
  pihb->val_serial = pihb->errval_serial = 0;
}

void FreeImage(CmdBlk *, int blkno, ImgHeadBlk ihb[]) {
  if (ihb) free_image_memory(&ihb[blkno]);
}

void DoNotScaleWith(ImgHeadBlk ihb[], int blk) { ihb[blk].DoNotScale = 1; }

namespace {

void line_f(const ImgHeadBlk *p, const char *name, const IO_float &f) {
  if (f.I) std::printf("ihb[% d].%-18s = %g (%d)\n", p->blkno, name, f.V, f.I);
}
void line_l(const ImgHeadBlk *p, const char *name, const IO_long &l) {
  if (l.I) std::printf("ihb[% d].%-18s = %ld (%d)\n", p->blkno, name, static_cast<long>(l.V), l.I);
}
void line_s(const ImgHeadBlk *p, const char *name, const IO_line &s) {
  if (s.I) std::printf("ihb[% d].%-18s = %s (%d)\n", p->blkno, name, s.V, s.I);
}
void line_p(const ImgHeadBlk *p, const char *name, const IO_prog &g) {
  if (!g.I || !g.V) return;
  std::printf("ihb[% d].%-18s = %s (size %ld, %ld variables, %ld instructions, %ld accumulators)\n",
              p->blkno, name, g.V->Name.c_str(), static_cast<long>(num_prog_size(g.V)),
              static_cast<long>(num_prog_variables(g.V)),
              static_cast<long>(num_prog_instructions(g.V, 0)),
              static_cast<long>(num_prog_accumulators(g.V)));
}

void list_value(const ImgHeadBlk *p, const char *name, const IO_float &f) { line_f(p, name, f); }
void list_value(const ImgHeadBlk *p, const char *name, const IO_long &l) { line_l(p, name, l); }
void list_value(const ImgHeadBlk *p, const char *name, const IO_line &s) { line_s(p, name, s); }
void list_value(const ImgHeadBlk *p, const char *name, const IO_prog &g) { line_p(p, name, g); }

}  // namespace

void PrintImageHeaderBlock(const ImgHeadBlk *p) {
  if (!p) return;
  std::printf("Image Header Block (blkno = %d)\n", p->blkno);
  const int b = p->blkno;
  std::printf("ihb[% d].%-18s = %d\n", b, "I", p->I);
  std::printf("ihb[% d].%-18s = %ld\n", b, "ImNum", static_cast<long>(p->ImNum));
  std::printf("ihb[% d].%-18s = %#lx\n", b, "StreamOpenMode", static_cast<long>(p->StreamOpenMode));
  std::printf("ihb[% d].%-18s = %ld\n", b, "LoopCount", static_cast<long>(p->LoopCount));
  std::printf("ihb[% d].%-18s = %ld\n", b, "ActualLoopCount",
              static_cast<long>(p->ActualLoopCount));
  std::printf("ihb[% d].%-18s = %zu\n", b, "ImgByteLen", p->ImgByteLen);
  std::printf("ihb[% d].%-18s = %ld\n", b, "Dim[1]", static_cast<long>(p->Dim[1]));
  std::printf("ihb[% d].%-18s = %ld\n", b, "Dim[2]", static_cast<long>(p->Dim[2]));
  std::printf("ihb[% d].%-18s = %s\n", b, "Data", p->Data ? "allocated" : "none");
  std::printf("ihb[% d].%-18s = %s\n", b, "VarDat", p->VarDat ? "allocated" : "none");
  std::printf("ihb[% d].%-18s = %d\n", b, "DoNotScale", p->DoNotScale);
  line_s(p, "Header", p->Header);
  using namespace vilo_image_detail;
  for (const HeadAttr &a : kHeadAttributes) {
    const char *base = head_attribute_name(a);
    with_head_attribute(*p, a, [&](auto elements) {
      if (elements.size() == 1) {
        list_value(p, base, elements[0]);
        return;
      }
      // Element 0 of the rotations and tilts (four elements) is unused.
      for (std::size_t k = elements.size() == 4 ? 1 : 0; k < elements.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "%s[%zu]", base, k);
        list_value(p, name, elements[k]);
      }
    });
  }
}

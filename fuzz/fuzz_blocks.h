// The command block and image blocks of one input, for the targets that
// run the framework. The blocks are large (about 50 kB each): made anew for
// every input, they would cost fresh pages under AddressSanitizer, whose
// quarantine keeps freed memory from coming back soon. They are made once
// and cleared to their default state for every input instead.
#pragma once

#include <memory>

#include "vilopack/option/vilo_option.h"

namespace fuzzsupport {

template <int N>
struct Blocks {
  CmdBlk *cb;
  ImgBlk *ib;
  Blocks() {
    static const std::unique_ptr<CmdBlk> c = std::make_unique<CmdBlk>();
    static const std::unique_ptr<ImgBlk[]> i = std::make_unique<ImgBlk[]>(N);
    *c = CmdBlk{};
    for (int k = 0; k < N; ++k) i[k] = ImgBlk{};
    cb = c.get();
    ib = i.get();
  }
};

}  // namespace fuzzsupport

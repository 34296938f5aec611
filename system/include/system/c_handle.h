// An object of a C library, held by a unique_ptr and freed by the library's
// own function when the holder goes: one line for each kind of handle
// instead of a deleter struct of its own.
//
//   using FcPatternPtr = CHandle<FcPattern, FcPatternDestroy>;
#pragma once

#include <memory>

namespace pomurino {

template <auto Free>
struct FreedBy {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

template <typename T, auto Free>
using CHandle = std::unique_ptr<T, FreedBy<Free>>;

}  // namespace pomurino

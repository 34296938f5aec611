// A library of the program's own that is opened only when first needed, so
// that a run which never needs it never maps it, nor the libraries it links.
//
// An installed program opens the installed plug-in folder's; the programs
// of a build open the ones beside them, or, for programs in the build's
// subfolders (the tests), the ones on their run path. Nothing taken from the
// environment picks a folder beyond the dynamic loader's own rules.
#pragma once

#include <memory>

#include "system/failure.h"

namespace pomurino {

class PlugIn {
 public:
  // Opens the plug-in file `file_name` ("libpomurino_printing.so").
  // kFileNotFound when it is not there or does not load.
  static Result<PlugIn> Open(const char* file_name);

  // The address of the plug-in's C entry point `name`; kFileNotFound when the
  // plug-in has none of that name.
  Result<void*> Address(const char* name) const;

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit PlugIn(void* handle) : handle_(handle) {}
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace pomurino

// A library of the program's own that is opened only when first needed, so
// that a run which never needs it never maps it, nor the libraries it links.
//
// Where plug-ins come from: an installed program opens the installed plug-in
// folder's; a program anywhere else is either a relocated install (its
// plug-in folder at the same place relative to the program) or a build's,
// whose plug-ins are beside it or, for the build's tests, on their run path.
// Nothing taken from the environment picks a folder.
//
// A plug-in runs as the user, so it is opened only when nobody else could
// have put it there or changed it: the file and its folder belong to the
// user or to root and nobody else can write them, and no folder above could
// be changed by anyone else (a sticky folder may be shared: nobody else can
// move a folder of the user's out of it). The file is checked as it was
// opened, by its descriptor, and the loader is handed that descriptor, so
// nothing can be swapped in between the check and the load.
#pragma once

#include <memory>
#include <string>

#include "system/failure.h"

namespace pomurino {

class PlugIn {
 public:
  // Opens the plug-in file `file_name` ("libpomurino_printing.so"), a static
  // text. Failing, kPartMissing when it is not there or does not load,
  // kPartNotTrusted when it is there but others could have changed it; the
  // failure's message is then `file_name`, so that the failure names the part.
  static Result<PlugIn> Open(const char* file_name);

  // The folder the program takes its plug-ins from, for messages that say
  // where a missing one belongs.
  static std::string Folder();

  // The address of the plug-in's C entry point `name`; kPartMissing when the
  // plug-in has none of that name (it is not this program's).
  Result<void*> Address(const char* name) const;

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit PlugIn(void* handle, const char* file_name) : handle_(handle), file_name_(file_name) {}
  std::unique_ptr<void, Closer> handle_;
  const char* file_name_;
};

}  // namespace pomurino

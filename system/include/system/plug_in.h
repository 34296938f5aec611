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
//
// Every plug-in has one shape: one C entry point, kPlugInEntry, which is
// given the version of the interface the program was built with and returns
// the plug-in's interface of that version (a table of C functions, or an
// object of an abstract C++ class, as the plug-in's own header declares), or
// null when the plug-in was built for another version. The interface lives
// as long as the plug-in stays mapped; nothing is thrown across it. The
// photos plug-ins offer a PomurinoPhotoReader (photo_plugin/photos.h), the printing
// plug-in a PrinterMaker (printing_plugin/loader/printing_plug_in.h).
#pragma once

#include <memory>
#include <string>

#include "system/failure.h"

namespace pomurino {

inline constexpr char kPlugInEntry[] = "pomurino_plug_in";
extern "C" {
using PlugInEntry = const void* (*)(int interface_version);
}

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

  // The plug-in's interface of `interface_version`, through its entry
  // point; kPartMissing when it has none or offers no interface of that
  // version (it is not this program's, or of another build of it).
  template <class Interface>
  Result<const Interface*> Offered(int interface_version) const {
    Result<const void*> offered = Entry(interface_version);
    if (!offered.ok()) return offered.failure();
    return static_cast<const Interface*>(offered.value());
  }

 private:
  Result<const void*> Entry(int interface_version) const;
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit PlugIn(void* handle, const char* file_name) : handle_(handle), file_name_(file_name) {}
  std::unique_ptr<void, Closer> handle_;
  const char* file_name_;
};

}  // namespace pomurino

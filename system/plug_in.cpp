#include "system/plug_in.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace pomurino {
namespace {

void* OpenFile(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void PlugIn::Closer::operator()(void* handle) const { dlclose(handle); }

Result<PlugIn> PlugIn::Open(const char* file_name) {
  std::error_code error;
  const std::filesystem::path program_folder =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (!error) {
    // An installed program takes the installed plug-in; a program anywhere
    // else is a build's, whose plug-ins are beside it.
    const bool installed = program_folder == POMURINO_INSTALLED_PROGRAM_FOLDER;
    const std::filesystem::path folder =
        installed ? std::filesystem::path(POMURINO_INSTALLED_PLUG_IN_FOLDER) : program_folder;
    if (void* handle = OpenFile((folder / file_name).string())) return PlugIn(handle);
  }
  // The build's other programs (its tests) find them on their run path.
  if (void* handle = OpenFile(file_name)) return PlugIn(handle);
  return Failure{FailureKind::kFileNotFound, "a part of the program is not installed"};
}

Result<void*> PlugIn::Address(const char* name) const {
  if (void* address = dlsym(handle_.get(), name)) return address;
  return Failure{FailureKind::kFileNotFound, "a part of the program does not fit this program"};
}

}  // namespace pomurino

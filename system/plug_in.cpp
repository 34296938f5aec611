#include "system/plug_in.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace pomurino {
namespace {

// Once opened, a plug-in stays mapped until the program ends (RTLD_NODELETE):
// the libraries under it keep their state from one use to the next, and a
// leak report at the end still names the code that allocated.
void* OpenFile(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

// The folders the dynamic loader searches for the program's own libraries,
// its run path among them. Asked of the loader rather than left to a bare
// dlopen, because a sanitizer's runtime intercepts dlopen and its search
// then starts from the runtime's library, which has no run path.
std::vector<std::string> ProgramSearchPath() {
  std::vector<std::string> folders;
  void* program = dlopen(nullptr, RTLD_NOW);
  if (!program) return folders;
  Dl_serinfo size;
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
    auto buffer = std::make_unique<unsigned char[]>(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.get());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    }
  }
  dlclose(program);
  return folders;
}

}  // namespace

void PlugIn::Closer::operator()(void* handle) const {
  dlclose(handle);
}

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
  for (const std::string& folder : ProgramSearchPath()) {
    if (void* handle = OpenFile(folder + "/" + file_name)) return PlugIn(handle);
  }
  return Failure{FailureKind::kFileNotFound, "a part of the program is not installed"};
}

Result<void*> PlugIn::Address(const char* name) const {
  if (void* address = dlsym(handle_.get(), name)) return address;
  return Failure{FailureKind::kFileNotFound, "a part of the program does not fit this program"};
}

}  // namespace pomurino

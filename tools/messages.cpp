#include "messages.h"

#include <libintl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

namespace pomurino::batch {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDomain = "pomurino-batch";

// A folder nobody but the user (or root) can change: what is taken from it
// is the user's own or the system's.
bool OnlyTheUsersOrRoots(const fs::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  const bool owner = status.st_uid == ::geteuid() || status.st_uid == 0;
  return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the catalogues are: POMURINO_LOCALEDIR when set; a build's, laid
// out as installed in "locale" beside the program, as the build's plug-ins
// are beside it, when that folder and the program's are the user's own;
// else the installed ones.
std::string CatalogueFolder() {
  const char* named = ::getenv("POMURINO_LOCALEDIR");
  if (named && *named) return named;
  std::error_code error;
  const fs::path program_folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (!error) {
    const fs::path beside = program_folder / "locale";
    if (OnlyTheUsersOrRoots(program_folder) && OnlyTheUsersOrRoots(beside)) return beside;
  }
  return POMURINO_LOCALEDIR;
}

}  // namespace

void UseTheUsersLanguage() {
  std::setlocale(LC_ALL, "");
  // The program reads typed numbers and writes them back in one form, as the
  // window does; a comma for a decimal point would change its answers.
  std::setlocale(LC_NUMERIC, "C");
  ::bindtextdomain(kDomain, CatalogueFolder().c_str());
  ::textdomain(kDomain);
}

const char* Tr(const char* text) {
  return ::gettext(text);
}

std::string TrCount(const char* one, const char* many, unsigned long count) {
  return Fill(::ngettext(one, many, count), {std::to_string(count)});
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const std::string_view* next = values.begin();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "%s") == 0 && next != values.end()) {
      filled += *next++;
      ++at;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

}  // namespace pomurino::batch

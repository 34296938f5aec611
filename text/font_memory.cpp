#include "font_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>

#include "system/atomic_file.h"
#include "system/file_io.h"

namespace pomurino::font_memory {
namespace {

constexpr char kRecordName[] = "font";
constexpr char kHeader[] = "pomurino font memory 1";
// A record of a few hundred paths is a few tens of KB; anything much larger
// is no record of ours.
constexpr std::int64_t kMostRecordBytes = 1 << 20;

// The variables fontconfig reads to find its configuration and the user's
// folders.
constexpr const char* kVariables[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME"};

std::string Stamp(const struct stat& status) {
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
         std::to_string(status.st_mode) + ":" + std::to_string(status.st_size) + ":" +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
         ":" + std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
}

// What tells one version of a path from another: the link itself and what it
// leads to, or that nothing is there. A file replaced, rewritten, renamed
// over or added to a folder changes it.
std::string IdentityOf(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return "absent";
  std::string identity = Stamp(link);
  if (S_ISLNK(link.st_mode)) {
    struct stat target {};
    identity += ::stat(path.c_str(), &target) == 0 ? "=" + Stamp(target) : "=absent";
  }
  return identity;
}

bool Writable(const std::string& text) {
  return text.find('\n') == std::string::npos;
}

// The record, if it is a regular file of this user's. The folder is checked
// already: only this user reaches it, whatever the file's own mode says.
std::optional<std::string> ReadRecord(int folder_fd) {
  const int fd = ::openat(folder_fd, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const ScopedFd file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      status.st_size > kMostRecordBytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

std::vector<std::string> Environment() {
  std::vector<std::string> environment;
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    environment.push_back(value ? std::string(name) + "=" + value : std::string(name));
  }
  return environment;
}

std::optional<FontFile> Recall(int folder_fd) {
  const std::optional<std::string> record = ReadRecord(folder_fd);
  if (!record) return std::nullopt;
  std::istringstream lines(*record);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return std::nullopt;
  // face INDEX, then font IDENTITY\tPATH.
  FontFile file;
  if (!std::getline(lines, line) || line.rfind("face ", 0) != 0) return std::nullopt;
  char* end = nullptr;
  const long index = std::strtol(line.c_str() + 5, &end, 10);
  if (*end != '\0' || index < 0 || index > 0xFFFF) return std::nullopt;
  file.index = static_cast<int>(index);

  const std::vector<std::string> environment = Environment();
  std::size_t variables = 0, fonts = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("env ", 0) == 0) {
      if (variables >= environment.size() || line.substr(4) != environment[variables]) {
        return std::nullopt;
      }
      ++variables;
      continue;
    }
    const bool font = line.rfind("font ", 0) == 0;
    if (!font && line.rfind("path ", 0) != 0) return std::nullopt;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const std::string identity = line.substr(5, tab - 5);  // after "font " or "path "
    const std::string path = line.substr(tab + 1);
    if (IdentityOf(path) != identity) return std::nullopt;
    if (font) {
      file.path = path;
      ++fonts;
    }
  }
  if (variables != environment.size() || fonts != 1 || !lines.eof()) return std::nullopt;
  return file;
}

void Remember(int folder_fd, const FontFile& file, const Dependencies& dependencies) {
  if (!Writable(file.path) || file.path.empty()) return;
  std::string record = std::string(kHeader) + "\nface " + std::to_string(file.index) + "\n";
  for (const std::string& variable : dependencies.environment) {
    if (!Writable(variable)) return;
    record += "env " + variable + "\n";
  }
  const std::string font_identity = IdentityOf(file.path);
  if (font_identity == "absent") return;
  record += "font " + font_identity + "\t" + file.path + "\n";
  for (const std::string& path : dependencies.paths) {
    if (!Writable(path)) return;
    record += "path " + IdentityOf(path) + "\t" + path + "\n";
  }
  // Scratch: a record lost in a crash only costs the next start the question.
  (void)WriteFileAtomically(
      FileLocation(folder_fd, kRecordName),
      [&record](FileSink& sink) {
        return sink.Write({reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
      },
      Durability::kScratch);
}

}  // namespace pomurino::font_memory

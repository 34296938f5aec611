/*
 * Turns the cp932 file filters and paths a program passes to its file dialogs into UTF-8 patterns
 * and paths on the host file system. Both path functions first map drive C to the given home
 * folder, then change separators, then convert the encoding. The dialog start falls back to lossy
 * text and to home, while the conversion of a whole path gives nullopt for an empty or
 * unconvertible one.
 */
#include "text/dialog_paths.h"

#include "text/file_names.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

// A program path split into the folder its drive stands for (empty without
// a drive) and the rest after it.
struct DriveAndRest {
  std::filesystem::path drive_folder;
  std::string rest;
};

DriveAndRest SplitDrive(const std::string& path, const std::filesystem::path& home) {
  // Other drive letters and forms such as "C:name" do not match and stay in the rest unchanged.
  const bool drive_c =
      path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' && path[2] == '\\';
  if (!drive_c) return {{}, path};
  return {home, path.substr(3)};
}

// Replaces the path separator of the original system by '/', leaving the
// second bytes of two-byte characters alone (0x5C is a valid trail byte).
std::string ForwardSlashes(const std::string& cp932) {
  std::string out;
  for (const Cp932Char& ch : SplitCp932(cp932))
    out += ch.bytes == "\\" ? "/" : std::string(ch.bytes);
  return out;
}

}  // namespace

// "Text (*.txt *.log);All" gives two types: the first with "*.txt" and "*.log", the second with
// "*". Searching raw bytes works because cp932 trail bytes start at 0x40, above ';', '(', ')' and
// space.
std::vector<FileType> ParseFileFilter(const std::string& filter) {
  std::vector<FileType> types;
  std::size_t start = 0;
  while (start <= filter.size()) {
    std::size_t end = filter.find(';', start);
    if (end == std::string::npos) end = filter.size();
    const std::string entry = filter.substr(start, end - start);
    if (!entry.empty()) {
      FileType type{Cp932ToUtf8Lossy(entry), {}};
      const std::size_t open = entry.rfind('(');
      const std::size_t close = entry.rfind(')');
      // An empty "()" or a reversed pair fails here and gets "*".
      if (open != std::string::npos && close != std::string::npos && close > open + 1) {
        // One type may list several patterns, apart by spaces.
        const std::string patterns = entry.substr(open + 1, close - open - 1);
        for (std::size_t from = 0; from < patterns.size();) {
          std::size_t to = patterns.find(' ', from);
          if (to == std::string::npos) to = patterns.size();
          if (to > from)
            type.patterns.push_back(Cp932ToUtf8Lossy(patterns.substr(from, to - from)));
          from = to + 1;
        }
        // Parentheses holding only spaces leave no pattern.
        if (type.patterns.empty()) type.patterns.push_back("*");
      } else {
        type.patterns.push_back("*");
      }
      types.push_back(std::move(type));
    }
    // After the last entry this is size + 1, which ends the loop.
    start = end + 1;
  }
  return types;
}

// "C:\data\a.txt" gives the folder home/data and the name "a.txt"; a bare "a.txt" gives home
// itself.
DialogStart ParseDialogStart(const std::string& default_path, const std::filesystem::path& home) {
  const DriveAndRest split = SplitDrive(default_path, home);
  const std::string relative = ForwardSlashes(split.rest);
  const std::size_t slash = relative.rfind('/');
  const std::string folder_part = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name_part = slash == std::string::npos ? relative : relative.substr(slash + 1);
  DialogStart start{split.drive_folder, Cp932ToUtf8Lossy(name_part)};
  if (!folder_part.empty()) {
    start.folder /= ProgramNameToFileSystem(folder_part).value_or(Cp932ToUtf8Lossy(folder_part));
  }
  if (start.folder.empty()) start.folder = home;
  return start;
}

std::optional<std::filesystem::path> ProgramPathToFileSystem(const std::string& path,
                                                             const std::filesystem::path& home) {
  if (path.empty()) return std::nullopt;
  const DriveAndRest split = SplitDrive(path, home);
  auto utf8 = ProgramNameToFileSystem(ForwardSlashes(split.rest));
  if (!utf8) return std::nullopt;
  // Without the drive, a relative path stays relative and is not put under home.
  if (split.drive_folder.empty()) return std::filesystem::path(*utf8);
  return split.drive_folder / *utf8;
}

}  // namespace pomurino

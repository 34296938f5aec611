// Paths and filters as the program writes them, turned into what the file
// system and the file dialogs take. The program's paths are cp932 and may
// start with the drive "C:\", which stands for the user's home folder;
// "\" separates folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text/file_type.h"

namespace pomurino {

// "label(*.A);label(*.B *.C)" as file types, each with the patterns in its
// last pair of brackets, apart by spaces ("*" when it has none).
std::vector<FileType> ParseFileFilter(const std::string& filter);

// Where a file dialog opens and the name it offers: "C:\*.JPG" is the home
// folder with the name "*.JPG"; a path without a folder opens the home folder.
struct DialogStart {
  std::filesystem::path folder;
  std::string file_name;  // UTF-8
};
DialogStart ParseDialogStart(const std::string& default_path, const std::filesystem::path& home);

// The file system path of a program path; nullopt for an empty path or one
// that is no cp932 text.
std::optional<std::filesystem::path> ProgramPathToFileSystem(const std::string& path,
                                                             const std::filesystem::path& home);

}  // namespace pomurino

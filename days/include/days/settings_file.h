// The window's choices beyond the plain page, from the user's settings file
// ($XDG_CONFIG_HOME/pomurino/pomurino.conf, else ~/.config/pomurino/...):
// lines "name=value" with the batch's option names,
//   dates=FILE            (again for more files; relative to the file's folder)
//   holiday-names=yes     era=yes     rokuyo=yes     week-start=monday
// '#' begins a comment line. No file: the plain page.
#pragma once

#include <filesystem>
#include <variant>

#include "days/dates_file.h"
#include "days/day_choices.h"

namespace pomurino::days {

// Where the settings file is looked for: under $XDG_CONFIG_HOME when it is
// an absolute path (the XDG rule), else under ~/.config.
std::filesystem::path SettingsFilePath(const char* xdg_config_home, const char* home);

enum class SettingsProblem {
  kNotTheUsers,  // owned by another user, or writable by others
  kUnknownName,  // a name the file does not know
  kBadValue,     // yes/no, sunday/monday, or a dates file's name missing
  kDates,        // a dates file it names was refused (dates_error tells)
};

struct SettingsError {
  std::filesystem::path file;  // the settings file, or the dates file it names
  int line = 0;                // 0 for the file as a whole
  SettingsProblem problem;
  DatesError dates_error{};
};

using SettingsOrError = std::variant<DayChoices, SettingsError>;

// The choices the file makes, with its dates files read. A missing file is
// the plain page. A file that is not the user's own (or root's), or that
// others may write, is refused: what it names would end up on the page.
SettingsOrError ReadSettingsFile(const std::filesystem::path& file);

}  // namespace pomurino::days

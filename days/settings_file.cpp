/*
 * Turns the settings file into DayChoices. The file is checked for its owner and write permission,
 * read whole, then taken line by line: each line is trimmed, split at its first '=' and applied to
 * the choices at once, with a dates file read in on the spot. The first problem ends the reading
 * and returns a SettingsError, so the choices gathered until then are dropped.
 */
#include "days/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "system/file_io.h"

namespace pomurino::days {
namespace {

// The result is a view into the caller's characters and lasts only as long as they do.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Exact, lower-case words only: "Yes" or an empty value gives nullopt, which the caller reports as
// a bad value.
std::optional<bool> YesOrNo(std::string_view value) {
  if (value == "yes" || value == "true" || value == "1") return true;
  if (value == "no" || value == "false" || value == "0") return false;
  return std::nullopt;
}

}  // namespace

std::filesystem::path SettingsFilePath(const char* xdg_config_home, const char* home) {
  std::filesystem::path folder;
  if (xdg_config_home && std::filesystem::path(xdg_config_home).is_absolute()) {
    folder = xdg_config_home;
  } else {
    folder = std::filesystem::path(home ? home : "") / ".config";
  }
  return folder / "pomurino" / "pomurino.conf";
}

SettingsOrError ReadSettingsFile(const std::filesystem::path& file) {
  DayChoices choices;
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 && errno == ENOENT) return choices;
  const bool owned = status.st_uid == ::geteuid() || status.st_uid == 0;
  if (!owned || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return SettingsError{file, 0, SettingsProblem::kNotTheUsers};
  }
  Result<FileBytes> bytes = ReadWholeFile(file, kMostDatesFileBytes);
  if (!bytes.ok()) {
    return SettingsError{file, 0, SettingsProblem::kDates,
                         DatesError{0, DatesProblem::kCannotRead}};
  }
  const auto view = bytes.value().bytes();
  const std::string text(reinterpret_cast<const char*>(view.data()), view.size());
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // A last line without a newline ends at text.size(), since npos is larger; start then passes
    // the size and the loop ends.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
    if (line.ends_with('\r')) line = Trimmed(line.substr(0, line.size() - 1));
    start = end + 1;
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    // Without '=' the whole line is the name and the value is empty, so a bare "era" is a bad
    // value, not an unknown name.
    const std::size_t equals = line.find('=');
    const std::string_view name = Trimmed(line.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(equals + 1));
    const SettingsError bad_value{file, number, SettingsProblem::kBadValue};
    if (name == "dates") {
      if (value.empty()) return bad_value;
      std::filesystem::path dates(value);
      if (value.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // The '/' has to go along with the '~': joining a path with a rest that begins with '/'
        // would discard the home folder.
        dates = std::filesystem::path(home ? home : "") / value.substr(2);
      } else if (dates.is_relative()) {
        dates = file.parent_path() / dates;
      }
      DatesOrError read = ReadDatesFile(dates);
      if (auto* error = std::get_if<DatesError>(&read)) {
        return SettingsError{dates, error->line, SettingsProblem::kDates, *error};
      }
      for (MarkedDay& marked : std::get<std::vector<MarkedDay>>(read)) {
        choices.marked.push_back(std::move(marked));
      }
    } else if (name == "week-start") {
      if (value == "monday") {
        choices.week_start = std::chrono::Monday;
      } else if (value == "sunday") {
        choices.week_start = std::chrono::Sunday;
      } else {
        return bad_value;
      }
    } else if (name == "holiday-names" || name == "era" || name == "rokuyo") {
      const std::optional<bool> on = YesOrNo(value);
      if (!on) return bad_value;
      // The last arm stands for holiday-names, so a name added to the condition above needs an arm
      // of its own.
      bool& choice = name == "era"      ? choices.era
                     : name == "rokuyo" ? choices.rokuyo
                                        : choices.holiday_names;
      choice = *on;
    } else {
      return SettingsError{file, number, SettingsProblem::kUnknownName};
    }
  }
  return choices;
}

}  // namespace pomurino::days

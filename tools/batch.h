// The batch command: calendar pages without a window. It builds the program
// state and runs the program's own commands through its menu on the scripted
// host, answering the dialogs from the command line, so a page made here is
// the page the window would make.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace pomurino::batch {

struct Options {
  std::optional<std::string> load;         // a saved page, loaded first
  std::optional<std::string> photo;        // a photo, loaded next
  std::optional<std::string> year;         // as typed in the year dialog
  std::optional<std::string> month;        // as typed in the month dialog
  int first_month = 0, last_month = 0;     // --months A-B; 0 when not given
  std::optional<std::string> save;         // through the save command (512 x 768)
  std::optional<std::string> export_page;  // pageImage itself, 640 x 960 BMP
  bool help = false;
};

// Parses the arguments; on an error returns nullopt and writes why to `error`.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::string& error);

// Runs the pages; returns the exit status (0 done, 1 a page failed).
int Run(const Options& options, std::ostream& out, std::ostream& err, bool err_is_terminal);

std::string Usage();
std::string Manual();

// The file name for a month: "{month}" replaced by the two-digit month.
std::string NameForMonth(const std::string& pattern, int month);

}  // namespace pomurino::batch

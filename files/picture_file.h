// Reading a picture file the way the photo and page commands do: names ending
// in "JPG" or "jpg" are converted to the work file first, every other name is
// read as a bitmap file. A file that cannot be read is told to the person who
// chose it, and the command goes back to the menu with nothing changed.
#pragma once

#include <string>

#include "state/program_state.h"

namespace pomurino {

// Reads `path` into the empty picture; `extension` receives the last three
// bytes of the path. When the file cannot be read as a picture, the picture
// stays empty, the work file as it was, and the problem is returned.
PictureProblem ReadPictureFile(ProgramState& state, const std::string& path, std::string& extension,
                               Picture& picture);

// Shows which file could not be read and why (caption "ポムリノ", stop icon).
void ReportUnreadablePicture(ProgramState& state, const std::string& path, PictureProblem problem);

}  // namespace pomurino

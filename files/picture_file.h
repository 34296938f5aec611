// Reading a picture file the way the photo and page commands do: names ending
// in "JPG" or "jpg" are converted to the work file first, every other name is
// read as a bitmap file.
#pragma once

#include <string>

#include "state/program_state.h"

namespace pomurino {

// Reads `path` into the empty picture; `extension` receives the last three
// bytes of the path.
void ReadPictureFile(ProgramState& state, const std::string& path, std::string& extension,
                     Picture& picture);

}  // namespace pomurino

// Reading a picture file the way the photo and page commands do: PNG, WebP
// and HEIF photos (told by their content) and names ending in "JPG" or "jpg"
// are converted to the work file first, every other name is read as a bitmap
// file. A file that cannot be read is told to the person who chose it, and
// the command goes back to the menu with nothing changed.
#pragma once

#include <string>

#include "state/program_state.h"

namespace pomurino {

// Reads `path` into the empty picture; `extension` receives the last three
// bytes of the path. When the file cannot be read as a picture, the picture
// stays empty, the work file as it was, and the problem is returned.
PictureProblem ReadPictureFile(ProgramState& state, const std::string& path, std::string& extension,
                               Picture& picture);

// Shows which file could not be read and why (caption kProgramCaption, stop icon).
void ReportUnreadablePicture(ProgramState& state, const std::string& path, PictureProblem problem);

// Where the photo and page commands read a picture for the page: a frame
// bitmap of the given size to draw it into, the picture, and the variables
// that take its size.
struct PictureForPage {
  Picture& frame;
  int frame_width, frame_height;
  Picture& picture;
  float& picture_width;
  float& picture_height;
};

// The step the photo and page commands share: allocates the frame, reads
// `path` into the picture and stores its size. When the file cannot be read,
// the frame is freed again, the problem told, and false returned: the command
// goes back to the menu with nothing changed.
bool ReadPictureForPage(ProgramState& state, const std::string& path, PictureForPage target);

}  // namespace pomurino

// The font file fontconfig named, remembered in a private folder, so that a
// start whose fonts and font configuration are as they were parses no
// fontconfig configuration. The memory holds the answer and what it
// depended on: the font file, every configuration file and folder fontconfig
// read (and the user's, whether or not they exist), the font folders it
// scanned, and the environment it reads. The answer is taken only while all
// of them are unchanged; otherwise fontconfig is asked again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/font.h"

namespace pomurino::font_memory {

// What fontconfig's answer depended on, as found when it was given.
struct Dependencies {
  std::vector<std::string> environment;  // "NAME" when unset, else "NAME=value"
  std::vector<std::string> paths;        // files and folders, existing or not
};

// The answer remembered in the checked private folder `folder_fd`, when its
// record is sound, the user's own, and everything it depended on is as it
// was; nullopt otherwise.
std::optional<FontFile> Recall(int folder_fd);

// Remembers `file`, fontconfig's answer, with what it depended on. Nothing
// is remembered when a name cannot be written down (a line break in it), and
// a failed write only costs the next start the question.
void Remember(int folder_fd, const FontFile& file, const Dependencies& dependencies);

// The environment variables fontconfig's answer depends on.
std::vector<std::string> Environment();

}  // namespace pomurino::font_memory

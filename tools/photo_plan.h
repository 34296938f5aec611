// The photos of a batch run, made ready before any page: found in a folder,
// each one read once to prove it can be, and for crop and fit already framed,
// so that the photo command only has to copy it into the page.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "system/private_folder.h"
#include "tools/photo_frame.h"

namespace pomurino::batch {

// Why a photo cannot be used: its name and the reason, for the message.
struct PhotoProblem {
  std::string name;
  std::string reason;
};

// The files of `folder` the photo dialog lists, in name order (by the bytes
// of their names).
std::variant<std::vector<std::filesystem::path>, PhotoProblem> PhotosInFolder(
    const std::filesystem::path& folder);

// The names to answer the photo dialog with, one for each photo in order.
// Each photo is read first, so that a photo that cannot be read stops the run
// before a page is made. With stretch the names are the photos' own, which
// the program reads as the window does; with crop and fit they are bitmap
// files of the framed photos in `work_folder` (written through its
// descriptor), each the frame's size, which the program's stretch copies
// pixel for pixel.
std::variant<std::vector<std::string>, PhotoProblem> PreparePhotos(
    const std::vector<std::filesystem::path>& photos, PhotoFit fit,
    const CheckedFolder& work_folder);

}  // namespace pomurino::batch

#include "photo_plan.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "files/files.h"
#include "image/bmp_file.h"
#include "messages.h"
#include "text/dialog_paths.h"
#include "text/sjis.h"

namespace pomurino::batch {

namespace fs = std::filesystem;

std::variant<std::vector<fs::path>, PhotoProblem> PhotosInFolder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return PhotoProblem{folder.string(), error.message()};
  std::vector<fs::path> photos;
  for (const fs::directory_entry& entry : entries) {
    if (!ListedByPhotoDialog(entry.path().filename().string())) continue;
    std::error_code not_a_file;
    if (!entry.is_regular_file(not_a_file)) continue;
    photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  return photos;
}

std::variant<std::vector<std::string>, PhotoProblem> PreparePhotos(
    const std::vector<fs::path>& photos, PhotoFit fit, const CheckedFolder& work_folder) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const fs::path& photo = photos[i];
    const bool jpeg = ReadsAsJpeg(photo.filename().string());
    if (fit == PhotoFit::kStretch) {
      // The program opens the name itself, from its own folder, so the name
      // must be absolute and come back to this file through the program's
      // Shift-JIS paths.
      std::error_code no_folder;
      const fs::path absolute = fs::absolute(photo, no_folder);
      const auto program_name = Utf8ToCp932(absolute.string());
      if (no_folder || !program_name || ProgramPathToFileSystem(*program_name, {}) != absolute) {
        return PhotoProblem{photo.string(),
                            Tr("the name cannot be given to the program (it works in Shift-JIS)")};
      }
      // Decoding at the smallest scale still reads every bit of the file.
      auto picture = ReadPhotoForFrame(photo, jpeg, 1, 1, PhotoFit::kCrop);
      if (!picture.ok()) return PhotoProblem{photo.string(), picture.failure().message};
      names.push_back(absolute.string());
      continue;
    }
    auto picture = ReadPhotoForFrame(photo, jpeg, kPhotoFrameWidth, kPhotoFrameHeight, fit);
    if (!picture.ok()) return PhotoProblem{photo.string(), picture.failure().message};
    auto framed = FramePhoto(picture.value(), kPhotoFrameWidth, kPhotoFrameHeight, fit);
    if (!framed.ok()) return PhotoProblem{photo.string(), framed.failure().message};
    char file_name[32];
    std::snprintf(file_name, sizeof file_name, "photo-%03zu.bmp", i + 1);
    const fs::path framed_file = work_folder.path() / file_name;
    if (const Status written = WriteBmpFile(
            framed.value(), FileLocation(work_folder.fd(), file_name), Durability::kScratch);
        !written.ok()) {
      return PhotoProblem{framed_file.string(), written.failure().message};
    }
    names.push_back(framed_file.string());
  }
  return names;
}

}  // namespace pomurino::batch

// The photos of a batch run, made ready before any page: found in a folder,
// each one read once to prove it can be, and for crop and fit already framed,
// so that the photo command only has to copy it into the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "image/bitmap.h"
#include "page_recipe/page_recipe.h"
#include "system/failure.h"
#include "system/file_io.h"
#include "tools/photo_frame.h"

namespace pomurino::batch {

// Why a photo cannot be used: its name and the reason, for the message.
struct PhotoProblem {
  std::string name;
  std::string reason;
};

// The names a photo folder's photos have: those the photo dialog's third
// file type lists (kPhotoNameEndings: ".jpg", ".jpeg", ".jpe", ".bmp",
// ".png", ".webp", ".heic", ".heif", in any case). Hidden files are none: a Mac leaves a
// "._IMG_0001.JPG" of its own beside every photo it copies to a stick.
bool IsPhotoName(std::string_view name);

// The order a file manager shows names in: runs of digits by their value
// ("2.jpg" before "10.jpg"), everything else by its bytes; names equal so
// ("01.jpg", "1.jpg") by their bytes.
bool ComesBefore(std::string_view a, std::string_view b);

// The photos of `folder`, regular files with photo names, in that order.
std::variant<std::vector<std::filesystem::path>, PhotoProblem> PhotosInFolder(
    const std::filesystem::path& folder);

// Which photos stay unused, or are shown again, when `photos` are shown one
// a page in turn over `pages` pages: their file names, in order; empty when
// every photo is shown once.
std::vector<std::string> UnusedPhotos(const std::vector<std::filesystem::path>& photos, int pages);
std::vector<std::string> RepeatedPhotos(const std::vector<std::filesystem::path>& photos,
                                        int pages);

// A photo made ready for its pages: what the photo dialog is answered with,
// and the block of the photo the page shows, for drawing the page again at
// a printer's resolution from the photo file itself.
struct PreparedPhoto {
  std::filesystem::path file;  // the photo, as found
  // The name the program opens, for a photo it stretches itself; empty when
  // the photo is framed already.
  std::string program_name;
  // Crop and fit: the photo framed to the frame's size, which the program's
  // stretch copies pixel for pixel.
  std::optional<Bitmap> framed;
  PhotoArea from;
  Rect to;
};

// The photos made ready, one for each in order. Each photo is read first,
// so that a photo that cannot be read stops the run before a page is made.
// With stretch the program reads each one as the window does, by its name;
// crop and fit are framed here, held in memory until their page. Up to
// `jobs` photos are read at once; the problem told is the first photo's in
// order that has one, as when they are read one after the other.
std::variant<std::vector<PreparedPhoto>, PhotoProblem> PreparePhotos(
    const std::vector<std::filesystem::path>& photos, PhotoFit fit, int jobs = 1);

// A framed photo as a bitmap file in memory, for the photo dialog: open as
// long as the descriptor is; its name is MemoryFileName(descriptor).
Result<ScopedFd> BitmapFileInMemory(const Bitmap& picture, const char* name);
std::string MemoryFileName(const ScopedFd& file);

}  // namespace pomurino::batch

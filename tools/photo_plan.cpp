/*
 * Finds a folder's photos, puts them in order and makes each one ready for its page.
 * PhotosInFolder filters with IsPhotoName and sorts with ComesBefore; PreparePhotos then runs
 * PreparePhoto on each path, several at once if asked, and gathers the results in the order of the
 * paths. A photo framed here can be written by BitmapFileInMemory to a file without a place on
 * disk, which is opened by the name MemoryFileName gives.
 */
#include "photo_plan.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "commands/photo_save_load/files.h"
#include "image/bmp_file.h"
#include "in_parallel.h"
#include "messages.h"
#include "reasons.h"
#include "system/atomic_file.h"
#include "text/dialog_paths.h"
#include "text/sjis.h"

namespace pomurino::batch {

namespace fs = std::filesystem;

namespace {

// Plain ASCII digits whatever the locale, and fit for negative chars, which std::isdigit is not.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Compares the runs of digits at the front of `a` and `b` by value: without
// their leading zeros, the longer run is the larger number.
int CompareNumbers(std::string_view a, std::string_view b) {
  // Works on the text, so a run too long for an integer cannot overflow. "007" shrinks to "7" and
  // comes before "12", being shorter; "0" and "000" both become empty and are equal.
  const auto significant = [](std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
  };
  const std::string_view x = significant(a), y = significant(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y);
}

}  // namespace

bool IsPhotoName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return HasPhotoNameEnding(name);
}

bool ComesBefore(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t end_a = i, end_b = j;
      while (end_a < a.size() && IsDigit(a[end_a])) ++end_a;
      while (end_b < b.size() && IsDigit(b[end_b])) ++end_b;
      if (const int order = CompareNumbers(a.substr(i, end_a - i), b.substr(j, end_b - j))) {
        return order < 0;
      }
      // Equal values move on past both runs, which may differ in length: "a01b" against "a1c" is
      // decided by b and c.
      i = end_a;
      j = end_b;
      continue;
    }
    // Compared unsigned, so bytes of UTF-8 characters sort after ASCII.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // If just one name has ended, it comes first. If both have, they differ at most in leading
  // zeros, and comparing the bytes keeps two different names from tying, so the order does not
  // depend on how the folder lists them.
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;
}

std::variant<std::vector<fs::path>, PhotoProblem> PhotosInFolder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return PhotoProblem{folder.string(), ReasonOfListing(error)};
  std::vector<fs::path> photos;
  for (const fs::directory_entry& entry : entries) {
    if (!IsPhotoName(entry.path().filename().string())) continue;
    std::error_code not_a_file;
    // Follows symbolic links, so a link to a photo counts; a broken link is passed over without
    // stopping the run.
    if (!entry.is_regular_file(not_a_file)) continue;
    photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end(), [](const fs::path& a, const fs::path& b) {
    return ComesBefore(a.filename().string(), b.filename().string());
  });
  return photos;
}

std::vector<std::string> UnusedPhotos(const std::vector<fs::path>& photos, int pages) {
  std::vector<std::string> unused;
  // With 5 photos and 3 pages, the fourth and fifth are unused. A negative page count is taken as
  // 0.
  for (std::size_t i = static_cast<std::size_t>(std::max(pages, 0)); i < photos.size(); ++i)
    unused.push_back(photos[i].filename().string());
  return unused;
}

std::vector<std::string> RepeatedPhotos(const std::vector<fs::path>& photos, int pages) {
  std::vector<std::string> repeated;
  const std::size_t count = photos.size();
  const std::size_t wanted = static_cast<std::size_t>(std::max(pages, 0));
  // 5 photos over 8 pages show the first 3 again; over 12 pages all 5 are listed, each once. The
  // comparison comes first because the unsigned subtraction would wrap when there are fewer pages
  // than photos.
  const std::size_t shown_again = wanted > count ? std::min(count, wanted - count) : 0;
  for (std::size_t i = 0; i < shown_again; ++i) repeated.push_back(photos[i].filename().string());
  return repeated;
}

namespace {

// One photo made ready, as PreparePhotos says.
std::variant<PreparedPhoto, PhotoProblem> PreparePhoto(const fs::path& photo, PhotoFit fit) {
  const Rect frame = kPhotoFrame;
  const PhotoKind kind = ReadsAs(photo.filename().string(), PhotoKindOfFile(photo));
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
    auto picture = ReadPhotoForFrame(photo, kind, 1, 1, PhotoFit::kCrop);
    if (!picture.ok()) {
      return PhotoProblem{photo.string(), ReasonOfReading(picture.failure(), photo, kind)};
    }
    return PreparedPhoto{absolute, absolute.string(), std::nullopt, PhotoArea{}, frame};
  }
  auto picture = ReadPhotoForFrame(photo, kind, frame.width, frame.height, fit);
  if (!picture.ok()) {
    return PhotoProblem{photo.string(), ReasonOfReading(picture.failure(), photo, kind)};
  }
  auto framed = FramePhoto(picture.value(), frame.width, frame.height, fit);
  if (!framed.ok()) {
    return PhotoProblem{photo.string(), ReasonOfReading(framed.failure(), photo, kind)};
  }
  // Only the two blocks are wanted, so no photo is passed. The decoded size serves as well as the
  // full one, since `from` is in fractions.
  const PhotoHalf half =
      FramedPhotoHalf(nullptr, picture.value().width(), picture.value().height(), frame, fit);
  return PreparedPhoto{photo, {}, std::move(framed).value(), half.from, half.to};
}

}  // namespace

std::variant<std::vector<PreparedPhoto>, PhotoProblem> PreparePhotos(
    const std::vector<fs::path>& photos, PhotoFit fit, int jobs) {
  std::vector<std::optional<std::variant<PreparedPhoto, PhotoProblem>>> made(photos.size());
  // Each job writes only its own slot of a vector sized beforehand, so the slots need no lock.
  // Every slot up to the first problem must be filled, because the loop below reads them in order
  // until it meets one.
  ForEachInParallel(photos.size(), jobs, [&](std::size_t i) {
    made[i] = PreparePhoto(photos[i], fit);
    return std::holds_alternative<PreparedPhoto>(*made[i]);
  });
  // The first photo that cannot be used in order is the one reported, as
  // when they are read one after the other.
  std::vector<PreparedPhoto> prepared;
  for (auto& photo : made) {
    if (auto* problem = std::get_if<PhotoProblem>(&*photo)) return std::move(*problem);
    prepared.push_back(std::get<PreparedPhoto>(std::move(*photo)));
  }
  return prepared;
}

Result<ScopedFd> BitmapFileInMemory(const Bitmap& picture, const char* name) {
  // A file in memory fails only for want of memory (or of descriptors).
  const Failure no_memory{FailureKind::kOutOfMemory, "no file in memory"};
  // The name is a label and need not be unique. Close-on-exec keeps the descriptor out of programs
  // this one starts.
  ScopedFd file(::memfd_create(name, MFD_CLOEXEC));
  if (file.get() < 0) return no_memory;
  FileSink sink(file.get());
  if (!WriteBmp(picture, sink).ok()) return no_memory;
  return file;
}

std::string MemoryFileName(const ScopedFd& file) {
  // Opening this name starts at the file's first byte, wherever writing left the descriptor. It
  // holds only within this process and while `file` is open; afterwards the number may belong to
  // another file.
  return "/proc/self/fd/" + std::to_string(file.get());
}

}  // namespace pomurino::batch

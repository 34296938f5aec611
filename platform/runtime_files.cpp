// The runtime's pictures and files: bitmaps in memory and on disk, the JPEG
// conversions, the program's own folder and file names.
#include <sys/stat.h>

#include "platform/bmp_file.h"
#include "platform/dialog_paths.h"
#include "platform/image_conversion.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"

namespace pomurino {

using namespace runtime_detail;

namespace {

constexpr std::uint8_t kBmpSignature[] = {'B', 'M'};
constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8};  // the SOI marker

// What a failed read of a chosen file means to the person who chose it;
// nullopt for failures that are no fault of the file (memory, the program's
// own arguments), which stay runtime errors. A file that begins like the
// format it was read as, but is refused, is damaged.
std::optional<PictureProblem> ProblemOfReading(const Failure& failure,
                                               const std::filesystem::path& file,
                                               std::span<const std::uint8_t> signature) {
  // Failures outside these cases reach the default and give nullopt, which both Try methods turn
  // into Raise with the original failure.
  switch (failure.kind) {
    case FailureKind::kFileNotFound: {
      // The readers refuse a folder as a file that cannot be opened.
      std::error_code error;
      // The error_code overload answers false when the path cannot be examined, so such a file is
      // reported as missing.
      return std::filesystem::is_directory(file, error) ? PictureProblem::kNotAPicture
                                                        : PictureProblem::kMissing;
    }
    case FailureKind::kTooLarge:
      return PictureProblem::kTooLarge;
    case FailureKind::kNotAnImage:
      // The start of the file is checked again here: one that begins with 'B', 'M' and is refused
      // as a BMP gives kDamaged, while a JPEG offered as a BMP begins with 0xFF, 0xD8 and gives
      // kNotAPicture.
      return FileBeginsWith(file, signature) ? PictureProblem::kDamaged
                                             : PictureProblem::kNotAPicture;
    default:
      return std::nullopt;
  }
}

}  // namespace

// --- Pictures ----------------------------------------------------------------

void Runtime::CreateBitmapObject(Picture& picture) {
  // A picture is either not created, created and empty, or created with an image. This call leads
  // to the empty state from any of them, dropping an image already held.
  Step([&] {
    picture.created = true;
    picture.image.reset();
  });
}

void Runtime::AllocateBitmap(Picture& picture, float width, float height) {
  Step([&] {
    // Only the empty state is accepted, so a picture that holds an image must go through
    // FreeBitmap before it is filled again.
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    const int w = RoundToInteger(width);
    const int h = RoundToInteger(height);
    // The check comes after rounding, so a positive size that rounds to 0 is refused too.
    if (w <= 0 || h <= 0) Raise(error_code::kBadArgument);
    picture.image = ValueOrRaise(Bitmap::Filled(w, h, kWhite));
  });
}

// Only the image goes; created stays true, so the object can be allocated or loaded again, and
// freeing an empty one is no error.
void Runtime::FreeBitmap(Picture& picture) {
  Step([&] {
    if (!picture.created) Raise(error_code::kBadArgument);
    picture.image.reset();
  });
}

Result<Bitmap> Runtime::ReadBitmapOrLastConversion(const std::filesystem::path& file) {
  // The exchange empties the cache on a hit and on a miss alike, so a kept picture serves one load
  // at most and is never handed out after it was moved from.
  std::optional<ConvertedPicture> converted = std::exchange(last_conversion_, std::nullopt);
  // The path must match and the file must still have the identity noted after it was written. A
  // BMP replaced since then, or one whose identity can no longer be found, is left to ReadBmpFile.
  if (converted && converted->path == file && IdentityOf(file) == converted->identity) {
    return std::move(converted->picture);
  }
  converted.reset();  // freed before a large file is read
  return ReadBmpFile(file);
}

// Call this only after the BMP has been written, because the identity is taken from the file on
// disk. Without an identity nothing is kept, and the next load reads the file.
void Runtime::KeepConversion(const std::filesystem::path& bmp, Bitmap picture) {
  if (auto identity = IdentityOf(bmp)) {
    last_conversion_ = ConvertedPicture{bmp, *identity, std::move(picture)};
  }
}

void Runtime::LoadBitmapFile(Picture& picture, const std::string& path) {
  Step([&] {
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    picture.image = ValueOrRaise(ReadBitmapOrLastConversion(FileSystemPath(path)));
  });
}

// Works as LoadBitmapFile does, but returns the problems that lie with the chosen file instead of
// raising them. The picture then stays created and empty, so the same object can be tried with
// another file.
PictureProblem Runtime::TryLoadBitmapFile(Picture& picture, const std::string& path) {
  return Step([&] {
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    const std::filesystem::path file = FileSystemPath(path);
    Result<Bitmap> read = ReadBitmapOrLastConversion(file);
    if (!read.ok()) {
      const auto problem = ProblemOfReading(read.failure(), file, kBmpSignature);
      if (!problem) Raise(read.failure());
      return *problem;
    }
    picture.image = std::move(read).value();
    return PictureProblem::kNone;
  });
}

void Runtime::SaveBitmapFile(Picture& picture, const std::string& path) {
  Step([&] {
    const Bitmap& bitmap = ImageOf(picture);
    const std::filesystem::path target = FileSystemPath(path);
    // The work file in the private folder is scratch; the user's files are
    // flushed to the disk before they replace an older one.
    const bool scratch = target.parent_path() == host_.PrivateFolder();
    // The comparison looks at the direct parent alone: a file in a subfolder of the private folder
    // is written as kDurable.
    RaiseIfFailed(
        WriteBmpFile(bitmap, target, scratch ? Durability::kScratch : Durability::kDurable));
  });
}

float Runtime::BitmapWidth(Picture& picture) {
  return Step([&] { return static_cast<float>(ImageOf(picture).width()); });
}

float Runtime::BitmapHeight(Picture& picture) {
  return Step([&] { return static_cast<float>(ImageOf(picture).height()); });
}

void Runtime::StretchCopy(Picture& destination, float dx, float dy, float dw, float dh,
                          Picture& source, float sx, float sy, float sw, float sh) {
  Step([&] {
    Bitmap& to = ImageOf(destination);
    const Bitmap& from = ImageOf(source);
    const Rect to_rect{RoundToInteger(dx), RoundToInteger(dy), RoundToInteger(dw),
                       RoundToInteger(dh)};
    const Rect from_rect{RoundToInteger(sx), RoundToInteger(sy), RoundToInteger(sw),
                         RoundToInteger(sh)};
    // The source rectangle must lie wholly inside the source. With a source 100 wide, sx 60 and sw
    // 50 intersect to a width of 40, which differs from the request and raises kBadArgument.
    if (to_rect.empty() || from_rect.empty() || Intersect(from_rect, from.bounds()) != from_rect) {
      Raise(error_code::kBadArgument);
    }
    to.stretch_copy(from, from_rect, to_rect);
  });
}

void Runtime::DrawBitmap(Target target, Picture& source, float x, float y, float width,
                         float height) {
  Step([&] {
    const Bitmap& from = ImageOf(source);
    const Rect rect{RoundToInteger(x), RoundToInteger(y), RoundToInteger(width),
                    RoundToInteger(height)};
    if (rect.empty()) Raise(error_code::kBadArgument);
    // A printer target takes the picture only within a page and with coordinate units set to 2. It
    // returns here, since there is no bitmap to stretch into and no window area to report.
    if (PrinterObject* printer = target.printer()) {
      if (!printer->in_page || printer->coordinate_units != 2) Raise(error_code::kDeviceFailure);
      RaiseIfFailed(host_.Printer().DrawPicture(from, rect));
      return;
    }
    Bitmap& to = target.is_window() ? window_drawing_ : ImageOf(*target.picture());
    to.stretch_copy(from, from.bounds(), rect);
    // Drawing for the window lands in window_drawing_, so the touched rectangle has to be
    // reported; a picture target needs no such notice.
    if (target.is_window()) WindowChanged(rect);
  });
}

// Copies without scaling: one width and height serve both sides, and the destination gives only
// the corner.
void Runtime::CopyRegion(Picture& destination, float dx, float dy, float width, float height,
                         Picture& source, float sx, float sy) {
  Step([&] {
    Bitmap& to = ImageOf(destination);
    const Bitmap& from = ImageOf(source);
    const Rect from_rect{RoundToInteger(sx), RoundToInteger(sy), RoundToInteger(width),
                         RoundToInteger(height)};
    if (from_rect.empty()) Raise(error_code::kBadArgument);
    to.copy_block(from, from_rect, {RoundToInteger(dx), RoundToInteger(dy)});
  });
}

void Runtime::DeleteFile(const std::string& path) {
  Step([&] {
    const std::filesystem::path target = FileSystemPath(path);
    std::error_code error;
    // symlink_status does not follow links, so a link is deleted itself, even when it is broken or
    // points to a folder. Real folders are refused here because remove would delete an empty one.
    const auto status = std::filesystem::symlink_status(target, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
      Raise(error_code::kFileNotFound);
    }
    if (!std::filesystem::remove(target, error) || error) Raise(error_code::kDeviceFailure);
  });
}

// Follows links, unlike DeleteFile: a broken link gives false, as do folders and paths that cannot
// be examined.
bool Runtime::FileExists(const std::string& path) {
  return Step([&] {
    std::error_code error;
    return std::filesystem::is_regular_file(FileSystemPath(path), error);
  });
}

// --- Image conversion -------------------------------------------------------------

std::int32_t Runtime::JPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path) {
  return Step([&] {
    // Dropped before the new conversion, so its memory is free while the next JPEG is decoded and
    // a failed conversion leaves no older picture behind.
    last_conversion_.reset();
    const std::filesystem::path bmp = FileSystemPath(bmp_path);
    auto picture = ConvertJpegToBmpKeepingPicture(FileSystemPath(jpeg_path), bmp);
    // A failed conversion is told by the result 1 alone, without its cause; TryJPEG2BMP is the
    // variant that names it.
    if (!picture.ok()) return 1;
    KeepConversion(bmp, std::move(picture).value());
    return 0;
  });
}

PictureProblem Runtime::TryJPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path) {
  return Step([&] {
    last_conversion_.reset();
    const std::filesystem::path jpeg = FileSystemPath(jpeg_path);
    const std::filesystem::path bmp = FileSystemPath(bmp_path);
    // Reading and writing are separate steps so that their failures can be told apart: a bad JPEG
    // becomes a PictureProblem, a failed write is raised.
    Result<Bitmap> picture = ReadJpegFile(jpeg);
    if (!picture.ok()) {
      const auto problem = ProblemOfReading(picture.failure(), jpeg, kJpegSignature);
      if (!problem) Raise(picture.failure());
      return *problem;
    }
    RaiseIfFailed(WriteBmpFile(picture.value(), bmp, Durability::kScratch));
    // The move must follow WriteBmpFile, which still needs the pixels, and the identity can only
    // be taken once the file is there.
    KeepConversion(bmp, std::move(picture).value());
    return PictureProblem::kNone;
  });
}

void Runtime::BMP2JPEG(const std::string& bmp_path, const std::string& jpeg_path,
                       std::int32_t quality, std::int32_t mode) {
  Step([&] {
    const Status status =
        ConvertBmpToJpeg(FileSystemPath(bmp_path), FileSystemPath(jpeg_path), quality, mode);
    // Whatever makes the conversion fail is raised as kWriteFailed; only a path that
    // FileSystemPath refuses gives kBadArgument.
    if (!status.ok()) Raise(error_code::kWriteFailed);
  });
}

std::string Runtime::PrivateFolder() {
  return Step([&] {
    std::filesystem::path folder = host_.PrivateFolder();
    std::error_code error;
    // An existing folder is no error here, and the mode is set to owner-only on each call, whether
    // or not the folder is new.
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    auto text = Utf8ToCp932(folder.string());
    if (!text) Raise(error_code::kBadArgument);
    return *text;
  });
}

// Methods here that take a path from the program pass it through this, inside their own Step, so a
// path that cannot be mapped raises kBadArgument before any file is touched.
std::filesystem::path Runtime::FileSystemPath(const std::string& path) {
  auto file = ProgramPathToFileSystem(path, host_.HomeFolder());
  if (!file) Raise(error_code::kBadArgument);
  return *std::move(file);
}

}  // namespace pomurino

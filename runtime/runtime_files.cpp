// The runtime's pictures and files: bitmaps in memory and on disk, the JPEG
// conversions, the program's own folder and file names.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_encoder.h"
#include "runtime/runtime.h"
#include "runtime_internal.h"
#include "system/atomic_file.h"
#include "text/dialog_paths.h"
#include "text/file_names.h"
#include "work_files.h"

namespace pomurino {

using namespace runtime_detail;

namespace {

// Handed to PictureProblemOf, where these first bytes part a damaged picture of the expected kind
// from a file of another kind.
constexpr std::uint8_t kBmpSignature[] = {'B', 'M'};
constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8};  // the SOI marker

}  // namespace

// Turns a reader's failure into a problem of the picture file itself. An empty answer means that
// the failure is of another sort, and the callers then raise it as it stands. A missing file is
// looked up again here, so the answer tells how the file stands now, not how it stood when the
// reader tried it.
std::optional<PictureProblem> PictureProblemOf(const Failure& failure, const FileLocation& file,
                                               std::span<const std::uint8_t> signature) {
  switch (failure.kind) {
    case FailureKind::kFileNotFound: {
      // The readers refuse a folder as a file that cannot be opened, and a
      // file that is there but could not be opened is one this user may not
      // read.
      struct stat status {};
      // With no flags links are followed, so a link that leads nowhere counts as missing. errno
      // must be read straight after the call, before anything else can set it; EACCES means that a
      // folder on the way may not be searched.
      if (::fstatat(file.folder, file.path.c_str(), &status, 0) != 0) {
        return errno == EACCES ? PictureProblem::kNotPermitted : PictureProblem::kMissing;
      }
      return S_ISDIR(status.st_mode) ? PictureProblem::kNotAPicture : PictureProblem::kNotPermitted;
    }
    case FailureKind::kUnsupportedKind:
      return PictureProblem::kUnsupportedKind;
    case FailureKind::kTooLarge:
      return PictureProblem::kTooLarge;
    case FailureKind::kPartMissing:
      return PictureProblem::kPartMissing;
    case FailureKind::kPartNotTrusted:
      return PictureProblem::kPartNotTrusted;
    case FailureKind::kNotAnImage:
      // For example, with the bitmap signature a refused file that starts with 'B', 'M' is
      // damaged, while a text file starting with other bytes is not a picture.
      return FileBeginsWith(file, signature) ? PictureProblem::kDamaged
                                             : PictureProblem::kNotAPicture;
    default:
      return std::nullopt;
  }
}

// --- Pictures ----------------------------------------------------------------

Bitmap& Runtime::ChangedImageOf(Picture& picture) {
  if (!picture.image) Raise(error_code::kBadArgument);
  // The work files hear of the change before the caller gets a reference it may draw through or
  // move from. ImageOf, for reading only, has no such step.
  RaiseIfFailed(work_files_->Unlend(*picture.image));
  return *picture.image;
}

// Offers the image to the work files first, then empties the picture whatever became of the image
// there. Without an image it does nothing, so freeing twice does no harm.
void Runtime::GiveUpImage(Picture& picture) {
  if (picture.image) work_files_->Adopt(*picture.image);
  picture.image.reset();
}

// A picture has two states to keep apart: created, and holding an image. Creating it again drops
// the image it held, so that it can be allocated or loaded anew.
void Runtime::CreateBitmapObject(Picture& picture) {
  Step([&] {
    picture.created = true;
    GiveUpImage(picture);
  });
}

// Takes only a created picture without an image; one that already has an image must go through
// FreeBitmap first.
void Runtime::AllocateBitmap(Picture& picture, float width, float height) {
  Step([&] {
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    const int w = RoundToInteger(width);
    const int h = RoundToInteger(height);
    // Checked after the rounding, since the whole numbers are what the bitmap gets: each must be
    // at least 1.
    if (w <= 0 || h <= 0) Raise(error_code::kBadArgument);
    picture.image = ValueOrRaise(Bitmap::Filled(w, h, kWhite, pictures_));
  });
}

// The picture stays created, so it can be allocated or loaded again. Having no image to free is no
// error; not having been created is.
void Runtime::FreeBitmap(Picture& picture) {
  Step([&] {
    if (!picture.created) Raise(error_code::kBadArgument);
    GiveUpImage(picture);
  });
}

Bitmap Runtime::TakeBitmap(Picture& picture) {
  return Step([&] {
    if (!picture.created) Raise(error_code::kBadArgument);
    // ChangedImageOf raises when there is no image, so what is moved out here is a real bitmap,
    // and the work files know before it leaves the picture.
    Bitmap taken = std::move(ChangedImageOf(picture));
    // Moving from the image leaves the optional filled with a moved-from bitmap. Without the reset
    // the picture would still pass for one with an image, and AllocateBitmap and the loaders would
    // refuse it.
    picture.image.reset();
    return taken;
  });
}

void Runtime::LoadBitmapFile(Picture& picture, const std::string& path) {
  Step([&] {
    // The file to be read may be the one still being written behind the program, so that writing
    // is finished first. If it failed, the failure is raised here and nothing is read.
    SettleWorkFile();
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    picture.image = ValueOrRaise(work_files_->Read(FileSystemLocation(path)));
  });
}

// Like LoadBitmapFile, but a problem of the file is returned for the program to tell the user.
// Wrong use of the picture, a failed work file and failures that PictureProblemOf does not know
// are still raised.
PictureProblem Runtime::TryLoadBitmapFile(Picture& picture, const std::string& path) {
  return Step([&] {
    SettleWorkFile();
    if (!picture.created || picture.image) Raise(error_code::kBadArgument);
    // Kept in a variable because the failure is judged by looking at the same file again.
    const FileLocation file = FileSystemLocation(path);
    Result<Bitmap> read = work_files_->Read(file);
    if (!read.ok()) {
      const auto problem = PictureProblemOf(read.failure(), file, kBmpSignature);
      if (!problem) Raise(read.failure());
      return *problem;
    }
    picture.image = std::move(read).value();
    return PictureProblem::kNone;
  });
}

// Success means different things for the two targets. A user's file has been written; for a work
// file the writing may still be under way, and a later failure comes out of the next Finish,
// mostly by way of SettleWorkFile.
Status Runtime::WriteBitmap(const Bitmap& bitmap, const FileLocation& target) {
  // The user's files are flushed to the disk before they replace an older
  // one; work files are written behind the program.
  Status status =
      target.in_folder()
          ? work_files_->Start(bitmap, target)
          : WriteUserFile(target, [&](FileSink& file) { return WriteBmp(bitmap, file); });
  if (status.ok()) work_files_->Written(target);
  return status;
}

void Runtime::SaveBitmapFile(Picture& picture, const std::string& path) {
  Step([&] {
    SettleWorkFile();
    const Bitmap& bitmap = ImageOf(picture);
    const FileLocation target = FileSystemLocation(path);
    // Saving asks for kFinishFirst, where the reading and converting in these operations ask for
    // kEndAtOnce.
    RaiseIfFailed(Aside(OnClose::kFinishFirst, [&] { return WriteBitmap(bitmap, target); }));
  });
}

// An empty answer means success. The name's length is tested before anything is written, and
// failures that are no problem of writing are raised by ProblemOfWriting.
std::optional<WriteProblem> Runtime::TrySaveBitmapFile(Picture& picture, const std::string& path) {
  return Step([&]() -> std::optional<WriteProblem> {
    SettleWorkFile();
    const Bitmap& bitmap = ImageOf(picture);
    const std::optional<FileLocation> target = SaveLocation(path);
    if (!target) return WriteProblem::kNameTooLong;
    const Status status =
        Aside(OnClose::kFinishFirst, [&] { return WriteBitmap(bitmap, *target); });
    if (status.ok()) return std::nullopt;
    return ProblemOfWriting(status, *target);
  });
}

std::optional<FileLocation> Runtime::SaveLocation(const std::string& path) {
  const auto file = ProgramPathToFileSystem(path, host_.HomeFolder());
  if (!file) Raise(error_code::kBadArgument);  // the dialogs take no such name
  // PATH_MAX counts the closing null byte, so a name of exactly PATH_MAX bytes is already too
  // long. The test must come before FileSystemLocation, which raises for the same length instead
  // of letting the caller report it.
  if (file->native().size() >= PATH_MAX) return std::nullopt;
  return FileSystemLocation(path);
}

// To be called with a failed status only, since it reads the failure. The kinds listed are looked
// into at the target; for the others Raise does not return, so the default branch needs no value.
WriteProblem Runtime::ProblemOfWriting(const Status& status, const FileLocation& target) {
  switch (status.failure().kind) {
    case FailureKind::kCannotCreate:
    case FailureKind::kWriteFailed:
    case FailureKind::kBadArgument:
      return WriteProblemAt(target, status.failure());
    default:
      Raise(status.failure());
  }
}

// Called before an operation reads, replaces, deletes or looks for a file by name, so that it
// meets finished files. It is also where a failed write of an earlier SaveBitmapFile is raised,
// perhaps in an operation on quite another file.
void Runtime::SettleWorkFile() {
  RaiseIfFailed(Aside(OnClose::kEndAtOnce, [&] { return work_files_->Finish(); }));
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
    Bitmap& to = ChangedImageOf(destination);
    const Bitmap& from = ImageOf(source);
    const Rect to_rect{RoundToInteger(dx), RoundToInteger(dy), RoundToInteger(dw),
                       RoundToInteger(dh)};
    const Rect from_rect{RoundToInteger(sx), RoundToInteger(sy), RoundToInteger(sw),
                         RoundToInteger(sh)};
    // The source area must lie wholly inside the source: with a source 100 wide, sx 90 and sw 20
    // reach to 110, the intersection ends at 100, and the two rectangles differ. The destination
    // area need only have a size.
    if (to_rect.empty() || from_rect.empty() || Intersect(from_rect, from.bounds()) != from_rect) {
      Raise(error_code::kBadArgument);
    }
    to.stretch_copy(from, from_rect, to_rect);
  });
}

// Draws the whole source, scaled into the given rectangle, on a page, on the window or on another
// picture. The source and the rectangle are checked first for all three.
void Runtime::DrawBitmap(Target target, Picture& source, float x, float y, float width,
                         float height) {
  Step([&] {
    const Bitmap& from = ImageOf(source);
    const Rect rect{RoundToInteger(x), RoundToInteger(y), RoundToInteger(width),
                    RoundToInteger(height)};
    if (rect.empty()) Raise(error_code::kBadArgument);
    if (PrinterObject* printer = target.printer()) {
      // A page must have been started and the coordinate units set to 2 beforehand, the same
      // condition as in DrawPage.
      if (!printer->in_page || printer->coordinate_units != 2) Raise(error_code::kDeviceFailure);
      RaiseIfFailed(host_.Printer().DrawPicture(from, rect));
      return;
    }
    Bitmap& to = target.is_window() ? window_drawing_ : ChangedImageOf(*target.picture());
    if (to.bounds().empty()) return;  // an unseen window
    to.stretch_copy(from, from.bounds(), rect);
    // Only the window has a shown copy to bring up to date. The rectangle may reach past the
    // window's edge, as WindowChanged cuts it.
    if (target.is_window()) WindowChanged(rect);
  });
}

// Copies without scaling, so one width and height serve both pictures. Only the size is checked
// here; the positions go to copy_block as given.
void Runtime::CopyRegion(Picture& destination, float dx, float dy, float width, float height,
                         Picture& source, float sx, float sy) {
  Step([&] {
    Bitmap& to = ChangedImageOf(destination);
    const Bitmap& from = ImageOf(source);
    const Rect from_rect{RoundToInteger(sx), RoundToInteger(sy), RoundToInteger(width),
                         RoundToInteger(height)};
    if (from_rect.empty()) Raise(error_code::kBadArgument);
    to.copy_block(from, from_rect, {RoundToInteger(dx), RoundToInteger(dy)});
  });
}

void Runtime::DeleteFile(const std::string& path) {
  Step([&] {
    SettleWorkFile();
    const FileLocation target = FileSystemLocation(path);
    struct stat status {};
    // A link is looked at itself, not what it leads to, because unlinkat removes the link as well.
    // So a link that leads nowhere can still be deleted. A folder is answered like a missing file.
    if (::fstatat(target.folder, target.path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(status.st_mode)) {
      Raise(error_code::kFileNotFound);
    }
    if (::unlinkat(target.folder, target.path.c_str(), 0) != 0) Raise(error_code::kDeviceFailure);
  });
}

bool Runtime::FileExists(const std::string& path) {
  return Step([&] {
    SettleWorkFile();
    const FileLocation file = FileSystemLocation(path);
    struct stat status {};
    // Links are followed here, unlike in DeleteFile: a link to an ordinary file exists, one that
    // leads nowhere does not. Folders and files that cannot be looked up also give false.
    return ::fstatat(file.folder, file.path.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode);
  });
}

// --- Image conversion -------------------------------------------------------------

std::int32_t Runtime::JPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path) {
  return Step([&] {
    SettleWorkFile();
    // The picture kept from an earlier conversion is given up before the new one starts, and Keep
    // follows only on success. WriteJpegOfBitmapFile uses a kept picture in place of the file, so
    // the two must not differ.
    work_files_->Forget();
    const FileLocation bmp = FileSystemLocation(bmp_path);
    auto picture = ConvertJpegToWorkFile(FileSystemLocation(jpeg_path), bmp, true);
    if (!picture.ok()) {
      // An older file of that name may still be there: it must not pass for
      // this picture.
      work_files_->ConversionFailed(bmp);
      // Every failure of the conversion becomes 1 here, without its reason; TryJPEG2BMP is the
      // call that tells the reason.
      return 1;
    }
    work_files_->Keep(bmp, std::move(picture).value());
    return 0;
  });
}

// The common path of TryJPEG2BMP and TryPhotoToBMP, which differ only in the readers and the
// signature they pass. It follows the order of JPEG2BMP: settle, forget, convert, keep.
PictureProblem Runtime::TryConvertToBmp(const std::string& photo_path, const std::string& bmp_path,
                                        PhotoReaders readers,
                                        std::span<const std::uint8_t> signature) {
  return Step([&] {
    SettleWorkFile();
    work_files_->Forget();
    const FileLocation photo = FileSystemLocation(photo_path);
    const FileLocation bmp = FileSystemLocation(bmp_path);
    Result<Bitmap> picture = ConvertPhotoToWorkFile(photo, bmp, readers);
    if (!picture.ok()) {
      // The bitmap file's failures are no problem of the photo's.
      const auto problem = PictureProblemOf(picture.failure(), photo, signature);
      if (!problem) Raise(picture.failure());
      return *problem;
    }
    // Keeps the decoded picture under the bitmap's name, so that a later BMP2JPEG of that name can
    // encode it without reading the file.
    work_files_->Keep(bmp, std::move(picture).value());
    return PictureProblem::kNone;
  });
}

// With work files in memory the bitmap's name plays no part and the JPEG file is only read.
// Otherwise the bitmap file is written in the same go and the picture still comes back, for the
// caller to keep.
Result<Bitmap> Runtime::ConvertJpegToWorkFile(const FileLocation& jpeg, const FileLocation& bmp,
                                              bool remove_on_failure) {
  if (work_files_->in_memory())
    return Aside(OnClose::kEndAtOnce, [&] { return ReadJpegFile(jpeg); });
  // The system frees a replaced file's space only when its last descriptor closes. Holding one
  // over the conversion puts that off until CloseApart, so this must come before the conversion.
  ScopedFd replaced = WorkFiles::HoldReplaced(bmp);
  Result<Bitmap> picture = Aside(OnClose::kEndAtOnce, [&] {
    return remove_on_failure ? ConvertJpegToBmpKeepingPicture(jpeg, bmp)
                             : ReadJpegFileWritingBmp(jpeg, bmp);
  });
  work_files_->CloseApart(replaced);
  return picture;
}

Result<Bitmap> Runtime::ConvertPhotoToWorkFile(const FileLocation& photo, const FileLocation& bmp,
                                               PhotoReaders readers) {
  if (work_files_->in_memory()) {
    // A photo read ahead is used only for JPEG readers and only while work files are in memory, as
    // no bitmap file is written on this way. If Take has nothing for this photo, it is read as
    // usual.
    if (readers.jpeg && photo_ahead_) {
      if (std::optional<Bitmap> ahead = photo_ahead_->Take(photo)) return std::move(*ahead);
    }
    return Aside(OnClose::kEndAtOnce, [&] { return readers.read(photo); });
  }
  ScopedFd replaced = WorkFiles::HoldReplaced(bmp);
  Result<Bitmap> picture =
      Aside(OnClose::kEndAtOnce, [&] { return readers.read_writing_bmp(photo, bmp); });
  work_files_->CloseApart(replaced);
  return picture;
}

PictureProblem Runtime::TryJPEG2BMP(const std::string& jpeg_path, const std::string& bmp_path) {
  // The plus sign turns the lambda into a plain function pointer. The last value marks these as
  // JPEG readers, which lets ConvertPhotoToWorkFile use a photo read ahead.
  constexpr PhotoReaders kJpegReaders{+[](const FileLocation& jpeg) { return ReadJpegFile(jpeg); },
                                      ReadJpegFileWritingBmp, true};
  return TryConvertToBmp(jpeg_path, bmp_path, kJpegReaders, kJpegSignature);
}

PictureProblem Runtime::TryPhotoToBMP(const std::string& photo_path, const std::string& bmp_path) {
  // Told by its content, so any refusal of a file still there is damage.
  constexpr PhotoReaders kPlugInReaders{ReadPlugInPhotoFile, ReadPlugInPhotoFileWritingBmp};
  return TryConvertToBmp(photo_path, bmp_path, kPlugInReaders, {});
}

PhotoKind Runtime::PhotoKindOfFile(const std::string& path) {
  return Step([&] {
    SettleWorkFile();
    // The namespace is needed: without it the name would mean this member function, not the free
    // function.
    return pomurino::PhotoKindOfFile(FileSystemLocation(path));
  });
}

// Does not settle the work file first, as the others do: WriteJpegOfBitmapFile can encode a page
// that is still being written, and finishes the work file itself.
void Runtime::BMP2JPEG(const std::string& bmp_path, const std::string& jpeg_path,
                       std::int32_t quality, std::int32_t mode) {
  Step([&] {
    const FileLocation bmp = FileSystemLocation(bmp_path), jpeg = FileSystemLocation(jpeg_path);
    const JpegOfBitmap written = Aside(
        OnClose::kFinishFirst, [&] { return WriteJpegOfBitmapFile(bmp, jpeg, quality, mode); });
    // The work file's failure goes first and keeps its own kind; only then is the JPEG file's
    // looked at.
    RaiseIfFailed(written.bitmap_file);
    const Status& status = written.jpeg_file;
    // A target the user may not replace, or one longer than the system takes,
    // is refused as for a bitmap; any other failure is a failed write.
    if (!status.ok() && (status.failure().kind == FailureKind::kBadArgument ||
                         status.failure().kind == FailureKind::kCannotCreate)) {
      RaiseIfFailed(status);
    }
    if (!status.ok()) Raise(error_code::kWriteFailed);
  });
}

std::optional<WriteProblem> Runtime::TryBMP2JPEG(const std::string& bmp_path,
                                                 const std::string& jpeg_path, std::int32_t quality,
                                                 std::int32_t mode) {
  return Step([&]() -> std::optional<WriteProblem> {
    const FileLocation bmp = FileSystemLocation(bmp_path);
    const std::optional<FileLocation> jpeg = SaveLocation(jpeg_path);
    if (!jpeg) {
      // This way out skips WriteJpegOfBitmapFile, which would have finished the work file, so it
      // is done here. Its failure is raised rather than hidden behind the long name.
      SettleWorkFile();
      return WriteProblem::kNameTooLong;
    }
    const JpegOfBitmap written = Aside(
        OnClose::kFinishFirst, [&] { return WriteJpegOfBitmapFile(bmp, *jpeg, quality, mode); });
    // The work file on a full disk keeps the JPEG file from being saved as
    // much as its own failure does.
    if (!written.bitmap_file.ok()) return ProblemOfWriting(written.bitmap_file, bmp);
    if (!written.jpeg_file.ok()) return ProblemOfWriting(written.jpeg_file, *jpeg);
    return std::nullopt;
  });
}

// Takes the picture from the first place that has it: the bitmap still being written, the one kept
// in memory, or the bitmap file. The two statuses are kept apart so that the callers can tell
// which file failed.
Runtime::JpegOfBitmap Runtime::WriteJpegOfBitmapFile(const FileLocation& bmp,
                                                     const FileLocation& jpeg, std::int32_t quality,
                                                     std::int32_t mode) {
  JpegOfBitmap written;
  // The page just saved into the work file goes to the encoder as it is in
  // memory, the same picture the file would give, while the file is still
  // being written: the JPEG file takes its name only once the work file is
  // there, so that a failure of either leaves the JPEG file as it was.
  if (const Bitmap* being_written = work_files_->BeingWritten(bmp)) {
    auto encoded = EncodeJpeg(*being_written, quality, mode);
    if (encoded.ok()) {
      // The last function runs once the JPEG data is written and before the file is renamed. Its
      // assignment both records the work file's status for the caller and returns it, so a failed
      // work file stops the rename.
      written.jpeg_file = WriteUserFile(
          jpeg, [&](FileSink& file) { return file.Write(encoded.value()); },
          [&] { return written.bitmap_file = work_files_->Finish(); });
    } else {
      written.jpeg_file = encoded.status();
    }
    // When the JPEG file failed before it.
    if (written.bitmap_file.ok()) written.bitmap_file = work_files_->Finish();
    return written;
  }
  // From here on the bitmap may have to be read from its file, so it must be complete. After a
  // failure no JPEG file is begun.
  written.bitmap_file = work_files_->Finish();
  if (!written.bitmap_file.ok()) return written;
  const Bitmap* kept = work_files_->KeptFor(bmp);
  // With saves_ the encoding is done here and only the finished bytes go through WriteUserFile.
  // Without it, WriteJpegFile does both, and with no kept picture the bitmap file is converted.
  if (kept && saves_) {
    auto encoded = EncodeJpeg(*kept, quality, mode);
    written.jpeg_file =
        encoded.ok()
            ? WriteUserFile(jpeg, [&](FileSink& file) { return file.Write(encoded.value()); })
            : encoded.status();
    return written;
  }
  written.jpeg_file =
      kept ? WriteJpegFile(*kept, jpeg, quality, mode) : ConvertBmpToJpeg(bmp, jpeg, quality, mode);
  return written;
}

// The one way for user files written from memory: through saves_ where there is one, otherwise
// written atomically and flushed. before_rename can still stop the new file from taking its name.
Status Runtime::WriteUserFile(const FileLocation& target,
                              const std::function<Status(FileSink&)>& produce,
                              const std::function<Status()>& before_rename) {
  return saves_ ? saves_->Write(target, produce, before_rename)
                : WriteFileAtomically(target, produce, Durability::kDurable, before_rename);
}

std::string Runtime::PrivateFolder() {
  return Step([&] {
    auto text = FileSystemNameToProgram(OpenedPrivateFolder().path().native());
    // The folder's path may hold characters that the program's code page lacks; such a path cannot
    // be given to the program and is refused.
    if (!text) Raise(error_code::kBadArgument);
    return *text;
  });
}

// Opens the folder on the first call and gives the same one afterwards. Until then
// FileSystemLocation cannot tell work files from the user's, and WriteBitmap treats them all as
// user files.
const CheckedFolder& Runtime::OpenedPrivateFolder() {
  if (!private_folder_) {
    std::string problem;
    // A descriptor that the host already has is checked and used alone: if the check fails, the
    // fallback folder is not tried. The fallback belongs to the other branch.
    if (const int opened = host_.PrivateFolderDescriptor(); opened >= 0) {
      FolderOrProblem checked = CheckOpenedFolder(opened, host_.PrivateFolder());
      private_folder_ = std::move(checked.folder);
      if (!private_folder_) {
        problem = "作業用のフォルダ " + host_.PrivateFolder().string() + " は" +
                  FolderProblemText(checked.problem) + "。";
      }
    } else {
      private_folder_ = pomurino::OpenPrivateFolder(host_.PrivateFolder(),
                                                    host_.FallbackPrivateFolder(), problem);
    }
    if (!private_folder_) {
      host_.ReportFatalError(problem);
      // There is no going on without the folder. Throwing here also means that callers get a valid
      // reference and need no test.
      throw ProgramEnd{1};
    }
  }
  return *private_folder_;
}

void Runtime::RemoveLeftWorkFiles() {
  const CheckedFolder& folder = OpenedPrivateFolder();
  // closedir closes the descriptor it was given, so the listing gets one of its own and the
  // folder's stays open for later work files.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Clearing up is not needed for the run, so a folder that cannot be listed is left as it is.
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    // Exactly "work" and two digits: work07 is removed, while work7, work123 and work1a stay. The
    // casts are needed because isdigit must not be given a negative char.
    const bool work_file = name.size() == 6 && name.starts_with("work") &&
                           std::isdigit(static_cast<unsigned char>(name[4])) &&
                           std::isdigit(static_cast<unsigned char>(name[5]));
    if (work_file) ::unlinkat(folder.fd(), entry->d_name, 0);
  }
  ::closedir(entries);
}

std::filesystem::path Runtime::FileSystemPath(const std::string& path) {
  auto file = ProgramPathToFileSystem(path, host_.HomeFolder());
  // Refuses a name that cannot be translated and one that leaves no room for the closing null byte
  // within PATH_MAX. SaveLocation tests the length itself to report it instead.
  if (!file || file->native().size() >= PATH_MAX) Raise(error_code::kBadArgument);
  return *std::move(file);
}

FileLocation Runtime::FileSystemLocation(const std::string& path) {
  std::filesystem::path file = FileSystemPath(path);
  // Only files directly in the private folder are named relative to its descriptor. With the
  // folder /p, /p/work01 becomes work01 in the open folder, while /p/a/work01 keeps its whole
  // path. This choice also decides which way WriteBitmap takes.
  if (private_folder_ && file.parent_path() == private_folder_->path()) {
    return FileLocation(private_folder_->fd(), file.filename());
  }
  return file;
}

}  // namespace pomurino

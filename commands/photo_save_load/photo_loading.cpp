/*
 * Reads picture files for the photo and page commands, and puts a chosen photo into the page's top
 * half. ReadPictureForPage allocates the frame and calls ReadPictureFile, which decides the kind
 * and converts whatever is not a bitmap to the work file; a failure ends in
 * ReportUnreadablePicture. The work file is shared by the conversions, so a picture has to be
 * loaded from it before the next one runs. The name helpers look only at the text of a name and do
 * not open the file.
 */
#include "commands/photo_save_load/files.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "picture_file.h"
#include "text/sjis.h"

namespace pomurino {

using namespace pomurino::literals;

bool ListedByPhotoDialog(std::string_view name) {
  // The dot must stand exactly fourth from the end, so "photo.jpeg" is not listed: a "j" stands
  // there.
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string extension(name.substr(name.size() - 3));
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == "JPG" || extension == "BMP";
}

bool HasPhotoNameEnding(std::string_view name) {
  const auto ends_with = [name](std::string_view ending) {
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    // Only the name's side is lowered, so the entries of kPhotoNameEndings must be written in
    // lower case to match at all.
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  };
  return std::any_of(std::begin(kPhotoNameEndings), std::end(kPhotoNameEndings), ends_with);
}

std::string PhotoDialogFilter() {
  // Builds one space-separated list in upper case, beginning "*.JPG *.JPEG *.JPE *.BMP".
  std::string patterns;
  for (std::string_view ending : kPhotoNameEndings) {
    if (!patterns.empty()) patterns += ' ';
    patterns += '*';
    for (char c : ending)
      patterns += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return u8"ｼﾞｪｲﾍﾟｸﾞ(*.JPG);ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP);読める写真すべて("_sj + patterns + ")";
}

PictureProblem ReadPictureFile(ProgramState& state, const std::string& path, std::string& extension,
                               Picture& picture) {
  Runtime& rt = state.rt;
  // Three bytes are enough for the name test, which knows only "JPG" and "jpg". A name ending in
  // ".jpeg" gives "peg", and then the content decides.
  extension = rt.RightPart(path, 3);
  const PhotoKind kind = ReadsAs(extension, rt.PhotoKindOfFile(path));
  if (kind == PhotoKind::kBmp) return rt.TryLoadBitmapFile(picture, path);
  // The work file is replaced only by a photo read whole, so a failed
  // conversion can neither show an older picture nor lose it.
  const PictureProblem problem = kind == PhotoKind::kJpeg
                                     ? rt.TryJPEG2BMP(path, state.workFilePath)
                                     : rt.TryPhotoToBMP(path, state.workFilePath);
  if (problem != PictureProblem::kNone) return problem;
  return rt.TryLoadBitmapFile(picture, state.workFilePath);
}

std::u8string_view ReasonText(PictureProblem problem) {
  // Stops the build when the pixel limit changes, because the kTooLarge text below spells the
  // limit out as 16384 × 16384.
  static_assert(kMaxImagePixels == std::int64_t{16384} * 16384,
                "the message names the pixel limit");
  switch (problem) {
    case PictureProblem::kMissing:
      return u8"見つかりません";
    case PictureProblem::kNotPermitted:
      return u8"読み取りが許可されていません";
    case PictureProblem::kNotAPicture:
      return u8"読める種類（JPEG、BMP、PNG、WebP、HEIC）の写真ではありません";
    case PictureProblem::kUnsupportedKind:
      return u8"このプログラムでは読めない種類の写真です";
    case PictureProblem::kTooLarge:
      return u8"大きすぎて読めません（最大 16384 × 16384）";
    case PictureProblem::kPartMissing:  // told by PartNoticeFor, which names the part
    case PictureProblem::kPartNotTrusted:
    case PictureProblem::kDamaged:
    case PictureProblem::kNone:  // not reported; kept for a complete switch
      break;
  }
  return u8"壊れているか途中で切れていて読めません";
}

void ReportUnreadablePicture(ProgramState& state, const std::string& path, PictureProblem problem) {
  Runtime& rt = state.rt;
  std::string reason;
  if (problem == PictureProblem::kPartMissing || problem == PictureProblem::kPartNotTrusted) {
    // The plug-in of the photo's kind, which only a plug-in kind can miss.
    const PhotoKind kind = ReadsAs(rt.RightPart(path, 3), rt.PhotoKindOfFile(path));
    // The failure is rebuilt from the problem code and the plug-in file of the photo's kind,
    // because a PictureProblem does not carry the name of the missing part.
    reason = PartNoticeFor({problem == PictureProblem::kPartMissing ? FailureKind::kPartMissing
                                                                    : FailureKind::kPartNotTrusted,
                            PlugInFileOf(kind)});
  } else {
    reason = ProgramText(ReasonText(problem));
  }
  rt.MessageBox(Dialog::kPhotoUnreadable, ProgramText(kProgramCaption), path + "\n" + reason,
                kButtonsOk, kIconStop);
}

// On success the caller holds both bitmaps and has to free them or pass them on; on failure the
// frame is already freed and the size variables keep their old values.
bool ReadPictureForPage(ProgramState& state, const std::string& path, PictureForPage target) {
  Runtime& rt = state.rt;
  rt.AllocateBitmap(target.frame, target.frame_width, target.frame_height);
  const PictureProblem problem =
      ReadPictureFile(state, path, state.files.fileExtension, target.picture);
  if (problem != PictureProblem::kNone) {
    rt.FreeBitmap(target.frame);
    ReportUnreadablePicture(state, path, problem);
    return false;
  }
  target.picture_width = rt.BitmapWidth(target.picture);
  target.picture_height = rt.BitmapHeight(target.picture);
  return true;
}

void LoadPhoto(ProgramState& state) {
  Runtime& rt = state.rt;
  FileState& f = state.files;

  f.fileFilter = PhotoDialogFilter();
  f.photoPath = rt.OpenFileDialog(u8"写真を呼び出す"_sj, state.photoDialogPath, f.fileFilter, 1);
  if (f.photoPath == kCancelText) return;

  if (!ReadPictureForPage(state, f.photoPath,
                          {state.photoFrame, state.pageWidth, state.halfPageHeight,
                           state.photoImage, f.photoWidth, f.photoHeight})) {
    return;
  }

  // The whole photo is stretched to fill the frame inside its margin, so its proportions are not
  // kept. With a 640 x 480 top half the area is 580 x 420.
  rt.StretchCopy(state.photoFrame, 30, 30, state.pageWidth - 60, state.halfPageHeight - 60,
                 state.photoImage, 0, 0, f.photoWidth, f.photoHeight);
  rt.DrawBitmap(kMainWindow, state.photoFrame, 290, 30, state.previewWidth, state.previewHeight);
  // Only the upper 480 rows of the page image are replaced; whatever is in the lower half stays.
  rt.CopyRegion(state.pageImage, 0, 0, 640, 480, state.photoFrame, 0, 0);
  // The photo's own pixels stay with the page, for a print at the printer's
  // resolution: decoded once, and safe from the next conversion that
  // replaces the work file.
  const Rect to{30, 30, state.pageWidth - 60, state.halfPageHeight - 60};
  // The photo bitmap is handed to the page recipe here, so only the frame is freed afterwards. The
  // rectangle repeats the one used for the stretch above; change both together or a print will
  // place the photo differently.
  state.pageRecipe.top =
      PhotoHalf{std::make_shared<DecodedPhoto>(rt.TakeBitmap(state.photoImage)), PhotoArea{}, to};
  rt.FreeBitmap(state.photoFrame);
}

}  // namespace pomurino

/*
 * Puts a photo the user picks into the top half of the page. ReadPictureFile loads it, by way of
 * the work file for a JPEG; LoadPhoto then stretches it into a frame bitmap, and that frame goes
 * to both the preview and the page image.
 */
#include "files/files.h"
#include "files/picture_file.h"
#include "platform/sjis.h"

namespace pomurino {

using namespace pomurino::literals;

void ReadPictureFile(ProgramState& state, const std::string& path, std::string& extension,
                     Picture& picture) {
  Runtime& rt = state.rt;
  // Three bytes, compared exactly: "photo.jpeg" gives "peg" and is read as a bitmap file, as
  // "photo.Jpg" is.
  extension = rt.RightPart(path, 3);
  if (extension == "JPG" || extension == "jpg") {
    // A failed conversion leaves no work file, so the read below fails instead
    // of showing an older picture.
    rt.JPEG2BMP(path, state.workFilePath);
    rt.LoadBitmapFile(picture, state.workFilePath);
  } else {
    rt.LoadBitmapFile(picture, path);
  }
}

void LoadPhoto(ProgramState& state) {
  Runtime& rt = state.rt;
  FileState& f = state.files;

  f.fileFilter = u8"ｼﾞｪｲﾍﾟｸﾞ(*.JPG);ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP)"_sj;
  f.photoPath = rt.OpenFileDialog(u8"写真を呼び出す"_sj, state.photoDialogPath, f.fileFilter, 1);
  if (f.photoPath == kCancelText) return;

  rt.AllocateBitmap(state.photoFrame, state.pageWidth, state.halfPageHeight);
  ReadPictureFile(state, f.photoPath, f.fileExtension, state.photoImage);
  f.photoWidth = rt.BitmapWidth(state.photoImage);
  f.photoHeight = rt.BitmapHeight(state.photoImage);

  // Starting at 30 and taking 60 off leaves a border of 30 on each side: a frame 640 wide would
  // hold a photo 580 wide.
  rt.StretchCopy(state.photoFrame, 30, 30, state.pageWidth - 60, state.halfPageHeight - 60,
                 state.photoImage, 0, 0, f.photoWidth, f.photoHeight);
  rt.DrawBitmap(kMainWindow, state.photoFrame, 290, 30, state.previewWidth, state.previewHeight);
  rt.CopyRegion(state.pageImage, 0, 0, 640, 480, state.photoFrame, 0, 0);
  rt.FreeBitmap(state.photoImage);
  rt.FreeBitmap(state.photoFrame);
}

}  // namespace pomurino

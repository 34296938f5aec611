/*
 * Stretches a picture the user picks over the whole page, shows it in the main window's preview
 * and copies it into the page image. The picture and the page-sized bitmap it is stretched into
 * serve this command alone and are freed at its end.
 */
#include "files/files.h"
#include "picture_file.h"
#include "text/sjis.h"

namespace pomurino {

using namespace pomurino::literals;

void LoadCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  FileState& f = state.files;

  f.fileFilter = u8"ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP);ｼﾞｪｲﾍﾟｸﾞ(*.JPG)"_sj;
  f.loadPath = rt.OpenFileDialog(u8"カレンダーの読込"_sj, state.loadDialogPath, f.fileFilter, 1);
  if (f.loadPath == kCancelText) return;

  rt.AllocateBitmap(state.loadedPage, state.pageWidth, 2 * state.halfPageHeight);
  const PictureProblem problem =
      ReadPictureFile(state, f.loadPath, f.fileExtension, state.loadedImage);
  if (problem != PictureProblem::kNone) {
    // The failed read left loadedImage empty, so the page bitmap is the one thing to free.
    rt.FreeBitmap(state.loadedPage);
    ReportUnreadablePicture(state, f.loadPath, problem);
    return;
  }
  f.loadedWidth = rt.BitmapWidth(state.loadedImage);
  f.loadedHeight = rt.BitmapHeight(state.loadedImage);

  rt.StretchCopy(state.loadedPage, 0, 0, state.pageWidth, 2 * state.halfPageHeight,
                 state.loadedImage, 0, 0, f.loadedWidth, f.loadedHeight);
  rt.DrawBitmap(kMainWindow, state.loadedPage, 290, 30, state.previewWidth,
                2 * state.previewHeight);
  rt.CopyRegion(state.pageImage, 0, 0, 640, 960, state.loadedPage, 0, 0);
  rt.FreeBitmap(state.loadedImage);
  rt.FreeBitmap(state.loadedPage);
}

}  // namespace pomurino

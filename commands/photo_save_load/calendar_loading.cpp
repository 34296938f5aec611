/*
 * Loads a saved page picture back as the current page: the chosen file is stretched to the full
 * page size, drawn as the preview and copied over the page image.
 */
#include "commands/photo_save_load/files.h"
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

  // A failed read has already freed the frame and shown its message, so nothing is left to undo
  // here.
  if (!ReadPictureForPage(state, f.loadPath,
                          {state.loadedPage, state.pageWidth, 2 * state.halfPageHeight,
                           state.loadedImage, f.loadedWidth, f.loadedHeight})) {
    return;
  }

  rt.StretchCopy(state.loadedPage, 0, 0, state.pageWidth, 2 * state.halfPageHeight,
                 state.loadedImage, 0, 0, f.loadedWidth, f.loadedHeight);
  rt.DrawBitmap(kMainWindow, state.loadedPage, 290, 30, state.previewWidth,
                2 * state.previewHeight);
  rt.CopyRegion(state.pageImage, 0, 0, 640, 960, state.loadedPage, 0, 0);
  state.pageRecipe = PageRecipe{};  // the page is now only its pixels
  // Both bitmaps are still held after a successful read, because ReadPictureForPage frees the
  // frame only when it fails.
  rt.FreeBitmap(state.loadedImage);
  rt.FreeBitmap(state.loadedPage);
}

}  // namespace pomurino

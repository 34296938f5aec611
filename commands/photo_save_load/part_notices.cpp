/*
 * Chooses and fills in the notice for a plug-in that cannot be used: the failure's kind and file
 * name pick a PartNotice, that picks a UTF-8 template, and PartNoticeFor puts the folder and file
 * into it.
 */
#include <string>

#include "commands/photo_save_load/files.h"
#include "photo_plugin/photos.h"
#include "printing_plugin/loader/printing_plug_in.h"
#include "system/plug_in.h"
#include "text/sjis.h"

namespace pomurino {

PartNotice PartNoticeOf(const Failure& part) {
  const std::string_view file = part.message;
  // Tested before the file names, since a refused plug-in gets the same notice whichever one it
  // is.
  if (part.kind == FailureKind::kPartNotTrusted) return PartNotice::kNotTrusted;
  if (file == POMURINO_HEIF_PLUG_IN) return PartNotice::kHeifMissing;
  if (file == kPrintingPlugInFile) return PartNotice::kPrintingMissing;
  return PartNotice::kPhotosMissing;
}

std::u8string_view PartNoticeText(PartNotice notice) {
  switch (notice) {
    case PartNotice::kPhotosMissing:
      return u8"PNG・WebP を読む部品がインストールされていません（%s に %s がありません）";
    case PartNotice::kHeifMissing:
      return u8"HEIC を読む機能がインストールされていません（パッケージ pomurino-heif：%s に %s "
             u8"がありません）";
    case PartNotice::kPrintingMissing:
      return u8"印刷の部品がインストールされていません（%s に %s がありません）";
    case PartNotice::kNotTrusted:
      break;
  }
  return u8"%s の %s は、ほかのユーザーが書き換えられるので読み込みません";
}

std::string PartNoticeFor(const Failure& part) {
  const std::string folder = PlugIn::Folder();
  // A folder name that CP932 cannot express goes in with its UTF-8 bytes instead of being dropped.
  const std::string values[] = {Utf8ToCp932(folder).value_or(folder), part.message};
  const std::string text = ProgramText(PartNoticeText(PartNoticeOf(part)));
  std::string filled;
  std::size_t next = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t mark = text.find("%s", at);
    if (mark == std::string::npos || next == std::size(values)) {
      filled += text.substr(at);
      break;
    }
    // Inserted values are not searched again, so a "%s" inside a folder name stays as it is.
    filled += text.substr(at, mark - at) + values[next++];
    at = mark + 2;
  }
  return filled;
}

}  // namespace pomurino

/*
 * Keeps the words of the message boxes and of the runtime errors in two constant tables, and finds
 * an entry by its dialog or its error code. Both searches walk their table from the start and hand
 * out the entry itself, not a copy. They differ on a miss: a dialog without a row gets an entry
 * with empty words, an error code without one gets nullptr.
 */
#include "runtime/dialog.h"

#include "runtime/host.h"
#include "runtime/runtime.h"

namespace pomurino {
namespace {

using enum DialogKind;

// Rows are found by their first field, so their order does not matter to WordsOf. A dialog added
// to the enum without a row here still compiles, and is then answered with the unnamed words.
constexpr DialogWords kDialogs[] = {
    {Dialog::kPartNotice, kNotice, kProgramCaption, u8"", nullptr, nullptr},
    {Dialog::kPrinterError, kNotice, u8"プリンタのエラー発生",
     u8"プリンタの電源や紙づまりをチェックして、もう一度印刷して下さい", BatchText("printer error"),
     BatchText("check the printer's power and paper, then print again")},
    {Dialog::kSuddenEnd, kNotice, u8"いきなり終了", u8"いきなり終了します！",
     BatchText("sudden end"), BatchText("the program ends at once")},
    {Dialog::kProgramError, kNotice, u8"ポムリノでエラー発生", u8"プログラムを終了します",
     BatchText("error"), BatchText("the program ends")},
    {Dialog::kReplaceQuestion, kQuestion, u8"カレンダーの保存", u8"", nullptr, nullptr},
    {Dialog::kUnsavedPage, kNotice, kProgramCaption, u8"", nullptr, nullptr},
    {Dialog::kFormatRefused, kNotice, u8"入力エラー", u8"１または２の数字を入力しなきゃダメよ！",
     BatchText("input error"), BatchText("the answer must be 1 or 2")},
    {Dialog::kPhotoUnreadable, kNotice, kProgramCaption, u8"", nullptr, nullptr},
    {Dialog::kYearRefused, kNotice, u8"入力エラー", u8"西暦は０から９９９９までの数字を入力してね",
     BatchText("input error"), BatchText("the year must be a number from 0 to 9999")},
    {Dialog::kMonthRefused, kNotice, u8"入力エラー",
     u8"月は１から１２までの数字を入力してね（１３、１４は翌年の１月、２月）",
     BatchText("input error"),
     BatchText("the month must be a number from 1 to 12 (13 and 14 are January and February of "
               "the next year)")},
    {Dialog::kPrintQuestion, kQuestion, u8"", u8"", nullptr, nullptr},
    {Dialog::kPaperInstead, kQuestion, u8"用紙の確認", u8"", nullptr, nullptr},
};

namespace code = error_code;
// The codes have gaps (5, 6, 7, 9, 27 and so on), so an entry is searched for by its code and not
// indexed by it.
constexpr RuntimeErrorWords kRuntimeErrors[] = {
    {code::kBadArgument, u8"引数が正しくありません", BatchText("a wrong argument")},
    {code::kOverflow, u8"オーバーフローしました", BatchText("a number overflowed")},
    {code::kOutOfMemory, u8"メモリが不足しています", BatchText("not enough memory")},
    {code::kSubscriptOutOfRange, u8"配列の範囲外です", BatchText("outside an array")},
    {code::kDeviceFailure, u8"装置のエラーです", BatchText("a device failed")},
    {code::kCannotCreateFile, u8"ファイルを作成できません",
     BatchText("the file cannot be created")},
    {code::kFileNotFound, u8"ファイルが見つかりません", BatchText("the file is not found")},
    {code::kWriteFailed, u8"書き込みに失敗しました", BatchText("writing failed")},
    {code::kNotABitmap, u8"ビットマップファイルではありません", BatchText("not a bitmap file")},
    {code::kPrintOutOfMemory, u8"印刷用のメモリが不足しています",
     BatchText("not enough memory for printing")},
};

}  // namespace

std::span<const RuntimeErrorWords> RuntimeErrorTable() {
  return kRuntimeErrors;
}

const RuntimeErrorWords* FindRuntimeError(int code) {
  // The loop variable must stay a reference: the address returned is that of the table's own
  // entry, and a copy's would dangle.
  for (const RuntimeErrorWords& words : kRuntimeErrors) {
    if (words.code == code) return &words;
  }
  // Code 8, for example, has no row and ends here, so callers must check for nullptr before
  // reading the words.
  return nullptr;
}

std::span<const DialogWords> DialogTable() {
  return kDialogs;
}

const DialogWords& WordsOf(Dialog dialog) {
  for (const DialogWords& words : kDialogs) {
    if (words.dialog == dialog) return words;
  }
  // The runtime's own tests' boxes, and any a caller left unnamed.
  static constexpr DialogWords kUnnamedWords{Dialog::kUnnamed, kNotice, u8"", u8"",
                                             nullptr,          nullptr};
  // Static storage lets the reference outlive the call. Both batch texts are nullptr in this
  // entry, as they are in some rows of the table.
  return kUnnamedWords;
}

}  // namespace pomurino

// Sizes for the host's dialogs that show their texts whole: message boxes as
// wide as their caption and their longest line, broken only where the text
// breaks or after Japanese punctuation; file dialogs roomy enough for the
// names, sizes and dates of a folder, within the screen.
#pragma once

#include <QMessageBox>
#include <QSize>
#include <QString>

class QFont;
class QFontMetrics;
class QWidget;

namespace pomurino {

// Where `text` may be broken for `limit` pixels: at its own line breaks, and
// where a line is wider, after the last Japanese punctuation mark that keeps
// the part within the limit. A line with no such mark stays whole (a box
// wider than asked is better than a word cut in two).
QString BreakAtPunctuation(const QString& text, const QFontMetrics& metrics, int limit);

// Room a window manager's title bar takes besides the caption: its icon,
// three buttons and the padding between them, as a multiple of the caption
// font's height. Openbox's bar, for one, leaves its label about eight
// heights less than the window's width.
inline constexpr int kTitleBarExtraHeights = 10;

// The width a window needs for `caption` to show whole in its title bar,
// measured in the bold face of `font`.
int CaptionRoom(const QString& caption, const QFont& font);

// A message box whose text is laid out without word wrap, at the breaks
// BreakAtPunctuation allows within the screen, and whose width leaves the
// whole caption room in the title bar.
class FittedMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Fit();
  bool fitting_ = false;
};

// At least 760 x 520 logical pixels, never more than the available screen.
QSize FileDialogSize(const QWidget& dialog);

// Gives the detail list's size, kind and date columns the width of their
// longest usual text in the list's own font, and the name column the rest, so
// that only a name too long for the dialog is cut short.
void FitFileDialogColumns(QWidget& dialog);

}  // namespace pomurino

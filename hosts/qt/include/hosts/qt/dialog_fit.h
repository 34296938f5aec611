// Sizes for the host's dialogs that show their texts whole: message boxes as
// wide as their caption and their longest line, broken only where the text
// breaks or after Japanese punctuation; file dialogs roomy enough for the
// names, sizes and dates of a folder, within the screen.
#pragma once

#include <QFont>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <optional>

class QFontMetrics;
class QWidget;

namespace pomurino {

// Where `text` may be broken for `limit` pixels: at its own line breaks, and
// where a line is wider, after the last Japanese punctuation mark that keeps
// the part within the limit; a line with no such mark (a long path) after
// its last folder separator or space within the limit, and failing that at
// the last letter within it.
QString BreakAtPunctuation(const QString& text, const QFontMetrics& metrics, int limit);

// Room a window manager's title bar takes besides the caption: its icon,
// three buttons and the padding between them, as a multiple of the caption
// font's height. Openbox's bar, for one, leaves its label about eight
// heights less than the window's width.
inline constexpr int kTitleBarExtraHeights = 10;

// The width a window needs for `caption` to show whole in its title bar,
// measured in the bold face of `font`.
int CaptionRoom(const QString& caption, const QFont& font);

// The widest line of a message box, as a multiple of its font's height:
// about 700 pixels at the usual sizes, so that a box with a long path fits a
// 1024-pixel screen with room beside it.
inline constexpr int kLongestLineHeights = 42;

// A message box whose text is laid out without word wrap, at the breaks
// BreakAtPunctuation allows within kLongestLineHeights and the screen, and
// whose width leaves the whole caption room in the title bar. It fits itself
// when shown and again only when its texts, fonts or screen change, so a box
// that is up costs no processor time.
class FittedMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct FitInputs {
    QString text, caption;
    QFont font, label_font;
    QSize area;
    friend bool operator==(const FitInputs&, const FitInputs&) = default;
  };

  void Fit();
  std::optional<FitInputs> fitted_;  // what the box was last fitted to
  int besides_ = 0;                  // the box's width besides its text
};

// At least 760 x 520 logical pixels, never more than the available screen.
QSize FileDialogSize(const QWidget& dialog);

// Gives the detail list's size, kind and date columns the width of their
// longest usual text in the list's own font, and the name column the rest, so
// that only a name too long for the dialog is cut short.
void FitFileDialogColumns(QWidget& dialog);

}  // namespace pomurino

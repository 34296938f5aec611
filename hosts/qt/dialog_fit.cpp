#include "hosts/qt/dialog_fit.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <algorithm>

namespace pomurino {
namespace {

// Marks after which Japanese text may be broken: 、。，．！？ and closing
// brackets.
bool IsBreakAfter(QChar c) {
  static const QString kMarks = QStringLiteral("、。，．！？）」』】");
  return kMarks.contains(c);
}

// The screen the widget is on, or the primary one before it is placed.
QRect AvailableArea(const QWidget& widget) {
  const QScreen* screen = widget.screen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

QString BreakAtPunctuation(const QString& text, const QFontMetrics& metrics, int limit) {
  // The longest start of `rest` that ends where `may_break_after` allows and
  // stays within the limit; 0 when there is none.
  const auto cut_within = [&](const QString& rest, auto may_break_after) {
    qsizetype cut = 0;
    for (qsizetype i = 0; i + 1 < rest.size(); ++i) {
      if (!may_break_after(rest, i)) continue;
      if (metrics.horizontalAdvance(rest.left(i + 1)) > limit) break;
      cut = i + 1;
    }
    return cut;
  };
  const auto after_punctuation = [](const QString& line, qsizetype i) {
    return IsBreakAfter(line[i]);
  };
  const auto after_separator = [](const QString& line, qsizetype i) {
    return line[i] == u'/' || line[i].isSpace();
  };
  // Never before a surrogate's second half, so a letter stays whole.
  const auto anywhere = [](const QString& line, qsizetype i) {
    return !line[i + 1].isLowSurrogate();
  };
  QStringList lines;
  for (QString rest : text.split(u'\n')) {
    while (metrics.horizontalAdvance(rest) > limit) {
      qsizetype cut = cut_within(rest, after_punctuation);
      if (cut == 0) cut = cut_within(rest, after_separator);
      if (cut == 0) cut = cut_within(rest, anywhere);
      if (cut == 0) cut = 1;
      lines << rest.left(cut);
      rest = rest.mid(cut);
    }
    lines << rest;
  }
  return lines.join(u'\n');
}

int CaptionRoom(const QString& caption, const QFont& font) {
  // Window managers draw captions in a bold face of their own, often not the
  // application's, and Japanese letters come from a fallback font whatever
  // the face: the bold measure, with room to spare for the bar's icon and
  // buttons, keeps the caption whole under openbox, xfwm and KWin alike.
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  return metrics.horizontalAdvance(caption) + kTitleBarExtraHeights * metrics.height();
}

void FittedMessageBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  Fit();
}

bool FittedMessageBox::event(QEvent* event) {
  // QMessageBox sizes itself again on every layout request, turning word
  // wrap on and off, which itself requests a layout: undone by the fit each
  // time, the two would take turns for as long as the box is up. The box's
  // size is the fit's alone; the layout itself still runs.
  if (event->type() != QEvent::LayoutRequest) return QMessageBox::event(event);
  const bool handled = QDialog::event(event);
  if (isVisible()) Fit();
  return handled;
}

void FittedMessageBox::Fit() {
  // QMessageBox sizes itself when shown, wrapping long texts anywhere between
  // two Japanese characters; the box is then made again from unwrapped
  // lines. The fit depends on the texts, the fonts and the screen only, so it
  // is made once for each of their values, and a layout request that changes
  // none of them changes nothing.
  auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) return;
  const QRect area = AvailableArea(*this);
  FitInputs inputs{text(), windowTitle(), font(), label->font(), area.size()};
  if (fitted_ && *fitted_ == inputs) return;
  const QFontMetrics metrics(label->font());
  // What the icon, the margins and the frame take besides the text, measured
  // before the first fit, while Qt's own layout holds.
  if (!fitted_) besides_ = std::max(0, width() - label->width());
  const int limit = std::min(area.width(), kLongestLineHeights * metrics.height()) - besides_;
  label->setWordWrap(false);
  label->setText(BreakAtPunctuation(text(), metrics, std::max(limit, metrics.height())));
  label->setMinimumWidth(label->sizeHint().width());
  const int caption_width = CaptionRoom(windowTitle(), font());
  layout()->activate();
  const QSize hint = layout()->totalSizeHint();
  setFixedSize(std::min(std::max(hint.width(), caption_width), area.width()),
               std::min(hint.height(), area.height()));
  fitted_ = std::move(inputs);
}

void FitFileDialogColumns(QWidget& dialog) {
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!list) return;
  // Samples as wide as the texts the file system model writes in Japanese:
  // sizes up to four digits and a unit, the kinds it names, a full date.
  const QStringList size_samples{QStringLiteral("1,023 バイト"), QStringLiteral("1023.9 KiB"),
                                 QStringLiteral("1023.9 MiB")};
  const QStringList kind_samples{QStringLiteral("フォルダー"), QStringLiteral("JPEG 画像"),
                                 QStringLiteral("ドライブ"), QStringLiteral("bmp ファイル")};
  const QStringList date_samples{QStringLiteral("0000/00/00 00:00")};
  const QFontMetrics metrics(list->font());
  QHeaderView* header = list->header();
  // Room for the sort arrow and the cell's margins beside the text.
  const int padding = 3 * metrics.height();
  const auto widest = [&](const QStringList& samples, int section) {
    int width = metrics.horizontalAdvance(
        list->model() ? list->model()->headerData(section, Qt::Horizontal).toString() : QString());
    for (const QString& sample : samples)
      width = std::max(width, metrics.horizontalAdvance(sample));
    return width + padding;
  };
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  const QStringList* samples[] = {&size_samples, &kind_samples, &date_samples};
  for (int section = 1; section <= 3 && section < header->count(); ++section) {
    header->setSectionResizeMode(section, QHeaderView::Interactive);
    header->resizeSection(section, widest(*samples[section - 1], section));
  }
}

QSize FileDialogSize(const QWidget& dialog) {
  const QRect area = AvailableArea(dialog);
  const QSize hint = dialog.sizeHint();
  return {std::min(std::max(760, hint.width()), area.width()),
          std::min(std::max(520, hint.height()), area.height())};
}

}  // namespace pomurino

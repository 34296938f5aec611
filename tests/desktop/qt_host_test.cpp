// The desktop host in-process, on Qt's offscreen platform: what the window
// shows and reports, and what the dialogs offer, take and answer. The scripts
// beside this file drive the real program on X; this covers what a screenshot
// cannot tell (button labels, field limits, input method, dialog rules).
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commands/photo_save_load/files.h"
#include "hosts/qt/dialog_fit.h"
#include "hosts/qt/main_window.h"
#include "hosts/qt/qt_host.h"
#include "hosts/qt/translation.h"
#include "runtime/runtime.h"
#include "text/dialog_paths.h"

namespace pomurino {
namespace {

using Kind = HostEvent::Kind;

std::string Text(const QString& text) {
  return text.toStdString();
}

// Sorted because the order of a dialog's buttons depends on the platform's style. The sort is by
// bytes, so "OK" comes before any Japanese label.
std::vector<std::string> SortedLabels(const QList<QAbstractButton*>& buttons) {
  std::vector<std::string> labels;
  for (const QAbstractButton* button : buttons) labels.push_back(Text(button->text()));
  std::sort(labels.begin(), labels.end());
  return labels;
}

// The whole label has to match, shortcut marks included; null when no button has it.
QAbstractButton* ButtonLabelled(QWidget& dialog, const QString& label) {
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    if (button->text() == label) return button;
  }
  return nullptr;
}

// Gives each test a host of its own with the window shown, a way to act on dialogs while the
// host's call blocks (WhenShown), and a watchdog for those that nobody answers.
class QtHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.ShowWindow();
    // A dialog nobody answers would block the host's call for ever: after
    // twenty seconds every open dialog is rejected and the test fails.
    watchdog_.setInterval(20000);
    // The first tick shortens the interval to a tenth of a second, even with no dialog open, so
    // one that comes up later in an overdue test is rejected soon as well. Nested dialogs go from
    // the top down, one per tick, because the active modal widget is the topmost.
    QObject::connect(&watchdog_, &QTimer::timeout, &watchdog_, [this] {
      watchdog_.setInterval(100);
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "a dialog was left open: " << Text(modal->windowTitle());
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      }
    });
    watchdog_.start();
  }

  // Searches the application's top-level widgets for the window. Having none is thrown rather than
  // returned, as a reference cannot be null; GoogleTest turns the exception into a failure of the
  // running test.
  MainWindow& window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* main = dynamic_cast<MainWindow*>(widget)) return *main;
    }
    throw std::logic_error("the host has no main window");
  }

  // Calls `act` on the dialog of type D once it is the active modal one. The
  // host's call blocks in the dialog's own event loop, so the test acts from
  // a timer that loop runs. Pending calls die with the test (`guard_`).
  template <class D>
  void WhenShown(std::function<void(D&)> act) {
    // Looks again every 10 ms until a visible D is the active modal widget. `act` is moved along
    // from try to try and so runs at most once. When it captures locals by reference, the dialog
    // has to come while they still exist.
    QTimer::singleShot(10, guard_.get(), [this, act = std::move(act)]() mutable {
      auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
      if (dialog && dialog->isVisible()) {
        act(*dialog);
      } else {
        WhenShown<D>(std::move(act));
      }
    });
  }

  // The order of these members matters, since they are destroyed in reverse: the watchdog stops
  // first, then `guard_` takes the pending calls with it, and the host goes last, when no timer
  // can reach it any more.
  QtHost host_;
  std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
  QTimer watchdog_;
};

// --- The window ----------------------------------------------------------------

using QtHostWindow = QtHostTest;

// Also run on a screen scaled by 2, where each program pixel must become a
// 2 x 2 block of exactly its colour.
TEST_F(QtHostWindow, ShowsTheChangedBlockOfEachCompositeUnsmoothed) {
  constexpr Rgb kBefore{10, 20, 30}, kAfter{200, 100, 50};
  const Bitmap before = Bitmap::Filled(kWindowWidth, kWindowHeight, kBefore).value();
  const Bitmap after = Bitmap::Filled(kWindowWidth, kWindowHeight, kAfter).value();
  host_.Present(before, before.bounds());
  // The second picture differs from the first everywhere, but just a block 30 wide and 20 high at
  // 100, 50 is reported as changed. The rest of the window has to keep the first colour.
  host_.Present(after, {100, 50, 30, 20});

  const QImage shown = window().grab().toImage();
  // The cast loses nothing, because main() has scale factors rounded to whole numbers.
  const int scale = static_cast<int>(shown.devicePixelRatio());
  ASSERT_EQ(shown.width(), kWindowWidth * scale);
  ASSERT_EQ(shown.height(), kWindowHeight * scale);
  struct Probe {
    const char* what;
    int x, y;
    Rgb colour;
  };
  // The block covers x 100 to 129 (100 + 30 - 1) and y 50 to 69 (50 + 20 - 1). The probes take two
  // opposite corners and one pixel beyond each side, where smoothing or a block shifted by one
  // would show first.
  const Probe probes[] = {
      {"top-left of the block", 100, 50, kAfter},
      {"bottom-right of the block", 129, 69, kAfter},
      {"left of the block", 99, 50, kBefore},
      {"right of the block", 130, 69, kBefore},
      {"above the block", 100, 49, kBefore},
      {"below the block", 129, 70, kBefore},
      {"first pixel", 0, 0, kBefore},
      {"last pixel", 639, 431, kBefore},
  };
  for (const Probe& probe : probes) {
    // Checks the full square of screen pixels behind one program pixel: at scale 2, program pixel
    // 129, 69 is screen pixels 258 to 259 across and 138 to 139 down.
    for (int dy = 0; dy < scale; ++dy) {
      for (int dx = 0; dx < scale; ++dx) {
        const QColor got = shown.pixelColor(probe.x * scale + dx, probe.y * scale + dy);
        // The outer parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ((Rgb{static_cast<std::uint8_t>(got.red()), static_cast<std::uint8_t>(got.green()),
                       static_cast<std::uint8_t>(got.blue())}),
                  probe.colour)
            << probe.what << ", screen pixel " << dx << "," << dy << " of " << scale;
      }
    }
  }
}

// Events as comparable, printable values.
using Seen = std::vector<std::tuple<Kind, int, int>>;

// Keeps kind and position. Comparing the vectors then also checks how many events came and in what
// order.
Seen Events(const std::vector<HostEvent>& events) {
  Seen seen;
  for (const HostEvent& event : events) seen.emplace_back(event.kind, event.x, event.y);
  return seen;
}

TEST_F(QtHostWindow, TurnsPointerAndButtonsIntoHostEvents) {
  struct Row {
    const char* why;
    QEvent::Type type;
    Qt::MouseButton button;
    QPointF position;
    Seen expected;
  };
  // The last pixel of the area is 639, 431, so x 640 is the first one outside. The -0.5 is there
  // because cutting it to a whole number gives 0, which would pass for the top row; the range has
  // to be tested before the fraction is dropped.
  const Row rows[] = {
      {"a move over the area",
       QEvent::MouseMove,
       Qt::NoButton,
       {120, 150},
       {{Kind::kPointerMoved, 120, 150}}},
      {"the last pixel is still the area",
       QEvent::MouseMove,
       Qt::NoButton,
       {639, 431},
       {{Kind::kPointerMoved, 639, 431}}},
      {"a scaled screen's fraction lies in its pixel",
       QEvent::MouseMove,
       Qt::NoButton,
       {120.5, 150.75},
       {{Kind::kPointerMoved, 120, 150}}},
      {"dragged past the right edge", QEvent::MouseMove, Qt::NoButton, {640, 10}, {}},
      {"dragged above the top", QEvent::MouseMove, Qt::NoButton, {10, -0.5}, {}},
      {"the left button",
       QEvent::MouseButtonPress,
       Qt::LeftButton,
       {40, 70},
       {{Kind::kLeftPressed, 40, 70}}},
      {"the right button is nothing", QEvent::MouseButtonPress, Qt::RightButton, {40, 70}, {}},
      {"the middle button is nothing", QEvent::MouseButtonPress, Qt::MiddleButton, {40, 70}, {}},
      {"a release is nothing", QEvent::MouseButtonRelease, Qt::LeftButton, {40, 70}, {}},
  };
  // Takes away whatever showing the window has queued, so that the first row sees its own event
  // alone.
  host_.PollEvents();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Qt's convention for the held buttons: a press already includes the button that went down, a
    // release no longer includes the one that went up.
    const Qt::MouseButtons held = row.type == QEvent::MouseButtonPress ? row.button : Qt::NoButton;
    QMouseEvent event(row.type, row.position, window().mapToGlobal(row.position), row.button, held,
                      Qt::NoModifier);
    // sendEvent() delivers before it returns, so the result can be polled at once without waiting.
    QApplication::sendEvent(&window(), &event);
    EXPECT_EQ(Events(host_.PollEvents()), row.expected);
  }
}

TEST_F(QtHostWindow, CloseBoxIsARequestAndTheWindowStays) {
  host_.PollEvents();
  // close() sends the window the same kind of close event as the box in its title bar. The window
  // has to refuse it and report it, leaving the decision to the program.
  window().close();
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(Events(host_.PollEvents()), (Seen{{Kind::kCloseRequested, 0, 0}}));
  EXPECT_TRUE(host_.PollEvents().empty()) << "an event is delivered once";
}

TEST_F(QtHostWindow, WaitSleepsThroughEventsThatAreNotOurs) {
  host_.PollEvents();
  // A repaint wakes Qt but is no event for the runtime; the move is.
  QTimer::singleShot(10, guard_.get(), [this] { window().repaint(); });
  QTimer::singleShot(100, guard_.get(), [this] {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), window().mapToGlobal(QPointF(5, 6)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &move);
  });
  host_.WaitForEvent();
  EXPECT_EQ(Events(host_.PollEvents()), (Seen{{Kind::kPointerMoved, 5, 6}}));
}

// --- Message boxes -------------------------------------------------------------

// A long operation runs off the window's thread, which serves the window's
// events meanwhile and queues a press for the runtime; what the operation
// throws comes back to the caller.
TEST_F(QtHostWindow, LongOperationRunsAsideWhileTheWindowIsServed) {
  (void)host_.PollEvents();  // what the window reported before
  std::thread::id ran_on;
  bool served = false;
  QTimer::singleShot(20, guard_.get(), [&] {
    served = true;
    QTest::mousePress(&window(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
  });
  host_.RunLongOperation(
      [&] {
        ran_on = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      },
      OnClose::kEndAtOnce);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(served) << "the window waited for the operation";
  EXPECT_EQ(Events(host_.PollEvents()), (Seen{{Kind::kLeftPressed, 30, 40}}));
  EXPECT_THROW(host_.RunLongOperation([] { throw RuntimeError{7}; }, OnClose::kFinishFirst),
               RuntimeError);
  // A save is finished before a close request ends the program.
  bool finished = false;
  QTimer::singleShot(20, guard_.get(), [&] { window().close(); });
  host_.RunLongOperation(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
      },
      OnClose::kFinishFirst);
  EXPECT_TRUE(finished);
  EXPECT_EQ(Events(host_.PollEvents()), (Seen{{Kind::kCloseRequested, 0, 0}}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
}

using QtHostMessageBox = QtHostTest;

// Ways to leave a box. kFirstLabel clicks the button whose text is first in the row's sorted list;
// of キャンセル and 再試行 that is キャンセル, whose first UTF-8 byte is E3 against E5.
enum class Press { kEnter, kEscape, kCloseBox, kFirstLabel };

TEST_F(QtHostMessageBox, OffersTheProgramsButtonsAndAnswers) {
  struct Row {
    const char* why;
    MessageButtons buttons;
    MessageIcon icon;
    std::vector<std::string> labels;  // sorted
    QMessageBox::Icon qt_icon;
    Press press;
    MessageAnswer answer;
  };
  const std::vector<std::string> ok{"OK"};
  const std::vector<std::string> ok_cancel{"OK", "キャンセル"};
  const std::vector<std::string> retry_cancel{"キャンセル", "再試行"};
  // Enter shows which button is the default, Esc and the close box show which one stands for
  // leaving. An OK-only box has no Cancel to fall back on, so each way out of it has to answer
  // kOk.
  const Row rows[] = {
      {"OK answers OK", MessageButtons::kOk, MessageIcon::kInformation, ok,
       QMessageBox::Information, Press::kEnter, MessageAnswer::kOk},
      {"Esc on an OK-only box is OK", MessageButtons::kOk, MessageIcon::kStop, ok,
       QMessageBox::Critical, Press::kEscape, MessageAnswer::kOk},
      {"closing an OK-only box is OK", MessageButtons::kOk, MessageIcon::kStop, ok,
       QMessageBox::Critical, Press::kCloseBox, MessageAnswer::kOk},
      {"Enter takes OK of OK + Cancel", MessageButtons::kOkCancel, MessageIcon::kInformation,
       ok_cancel, QMessageBox::Information, Press::kEnter, MessageAnswer::kOk},
      {"Esc is Cancel", MessageButtons::kOkCancel, MessageIcon::kStop, ok_cancel,
       QMessageBox::Critical, Press::kEscape, MessageAnswer::kCancel},
      {"closing is Cancel", MessageButtons::kOkCancel, MessageIcon::kStop, ok_cancel,
       QMessageBox::Critical, Press::kCloseBox, MessageAnswer::kCancel},
      {"Enter takes Retry", MessageButtons::kRetryCancel, MessageIcon::kStop, retry_cancel,
       QMessageBox::Critical, Press::kEnter, MessageAnswer::kRetry},
      {"キャンセル is Cancel", MessageButtons::kRetryCancel, MessageIcon::kStop, retry_cancel,
       QMessageBox::Critical, Press::kFirstLabel, MessageAnswer::kCancel},
      {"closing a Retry box is Cancel", MessageButtons::kRetryCancel, MessageIcon::kStop,
       retry_cancel, QMessageBox::Critical, Press::kCloseBox, MessageAnswer::kCancel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::string caption, text;
    std::vector<std::string> labels;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Set up before ShowMessageBox, which blocks until this callback has closed the box. What the
    // callback sees is copied out and compared afterwards, since the box may be gone by then.
    WhenShown<QMessageBox>([&](QMessageBox& box) {
      caption = Text(box.windowTitle());
      text = Text(box.text());
      labels = SortedLabels(box.buttons());
      icon = box.icon();
      switch (row.press) {
        case Press::kEnter:
          QTest::keyClick(&box, Qt::Key_Return);
          break;
        case Press::kEscape:
          QTest::keyClick(&box, Qt::Key_Escape);
          break;
        case Press::kCloseBox:
          box.close();
          break;
        case Press::kFirstLabel:
          ButtonLabelled(box, QString::fromStdString(row.labels.front()))->click();
          break;
      }
    });
    // The tags are part of the message: they have to arrive in the box as they are, neither
    // stripped nor escaped.
    const MessageAnswer answer = host_.ShowMessageBox(
        {"印刷エラー", "<b>プリンタ</b>が見つかりません", row.buttons, row.icon});
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(caption, "印刷エラー");
    EXPECT_EQ(text, "<b>プリンタ</b>が見つかりません");
    EXPECT_EQ(labels, row.labels);
    EXPECT_EQ(icon, row.qt_icon);
  }
}

// The program's longest messages: each line is laid out whole in a label as
// wide as it, broken only where the text breaks or after Japanese
// punctuation, and the box leaves the caption its room in the title bar.
TEST_F(QtHostMessageBox, ShowsCaptionAndEveryLineWithoutCuttingAWord) {
  const std::string folder = "/home/kazuko/ピクチャ/2027年の家族写真/";
  const std::pair<std::string, std::string> boxes[] = {
      {"ポムリノでエラー発生", "プログラムを終了します"},
      {"カレンダーの保存", folder + "カレンダー五月.BMP はもうあります。置き換えてもいいですか？"},
      {"写真を呼び出す", "「" + folder +
                             "猫.jpg」にはこのプログラムで使えない文字が含まれて"
                             "います。\n別の名前を選んでください。"},
      {"ポムリノ",
       folder + "夏休みの旅行.png\n読める種類（JPEG、BMP、PNG、WebP、HEIC）の写真ではありません"},
      {"入力エラー", "月は１から１２までの数字を入力してね（１３、１４は翌年の１月、２月）"},
      {"プリンタのエラー発生", "プリンタの電源や紙づまりをチェックして、もう一度印刷して下さい"},
  };
  for (const auto& [caption, text] : boxes) {
    SCOPED_TRACE(caption);
    WhenShown<QMessageBox>([&](QMessageBox& box) {
      const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      const QFontMetrics metrics(label->font());
      const QString shown = label->text();
      QString joined = shown;
      EXPECT_EQ(Text(joined.remove(u'\n')), Text(QString::fromStdString(text).remove(u'\n')))
          << "nothing but line breaks added";
      const QStringList lines = shown.split(u'\n');
      const QStringList asked = QString::fromStdString(text).split(u'\n');
      for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (asked.contains(lines[i])) continue;
        EXPECT_TRUE(QStringLiteral("、。，．！？）」』】").contains(lines[i].back()))
            << "broken inside a word: " << Text(lines[i]);
      }
      EXPECT_FALSE(label->wordWrap()) << "Qt would wrap between any two Japanese characters";
      for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << Text(line);
      }
      // Under openbox on a loaded machine the box is at times told first the
      // size it was created with, and the size it asked for a moment later.
      const int room = CaptionRoom(box.windowTitle(), box.font());
      (void)QTest::qWaitFor([&] { return box.width() >= room; }, 2000);  // judged below
      EXPECT_GE(box.width(), room) << "the caption is cut";
      EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
      box.accept();
    });
    host_.ShowMessageBox({caption, text, MessageButtons::kOk, MessageIcon::kStop});
  }
}

// A path too long for one line, with no punctuation to break it at: broken
// after its folder separators, into a box that fits a 1024-pixel screen
// with room beside it, every letter kept.
TEST_F(QtHostMessageBox, WrapsLongPathsWithinASmallScreen) {
  QString folder = QStringLiteral("/home/kazuko");
  while (folder.size() < 300) folder += QStringLiteral("/2027年の家族写真のフォルダ");
  const QString name = QStringLiteral("/") + QString(120, u'x') + QStringLiteral(".heic");
  const std::string text =
      Text(folder + name + QStringLiteral("\n写真（JPEG）でもビットマップでもありません"));
  WhenShown<QMessageBox>([&](QMessageBox& box) {
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    const QString shown = label->text();
    QString joined = shown;
    EXPECT_EQ(Text(joined.remove(u'\n')), Text(QString::fromStdString(text).remove(u'\n')));
    const QStringList lines = shown.split(u'\n');
    EXPECT_GE(lines.size(), 4) << Text(shown);
    for (const QString& line : lines) {
      EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << Text(line);
    }
    // The folders' lines end at a separator; only the overlong name is cut.
    for (qsizetype i = 0; i + 1 < lines.size() && !lines[i + 1].contains(u'x'); ++i) {
      EXPECT_EQ(lines[i].back(), u'/') << Text(lines[i]);
    }
    EXPECT_LE(box.frameGeometry().width(),
              std::min(1024 * 3 / 4, box.screen()->availableGeometry().width()));
    box.accept();
  });
  host_.ShowMessageBox({"ポムリノ", text, MessageButtons::kOk, MessageIcon::kStop});
}

// The processor time this process has used, all its threads.
std::chrono::microseconds ProcessorTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto time = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return time(usage.ru_utime) + time(usage.ru_stime);
}

// Every kind of box the program shows, with a long text that makes Qt wrap:
// while it waits for the user, the process uses under 1 % of a processor.
TEST_F(QtHostMessageBox, WaitsWithoutUsingTheProcessor) {
  const std::string long_path =
      "/home/kazuko/ピクチャ/2027年の家族写真/夏休みの旅行/沖縄/"
      "IMG_20270801_123456789.heic";
  const MessageBoxRequest boxes[] = {
      {"ポムリノ", long_path + "\n写真（JPEG）でもビットマップでもありません", MessageButtons::kOk,
       MessageIcon::kStop},
      {"カレンダーの保存", long_path + " はもうあります。置き換えてもいいですか？",
       MessageButtons::kOkCancel, MessageIcon::kInformation},
      {"入力エラー", "１または２の数字を入力しなきゃダメよ！", MessageButtons::kOk,
       MessageIcon::kInformation},
      {"プリンタのエラー発生", "プリンタの電源や紙づまりをチェックして、もう一度印刷して下さい",
       MessageButtons::kRetryCancel, MessageIcon::kStop},
  };
  constexpr auto kMeasured = std::chrono::seconds(2);
  for (const MessageBoxRequest& request : boxes) {
    SCOPED_TRACE(request.caption);
    std::chrono::microseconds used{};
    WhenShown<QMessageBox>([&](QMessageBox& box) {
      QTest::qWait(300);  // shown and fitted
      const auto before = ProcessorTime();
      QTest::qWait(static_cast<int>(std::chrono::milliseconds(kMeasured).count()));
      used = ProcessorTime() - before;
      box.reject();
    });
    host_.ShowMessageBox(request);
    EXPECT_LT(used * 100, kMeasured) << used.count() << " µs of processor time";
  }
}

// The X server's answers, freed with free() as xcb asks.
template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Where the window manager framed `box`: its frame and the box's own place
// inside it, on the root window, as the X server has them; nullopt while the
// box is not framed. Qt's own frameGeometry() is no judge here: it reads the
// frame's margins once after each configure event, and on a loaded machine
// that read can come before the window manager has framed the box and then
// stands until the box is moved or resized.
struct Framing {
  QRect frame;
  QPoint box;
};
std::optional<Framing> WindowManagerFraming(const QWidget& box) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto own = static_cast<xcb_window_t>(box.winId());
  // The frame is the box's ancestor just below the root.
  xcb_window_t frame = own;
  xcb_window_t root = XCB_NONE;
  for (;;) {
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr), &std::free);
    if (!tree) return std::nullopt;
    root = tree->root;
    if (tree->parent == root) break;
    frame = tree->parent;
  }
  if (frame == own) return std::nullopt;
  const XReply<xcb_get_geometry_reply_t> outer(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr), &std::free);
  const XReply<xcb_translate_coordinates_reply_t> inner(
      xcb_translate_coordinates_reply(
          connection, xcb_translate_coordinates(connection, own, root, 0, 0), nullptr),
      &std::free);
  if (!outer || !inner) return std::nullopt;
  const int border = outer->border_width;
  return Framing{QRect(outer->x, outer->y, outer->width + 2 * border, outer->height + 2 * border),
                 QPoint(inner->dst_x, inner->dst_y)};
}

// Light pixels in the title bar the window manager drew for `box`: its
// caption's letters and the buttons' faces. The same caption shown whole
// gives the same count in any wider bar; an elided one, fewer.
int LightTitleBarPixels(const QMessageBox& box, const Framing& framing) {
  const QRect& frame = framing.frame;
  const int bar_height = framing.box.y() - frame.y();
  const QImage bar = box.screen()
                         ->grabWindow(0, frame.x(), frame.y(), frame.width(), bar_height)
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
  int light = 0;
  for (int y = 0; y < bar.height(); ++y) {
    for (int x = 0; x < bar.width(); ++x) {
      const QColor c = bar.pixelColor(x, y);
      if (std::min({c.red(), c.green(), c.blue()}) > 200) ++light;
    }
  }
  return light;
}

// Keeps a fitted box at the size a test gives it: the box fits itself again
// on every layout request, and a change of its size brings one.
class KeepGivenSize : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    return event->type() == QEvent::LayoutRequest;
  }
};

// On X under a window manager (dialogs_under_openbox.sh): the caption the
// window manager draws in the box's title bar is whole. The program's short
// boxes are the ones at risk: their width is the caption's.
TEST_F(QtHostMessageBox, ShowsCaptionWholeInTheWindowManagersTitleBar) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    GTEST_SKIP() << "needs X and a window manager; dialogs_under_openbox.sh runs it";
  }
  const std::pair<std::string, std::string> boxes[] = {
      {"ポムリノでエラー発生", "プログラムを終了します"},
      {"プリンタのエラー発生", "印刷できません"},
      {"カレンダーの保存", "保存しました"},
      {"ポムリノ", "/tmp/a.BMP\n書き込みが許可されていません"},
  };
  for (const auto& [caption, text] : boxes) {
    SCOPED_TRACE(caption);
    int as_shown = 0, widened = 0;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
      std::optional<Framing> framing;
      const auto framed = [&] {
        framing = WindowManagerFraming(box);
        return framing && framing->frame.y() < framing->box.y();
      };
      ASSERT_TRUE(QTest::qWaitFor(framed, 10000)) << "no window manager framed the box";
      QTest::qWait(500);  // its title bar drawn
      ASSERT_TRUE(framed());
      as_shown = LightTitleBarPixels(box, *framing);
      const int wide = box.width() + 400;
      KeepGivenSize keep;
      box.installEventFilter(&keep);
      box.setFixedWidth(wide);
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return framed() && framing->frame.width() > wide; }, 10000));
      QTest::qWait(500);
      ASSERT_TRUE(framed());
      widened = LightTitleBarPixels(box, *framing);
      box.accept();
    });
    host_.ShowMessageBox({caption, text, MessageButtons::kOk, MessageIcon::kStop});
    EXPECT_GT(widened, 0);
    EXPECT_GE(as_shown * 100, widened * 98)
        << "the caption is cut: " << as_shown << " light pixels, " << widened
        << " when the bar is wider";
  }
}

TEST_F(QtHostMessageBox, FatalReportIsACriticalBoxAndAnErrorLine) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string text;
  WhenShown<QMessageBox>([&](QMessageBox& box) {
    icon = box.icon();
    text = Text(box.text());
    QTest::keyClick(&box, Qt::Key_Return);
  });
  ::testing::internal::CaptureStderr();
  host_.ReportFatalError("実行時エラー 7: メモリが足りません");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(text, "実行時エラー 7: メモリが足りません");
  // Searched for rather than compared, since Qt may write lines of its own to the error stream.
  // The line break in the search text shows that the report ends its line.
  EXPECT_NE(printed.find("実行時エラー 7: メモリが足りません\n"), std::string::npos) << printed;
}

// --- Input boxes ---------------------------------------------------------------

using QtHostInputBox = QtHostTest;

// Caption, prompt, proposed answer and the greatest length of an answer, in characters.
const InputBoxRequest kYearQuestion{"西暦の入力", "西暦を４ケタで入力してください", "2026", 64};

TEST_F(QtHostInputBox, OffersTheProposalSelectedWithOkAndHalfWidthCancel) {
  std::string title, prompt, field, selected;
  int max_length = 0;
  std::vector<std::string> labels;
  std::string default_label;
  WhenShown<QDialog>([&](QDialog& dialog) {
    title = Text(dialog.windowTitle());
    prompt = Text(dialog.findChild<QLabel*>()->text());
    const QLineEdit* edit = dialog.findChild<QLineEdit*>();
    field = Text(edit->text());
    // The whole proposal has to be selected, so that the first key typed replaces it instead of
    // adding to it.
    selected = Text(edit->selectedText());
    max_length = edit->maxLength();
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    labels = SortedLabels(buttons->buttons());
    for (const QAbstractButton* button : buttons->buttons()) {
      // isDefault() belongs to QPushButton, while the button box hands out the more general type,
      // hence the cast. The default button is the one Enter presses.
      if (qobject_cast<const QPushButton*>(button)->isDefault())
        default_label = Text(button->text());
    }
    dialog.reject();
  });
  EXPECT_EQ(host_.ShowInputBox(kYearQuestion), std::nullopt);
  EXPECT_EQ(title, "西暦の入力");
  EXPECT_EQ(prompt, "西暦を４ケタで入力してください");
  EXPECT_EQ(field, "2026");
  EXPECT_EQ(selected, "2026");
  EXPECT_EQ(max_length, 64);
  EXPECT_EQ(labels, (std::vector<std::string>{"OK", "ｷｬﾝｾﾙ"}));
  EXPECT_EQ(default_label, "OK");
}

TEST_F(QtHostInputBox, AnswersWhatWasTypedOrNothingWhenCancelled) {
  struct Row {
    const char* why;
    std::string proposal;
    // Has to close the dialog in the end, as ShowInputBox does not return before that.
    std::function<void(QDialog&, QLineEdit&)> act;
    std::optional<std::string> answer;
  };
  const auto enter = [](QDialog&, QLineEdit& field) { QTest::keyClick(&field, Qt::Key_Return); };
  // The inner function keeps a copy of `text`, because it runs from a timer long after this one
  // has returned.
  const auto type_then_enter = [](QString text) {
    return [text](QDialog&, QLineEdit& field) {
      QTest::keyClicks(&field, text);
      QTest::keyClick(&field, Qt::Key_Return);
    };
  };
  // An empty answer and a cancelled box are different results, so cancelling is expected as
  // nullopt and not as an empty string. In the length row seventy sevens are typed one by one and
  // the field drops the last six.
  const Row rows[] = {
      {"Enter takes the proposal", "2026", enter, "2026"},
      {"typing replaces the proposal", "2026", type_then_enter(QStringLiteral("2004")), "2004"},
      {"the field stops at 64 characters", "", type_then_enter(QString(70, u'7')),
       std::string(64, '7')},
      {"Japanese text from the input method comes back as UTF-8", "",
       [](QDialog&, QLineEdit& field) {
         // A commit event is how an input method hands over finished text. Simulated key presses
         // would go past it and not test that way in.
         QInputMethodEvent commit;
         commit.setCommitString(QStringLiteral("平成十六"));
         QApplication::sendEvent(&field, &commit);
         QTest::keyClick(&field, Qt::Key_Return);
       },
       "平成十六"},
      {"Esc cancels", "2026",
       [](QDialog&, QLineEdit& field) { QTest::keyClick(&field, Qt::Key_Escape); }, std::nullopt},
      {"ｷｬﾝｾﾙ cancels", "2026",
       [](QDialog& dialog, QLineEdit&) {
         ButtonLabelled(dialog, QStringLiteral("ｷｬﾝｾﾙ"))->click();
       },
       std::nullopt},
      {"the close box cancels", "2026", [](QDialog& dialog, QLineEdit&) { dialog.close(); },
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    WhenShown<QDialog>([&](QDialog& dialog) { row.act(dialog, *dialog.findChild<QLineEdit*>()); });
    EXPECT_EQ(host_.ShowInputBox({"月の入力", "月を入力してください", row.proposal, 64}),
              row.answer);
  }
}

// --- The input method ----------------------------------------------------------

struct InputMethodState {
  bool enabled;
  bool latin_only;
};

// Reads two settings that have to move together: with the input method on, the attribute is set
// and the Latin-only hint is not; with it off, the other way round.
InputMethodState StateOf(const QLineEdit& field) {
  return {field.testAttribute(Qt::WA_InputMethodEnabled),
          field.inputMethodHints().testFlag(Qt::ImhLatinOnly)};
}

TEST_F(QtHostInputBox, InputMethodFollowsTheProgramsSettingInEveryEditField) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // In order: the kind, the caption, the starting folder as file system bytes, the text of the
  // name field, the filters with their patterns, whether a missing file may be named, and whether
  // replacing one is asked about.
  const FileDialogRequest open{FileDialogRequest::Kind::kOpen,
                               "写真を呼び出す",
                               QFile::encodeName(folder.path()).toStdString(),
                               "*.JPG",
                               {{"ｼﾞｪｲﾍﾟｸﾞ(*.JPG)", {"*.JPG"}}},
                               true,
                               false};
  // Off first and then on with the same host, so that a setting which stays off once it has been
  // turned off is noticed.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "on again" : "off");
    host_.SetInputMethodEnabled(enabled);
    // Both start as false, false. Neither round expects that pair, so a callback that did not run
    // cannot pass unnoticed.
    InputMethodState input{}, file_name{};
    WhenShown<QDialog>([&](QDialog& dialog) {
      input = StateOf(*dialog.findChild<QLineEdit*>());
      dialog.reject();
    });
    EXPECT_EQ(host_.ShowInputBox(kYearQuestion), std::nullopt);
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
      // An object name from inside Qt's own file dialog, as are listView, treeView and buttonBox
      // below. They exist because the dialog is made of Qt widgets; the platform's own dialog
      // would have none of them.
      file_name = StateOf(*dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
      dialog.reject();
    });
    EXPECT_EQ(host_.ShowFileDialog(open), std::nullopt);
    EXPECT_EQ(input.enabled, enabled);
    EXPECT_EQ(input.latin_only, !enabled);
    EXPECT_EQ(file_name.enabled, enabled);
    EXPECT_EQ(file_name.latin_only, !enabled);
  }
}

// --- File dialogs --------------------------------------------------------------

class QtHostFileDialog : public QtHostTest {
 protected:
  void SetUp() override {
    QtHostTest::SetUp();
    ASSERT_TRUE(folder_.isValid());
    // The files are empty, as the names are what the dialog goes by. Two match *.JPG in different
    // case, two do not match, and the subfolder has to stay listed whatever the filter.
    for (const char* name : {"x.jpg", "Y.JPG", "z.bmp", "notes.txt"}) {
      QFile file(folder_.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("sub")));
  }

  // Encoded like the folder in the request, so that expected and returned paths are compared as
  // the same kind of bytes.
  std::string Path(const char* name) const {
    return QFile::encodeName(folder_.filePath(QString::fromUtf8(name))).toStdString();
  }

  FileDialogRequest PhotoRequest() const {
    return {FileDialogRequest::Kind::kOpen,
            "写真を呼び出す",
            QFile::encodeName(folder_.path()).toStdString(),
            "*.JPG",
            {{"ｼﾞｪｲﾍﾟｸﾞ(*.JPG)", {"*.JPG"}}, {"ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP)", {"*.BMP"}}},
            true,
            false};
  }

  QTemporaryDir folder_;
};

// The names the dialog lists and does not grey out, once it has read them.
std::vector<std::string> Listed(QFileDialog& dialog) {
  const auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  const QAbstractItemModel* model = list->model();
  std::vector<std::string> names;
  for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
    const QModelIndex index = model->index(row, 0, list->rootIndex());
    // A name filter can hide what does not match or grey it out. Leaving out disabled rows treats
    // both as not offered.
    if (index.flags().testFlag(Qt::ItemIsEnabled)) names.push_back(Text(index.data().toString()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(QtHostFileDialog, StartsAsAskedAndListsJpgFilesWhateverTheirCase) {
  std::string title, folder, field, selected_filter, cancel_label;
  std::vector<std::string> filters, listed;
  bool widgets = false;
  WhenShown<QFileDialog>([&](QFileDialog& dialog) {
    // In byte order, where capitals come before small letters: Y, then s, then x. The missing
    // notes.txt and z.bmp show that the filter works.
    const std::vector<std::string> expected{"Y.JPG", "sub", "x.jpg"};
    // The folder is read in the background; the check below tells if it was not.
    (void)QTest::qWaitFor([&] { return Listed(dialog) == expected; }, 5000);
    listed = Listed(dialog);
    title = Text(dialog.windowTitle());
    folder = Text(dialog.directory().absolutePath());
    field = Text(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text());
    for (const QString& filter : dialog.nameFilters()) filters.push_back(Text(filter));
    selected_filter = Text(dialog.selectedNameFilter());
    // Copied out as a plain flag, since the dialog cannot be asked once the host's call has
    // returned.
    widgets = dialog.testOption(QFileDialog::DontUseNativeDialog);
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    cancel_label = Text(buttons->button(QDialogButtonBox::Cancel)->text());
    dialog.reject();
  });
  EXPECT_EQ(host_.ShowFileDialog(PhotoRequest()), std::nullopt);
  EXPECT_EQ(listed, (std::vector<std::string>{"Y.JPG", "sub", "x.jpg"}));
  EXPECT_EQ(title, "写真を呼び出す");
  EXPECT_EQ(folder, Text(QDir(folder_.path()).absolutePath()));
  EXPECT_EQ(field, "*.JPG");
  EXPECT_EQ(filters, (std::vector<std::string>{"ｼﾞｪｲﾍﾟｸﾞ(*.JPG)", "ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP)"}));
  EXPECT_EQ(selected_filter, "ｼﾞｪｲﾍﾟｸﾞ(*.JPG)");
  EXPECT_TRUE(widgets) << "the platform's own dialog would behave differently per desktop";
  // Searched for, because Qt's own translation may add a shortcut letter to the label.
  EXPECT_NE(cancel_label.find("キャンセル"), std::string::npos) << "Qt's texts are not Japanese";
}

// The photo dialog as the program asks for it: its two file types first, in
// their order, then one that lists every kind of photo the program reads,
// whatever the case of their names.
TEST_F(QtHostFileDialog, ThirdPhotoTypeListsEveryKindTheProgramReads) {
  for (const char* name : {"a.png", "b.WebP", "c.HEIC", "d.heif", "e.jpeg", "f.gif"}) {
    QFile file(folder_.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  FileDialogRequest request = PhotoRequest();
  request.file_types = ParseFileFilter(PhotoDialogFilter());
  std::vector<std::string> filters, listed;
  WhenShown<QFileDialog>([&](QFileDialog& dialog) {
    for (const QString& filter : dialog.nameFilters()) filters.push_back(Text(filter));
    dialog.selectNameFilter(dialog.nameFilters().back());
    const std::vector<std::string> expected{"Y.JPG",  "a.png", "b.WebP", "c.HEIC", "d.heif",
                                            "e.jpeg", "sub",   "x.jpg",  "z.bmp"};
    (void)QTest::qWaitFor([&] { return Listed(dialog).size() == expected.size(); }, 5000);
    listed = Listed(dialog);
    dialog.reject();
  });
  EXPECT_EQ(host_.ShowFileDialog(request), std::nullopt);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0], "ｼﾞｪｲﾍﾟｸﾞ(*.JPG)");
  EXPECT_EQ(filters[1], "ﾋﾞｯﾄﾏｯﾌﾟ(*.BMP)");
  EXPECT_EQ(listed, (std::vector<std::string>{"Y.JPG", "a.png", "b.WebP", "c.HEIC", "d.heif",
                                              "e.jpeg", "sub", "x.jpg", "z.bmp"}));
}

// A name with '*' or '?' in any of the program's three dialogs, typed or
// left as the dialog opened, lists the files it matches and keeps the
// dialog open; no file of that name is chosen or written.
TEST_F(QtHostFileDialog, NameWithWildcardsIsAPatternNeverAFile) {
  using K = FileDialogRequest::Kind;
  struct Row {
    const char* why;
    K kind;
    bool allow_missing_file, confirm_overwrite;
    const char* offered;           // the name the dialog opens with
    std::optional<QString> typed;  // nullopt: the offered name is left
    std::vector<std::string> listed;
  };
  const Row rows[] = {
      {"the photo dialog's name left",
       K::kOpen,
       true,
       false,
       "*.JPG",
       std::nullopt,
       {"Y.JPG", "sub", "x.jpg"}},
      {"the load dialog's name left",
       K::kOpen,
       false,
       false,
       "*.BMP",
       std::nullopt,
       {"sub", "z.bmp"}},
      {"the save dialog's name left",
       K::kSave,
       false,
       true,
       "*.JPG",
       std::nullopt,
       {"Y.JPG", "sub", "x.jpg"}},
      {"a typed question mark",
       K::kSave,
       false,
       true,
       "",
       QStringLiteral("?.bmp"),
       {"sub", "z.bmp"}},
      {"several patterns",
       K::kOpen,
       false,
       false,
       "",
       QStringLiteral("*.txt;*.BMP"),
       {"notes.txt", "sub", "z.bmp"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const FileDialogRequest request{row.kind,
                                    "カレンダーの保存",
                                    QFile::encodeName(folder_.path()).toStdString(),
                                    row.offered,
                                    {{"すべて(*)", {"*"}}},
                                    row.allow_missing_file,
                                    row.confirm_overwrite};
    std::vector<std::string> listed;
    bool stayed = false;
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
      auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (row.typed) field->setText(*row.typed);
      QTest::keyClick(field, Qt::Key_Return);
      (void)QTest::qWaitFor([&] { return Listed(dialog) == row.listed; }, 5000);
      listed = Listed(dialog);
      stayed = dialog.isVisible();
      dialog.reject();
    });
    EXPECT_EQ(host_.ShowFileDialog(request), std::nullopt);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(listed, row.listed);
    EXPECT_EQ(QDir(folder_.path())
                  .entryList(QDir::Files)
                  .filter(QRegularExpression(QStringLiteral("[*?]"))),
              QStringList());
  }
}

// After each of the dialogs was used, the configuration folder holds
// nothing: Qt's dialog would keep the folders visited in QtProject.conf.
TEST_F(QtHostFileDialog, LeaveNoSettingsBehind) {
  const QDir config(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")));
  ASSERT_TRUE(config.exists());
  for (const FileDialogRequest::Kind kind :
       {FileDialogRequest::Kind::kOpen, FileDialogRequest::Kind::kSave}) {
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
      dialog.setDirectory(QDir(folder_.filePath(QStringLiteral("sub"))));
      dialog.reject();
    });
    FileDialogRequest request = PhotoRequest();
    request.kind = kind;
    EXPECT_EQ(host_.ShowFileDialog(request), std::nullopt);
  }
  EXPECT_EQ(config.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

// Roomy enough for a folder's names, sizes and dates, within the screen, and
// in Japanese down to the kind of each entry.
TEST_F(QtHostFileDialog, OpensRoomyWithinTheScreenAndAllInJapanese) {
  QSize size, screen;
  std::string folder_kind, file_kind;
  std::vector<std::string> cut;  // texts wider than their column
  WhenShown<QFileDialog>([&](QFileDialog& dialog) {
    size = dialog.size();
    screen = dialog.screen()->availableGeometry().size();
    auto* model = dialog.findChild<QFileSystemModel*>();
    // The model fills a folder in the background, so the kinds below are asked for after its rows
    // have begun to arrive.
    const QModelIndex root = model->index(folder_.path());
    (void)QTest::qWaitFor([&] { return model->rowCount(root) >= 2; }, 5000);
    folder_kind = Text(model->type(model->index(folder_.filePath(QStringLiteral("sub")))));
    file_kind = Text(model->type(model->index(folder_.filePath(QStringLiteral("x.jpg")))));
    // Every size, kind and date the list shows fits its column.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
      // Columns 1 to 3 are size, kind and date. Column 0, the name, is left out because a name can
      // be of any length.
      for (int column = 1; column <= 3; ++column) {
        const QModelIndex index = list->model()->index(row, column, list->rootIndex());
        const QString shown = index.data().toString();
        // One line height is added to the text's width as an allowance for the margins of the
        // cell.
        if (metrics.horizontalAdvance(shown) + metrics.height() > list->columnWidth(column))
          cut.push_back(Text(shown));
      }
    }
    dialog.reject();
  });
  EXPECT_EQ(host_.ShowFileDialog(PhotoRequest()), std::nullopt);
  // On a screen smaller than 760 x 520 the goal shrinks with it: at 640 x 480 the dialog has to be
  // exactly that size, given the upper limits below.
  EXPECT_GE(size.width(), std::min(760, screen.width()));
  EXPECT_GE(size.height(), std::min(520, screen.height()));
  EXPECT_LE(size.width(), screen.width());
  EXPECT_LE(size.height(), screen.height());
  for (const std::string& kind : {folder_kind, file_kind}) {
    EXPECT_FALSE(kind.empty());
    // In UTF-8 a byte with its top bit set belongs to a character outside ASCII, which an
    // untranslated English kind would not have.
    EXPECT_TRUE(std::any_of(kind.begin(), kind.end(), [](char c) { return c & 0x80; }))
        << "not Japanese: " << kind;
  }
  EXPECT_EQ(cut, std::vector<std::string>{}) << "sizes, kinds or dates cut short";
}

// How a message box that comes up over the file dialog is answered.
enum class Reply { kAcknowledge, kYes, kNo };

TEST_F(QtHostFileDialog, ReturnsTheChosenPathOrRefusesWhatTheProgramCannotUse) {
  using K = FileDialogRequest::Kind;
  struct Row {
    const char* why;
    K kind;
    bool allow_missing_file, confirm_overwrite;
    QString typed;
    std::vector<Reply> boxes;           // the message boxes that come, in order
    std::optional<std::string> chosen;  // in the test folder; nullopt: cancelled at the end
  };
  // A row without `chosen` expects the file dialog to be still open after its boxes. Take the
  // declined replacement: one box comes, No is clicked, the dialog is found open and cancelled,
  // and the host answers nullopt. The name "cal" has to come back without the .bmp of its filter.
  const Row rows[] = {
      {"an existing file", K::kOpen, false, false, QStringLiteral("x.jpg"), {}, "x.jpg"},
      {"a missing file where one may be named",
       K::kOpen,
       true,
       false,
       QStringLiteral("new.jpg"),
       {},
       "new.jpg"},
      {"a missing file where it may not",
       K::kOpen,
       false,
       false,
       QStringLiteral("new.jpg"),
       {Reply::kAcknowledge},
       std::nullopt},
      {"a missing file in a missing folder",
       K::kOpen,
       true,
       false,
       QStringLiteral("nowhere/new.jpg"),
       {Reply::kAcknowledge},
       std::nullopt},
      {"a name with no cp932 form is taken like any other",
       K::kOpen,
       true,
       false,
       QStringLiteral("사진 é 😀 𠮷.jpg"),
       {},
       "사진 é 😀 𠮷.jpg"},
      {"a name the program would split at its yen sign",
       K::kOpen,
       true,
       false,
       QStringLiteral("a¥b.jpg"),
       {Reply::kAcknowledge},
       std::nullopt},
      {"a name the program would split at its backslash",
       K::kOpen,
       true,
       false,
       QStringLiteral("a\\b.jpg"),
       {Reply::kAcknowledge},
       std::nullopt},
      {"a new name is saved without a suffix",
       K::kSave,
       false,
       true,
       QStringLiteral("cal"),
       {},
       "cal"},
      {"replacing a file is asked first",
       K::kSave,
       false,
       true,
       QStringLiteral("z.bmp"),
       {Reply::kYes},
       "z.bmp"},
      {"a declined replacement keeps the dialog",
       K::kSave,
       false,
       true,
       QStringLiteral("z.bmp"),
       {Reply::kNo},
       std::nullopt},
      {"without confirmation nothing is asked",
       K::kSave,
       false,
       false,
       QStringLiteral("z.bmp"),
       {},
       "z.bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    FileDialogRequest request{row.kind,
                              "カレンダーの保存",
                              QFile::encodeName(folder_.path()).toStdString(),
                              "",
                              {{"ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)", {"*.bmp"}}},
                              row.allow_missing_file,
                              row.confirm_overwrite};
    std::size_t answered = 0;
    // Each box is answered in turn; a dialog expected to stay open is then
    // cancelled, to show it stayed.
    std::function<void()> next_box = [&] {
      // Ends the chain once the planned boxes are answered. A row with a chosen file needs nothing
      // more, as the dialog closes by itself.
      if (answered == row.boxes.size()) {
        // While a message box is up it is the active modal widget, so this waits until the file
        // dialog is on top again.
        if (!row.chosen) WhenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        return;
      }
      WhenShown<QMessageBox>([&](QMessageBox& box) {
        const Reply reply = row.boxes[answered++];
        // The following step is set up before this box is answered, because the answer may bring
        // up the next dialog before control comes back here.
        next_box();
        if (reply == Reply::kAcknowledge) QTest::keyClick(&box, Qt::Key_Return);
        if (reply == Reply::kYes) box.button(QMessageBox::Yes)->click();
        if (reply == Reply::kNo) box.button(QMessageBox::No)->click();
      });
    };
    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
      auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      field->setText(row.typed);
      // Has to come before the Return key: a refusal or question opens inside that key press,
      // which does not return until the box is answered.
      next_box();
      QTest::keyClick(field, Qt::Key_Return);
    });
    const std::optional<std::string> got = host_.ShowFileDialog(request);
    // Fewer answers than planned means that an expected box did not come. A box too many finds
    // nobody to answer it and ends with the watchdog's failure.
    EXPECT_EQ(answered, row.boxes.size());
    if (row.chosen) {
      EXPECT_EQ(got, Path(row.chosen->c_str()));
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace pomurino

// Prepares the surroundings before QApplication is built, since Qt chooses its platform then. The
// tests share this one application, while each makes its own host.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No display, and none of the user's files: Qt's file dialog keeps its
  // history in the configuration folder, and Qt wants a runtime folder.
  // A test script may run it on X under a window manager instead.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Declared before the application and so removed after it, when Qt has finished with the
  // folders.
  QTemporaryDir sandbox;
  if (!sandbox.isValid()) {
    std::cerr << "cannot make a private folder for the test\n";
    return 1;
  }
  for (const char* variable :
       {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = sandbox.filePath(QString::fromUtf8(variable));
    QDir().mkpath(folder);
    // Owner access alone, as Qt expects of a runtime folder; it complains about one that is open
    // to others.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(variable, QFile::encodeName(folder));
  }
  // Takes effect only when set before the application exists. A factor of 1.5 becomes 2, so a
  // program pixel covers a whole number of screen pixels.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  QApplication application(argc, argv);
  QTranslator japanese;
  // Not fatal here: the tests that look for Qt's Japanese texts report it by failing.
  if (!pomurino::InstallQtJapanese(japanese)) std::cerr << "Qt's Japanese catalogue is missing\n";
  return RUN_ALL_TESTS();
}

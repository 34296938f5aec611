#include "hosts/qt/main_window.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace pomurino {
namespace {

// The runtime knows one button; every other one is "none" and never queued.
HostEvent::Kind PressKind(Qt::MouseButton button) {
  return button == Qt::LeftButton ? HostEvent::Kind::kLeftPressed : HostEvent::Kind::kNone;
}

}  // namespace

MainWindow::MainWindow(std::vector<HostEvent>& queue)
    // The backing store's own pixel format: painting a block is then a copy,
    // where a picture of another format is converted on every paint (by a
    // pool of threads, for large blocks).
    : queue_(queue), shown_(kWindowWidth, kWindowHeight, QImage::Format_RGB32) {
  shown_.fill(Qt::white);
  setFixedSize(kWindowWidth, kWindowHeight);
  // A fixed-size window has nothing to maximise; minimising and closing stay.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setMouseTracking(true);
  // paintEvent covers its whole rectangle, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MainWindow::TakeIconSoon() {
  if (icon_taken_) return;
  icon_taken_ = true;
  // A moment later: the frame just drawn is sent to the display server only
  // once the program next waits, which the icon would otherwise hold up.
  constexpr int kIconDelayMilliseconds = 100;
  QTimer::singleShot(kIconDelayMilliseconds, this, [this] {
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("io.github.pomurino.Pomurino"),
                         QIcon(QStringLiteral(":/pomurino/io.github.pomurino.Pomurino.svg"))));
  });
}

void MainWindow::BringToFront() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::ShowComposite(const Bitmap& composite, Rect changed) {
  assert(composite.width() == kWindowWidth && composite.height() == kWindowHeight &&
         "Present takes the window's composite, not a picture of another size");
  const Rect block = Intersect(changed, composite.bounds());
  if (block.empty()) return;
  for (int y = block.y; y < block.bottom(); ++y) {
    const std::uint8_t* from = composite.row(y) + static_cast<std::size_t>(block.x) * 3;
    QRgb* to = reinterpret_cast<QRgb*>(shown_.scanLine(y)) + block.x;
    for (int x = 0; x < block.width; ++x, from += 3) to[x] = qRgb(from[0], from[1], from[2]);
  }
  update(QRect(block.x, block.y, block.width, block.height));
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // On a screen scaled by a whole factor every program pixel becomes a square
  // of screen pixels; smoothing would blur the menu's edges and colours.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect area = event->rect();
  painter.drawImage(area, shown_, area);
}

std::optional<Point> MainWindow::AreaPosition(QPointF position) const {
  // Scaled screens report fractions of a program pixel; the pixel is the one
  // the fraction lies in.
  const int x = static_cast<int>(std::floor(position.x()));
  const int y = static_cast<int>(std::floor(position.y()));
  if (x < 0 || y < 0 || x >= kWindowWidth || y >= kWindowHeight) return std::nullopt;
  return Point{x, y};
}

void MainWindow::enterEvent(QEnterEvent* event) {
  // The pointer can arrive without moving: a dialog over the window closes
  // and leaves it where it was. Entering tells where it now is.
  if (const std::optional<Point> at = AreaPosition(event->position())) {
    queue_.push_back({HostEvent::Kind::kPointerMoved, at->x, at->y});
  }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held Qt reports moves outside the window too.
  if (const std::optional<Point> at = AreaPosition(event->position())) {
    queue_.push_back({HostEvent::Kind::kPointerMoved, at->x, at->y});
  }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  const HostEvent::Kind kind = PressKind(event->button());
  if (kind == HostEvent::Kind::kNone) return;
  if (const std::optional<Point> at = AreaPosition(event->position())) {
    queue_.push_back({kind, at->x, at->y});
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The runtime ends the program at its next step; until then the window
  // stays, so that nothing disappears under a running command.
  event->ignore();
  queue_.push_back({HostEvent::Kind::kCloseRequested, 0, 0});
  if (close_while_busy_) close_while_busy_();
}

}  // namespace pomurino

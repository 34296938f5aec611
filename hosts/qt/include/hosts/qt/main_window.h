// The program's window: a fixed 640 x 432 drawing area that shows the last
// composite the runtime handed over, and turns pointer and close events into
// HostEvents on the host's queue.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "image/bitmap.h"
#include "runtime/host.h"

class QCloseEvent;
class QEnterEvent;
class QMouseEvent;
class QPaintEvent;

namespace pomurino {

class MainWindow final : public QWidget {
 public:
  // Events are appended to `queue`, which must outlive the window.
  explicit MainWindow(std::vector<HostEvent>& queue);

  // Restored if minimised, raised above the other windows and activated.
  void BringToFront();

  // Gives the window its icon a moment from now, once. Finding it in the icon
  // theme and drawing it at every size a window manager may show takes
  // milliseconds that the first frame need not wait for.
  void TakeIconSoon();

  // While the program works on a long operation, a close request also calls
  // `on_close` at once; an empty one ends that.
  void WhileBusy(std::function<void()> on_close) { close_while_busy_ = std::move(on_close); }

  // Copies the `changed` block of the composite and repaints just that block.
  void ShowComposite(const Bitmap& composite, Rect changed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The event position in the program's pixels, or nullopt outside the area.
  std::optional<Point> AreaPosition(QPointF position) const;

  std::vector<HostEvent>& queue_;
  QImage shown_;
  bool icon_taken_ = false;
  std::function<void()> close_while_busy_;
};

}  // namespace pomurino

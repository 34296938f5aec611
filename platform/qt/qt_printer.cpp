#include "platform/qt/qt_printer.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRectF>

namespace pomurino {
namespace {

constexpr double kTenthsOfMmPerInch = 254.0;

Failure DeviceFailure(const char* message) {
  return Failure{FailureKind::kDeviceFailure, message};
}

}  // namespace

QtPrinter::QtPrinter() = default;

QtPrinter::~QtPrinter() {
  Close();
}

Status QtPrinter::Open() {
  Close();
  // Asked anew on every open, so a default changed while the program runs is
  // the one used next.
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return DeviceFailure("there is no default printer");
  auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  // A destination that vanished since the question above leaves QPrinter
  // with no destination at all: it would render the job and drop it.
  if (printer->printerName() != info.printerName()) {
    return DeviceFailure("the default printer cannot be reached");
  }
  // Without a dialog QPrinter stays on Qt's own A4; the destination's default
  // paper is what the user set up for it.
  const QPageSize paper = info.defaultPageSize();
  if (paper.isValid()) printer->setPageSize(paper);
  printer_ = std::move(printer);
  return Status::Ok();
}

Status QtPrinter::StartDocument(const std::string& document_name) {
  if (!printer_) return DeviceFailure("the printer is not open");
  if (painter_ && painter_->isActive()) return DeviceFailure("a document is in progress");
  printer_->setDocName(QString::fromStdString(document_name));
  // Qt takes a destination without a driver for a greyscale one.
  printer_->setColorMode(QPrinter::Color);
  printer_->setFullPage(false);
  return Status::Ok();
}

Status QtPrinter::StartPage() {
  if (!printer_) return DeviceFailure("the printer is not open");
  if (!painter_) painter_ = std::make_unique<QPainter>();
  // QPainter::begin opens the first page; every later page needs newPage, and
  // a newPage after the last page would add a blank one.
  if (!painter_->isActive()) {
    if (!painter_->begin(printer_.get())) return DeviceFailure("the print job cannot start");
  } else if (!printer_->newPage() && !Cancelled()) {
    return DeviceFailure("the printer refused a new page");
  }
  page_open_ = true;
  return Status::Ok();
}

Status QtPrinter::DrawPicture(const Bitmap& picture, Rect tenths_of_mm) {
  if (!page_open_) return DeviceFailure("no page is open");
  if (picture.width() == 0 || picture.height() == 0) return Status::Ok();

  const double x_scale = printer_->logicalDpiX() / kTenthsOfMmPerInch;
  const double y_scale = printer_->logicalDpiY() / kTenthsOfMmPerInch;
  const QRectF target(tenths_of_mm.x * x_scale, tenths_of_mm.y * y_scale,
                      tenths_of_mm.width * x_scale, tenths_of_mm.height * y_scale);
  // Device coordinates start at the printable area's corner, so this is the
  // printable area itself.
  const QRectF printable(0, 0, printer_->width(), printer_->height());

  // The picture's own pixels, not a copy: the PDF takes the image at its size
  // and scales it by its matrix, so nothing is enlarged in memory.
  const QImage image(picture.row(0), picture.width(), picture.height(),
                     static_cast<qsizetype>(picture.row_bytes()), QImage::Format_RGB888);

  painter_->save();
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Qt would otherwise store the page as a JPEG, which blurs the calendar's
  // lines and shifts its colours.
  painter_->setRenderHint(QPainter::LosslessImageRendering, true);
  painter_->setClipRect(printable);
  painter_->drawImage(target, image);
  painter_->restore();
  return Status::Ok();
}

Status QtPrinter::EndPage() {
  if (!page_open_) return DeviceFailure("no page is open");
  page_open_ = false;
  if (printer_->printerState() == QPrinter::Error) return DeviceFailure("the print job failed");
  return Status::Ok();
}

Status QtPrinter::EndDocument() {
  if (!printer_) return DeviceFailure("the printer is not open");
  page_open_ = false;
  if (!painter_ || !painter_->isActive()) return Status::Ok();
  // Ending the painter is what hands the job to CUPS. Qt does not report
  // whether CUPS took it.
  if (!painter_->end() && !Cancelled()) return DeviceFailure("the print job failed");
  return Status::Ok();
}

// Qt's word for a job that was cancelled; no failure of the program's.
bool QtPrinter::Cancelled() const {
  return printer_->printerState() == QPrinter::Aborted;
}

void QtPrinter::Close() {
  // Qt's PDF engine cannot abort a job: a document still open is ended, and
  // CUPS gets what was drawn of it.
  if (painter_ && painter_->isActive()) painter_->end();
  painter_.reset();
  printer_.reset();
  page_open_ = false;
}

}  // namespace pomurino

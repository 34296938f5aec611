// The printer of the desktop host: the CUPS default destination through Qt
// PrintSupport, with no dialog and the destination's own default paper and
// printable area. Qt renders the page as a PDF and hands it to CUPS when the
// document ends.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

class QPainter;
class QPrinter;

namespace pomurino {

class QtPrinter final : public PrinterPort {
 public:
  QtPrinter();
  ~QtPrinter() override;
  QtPrinter(const QtPrinter&) = delete;
  QtPrinter& operator=(const QtPrinter&) = delete;

  Status Open() override;
  Status StartDocument(const std::string& document_name) override;
  Status StartPage() override;
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) override;
  Status EndPage() override;
  Status EndDocument() override;
  void Close() override;

 private:
  bool Cancelled() const;

  // The painter must end before the printer it paints on goes away; members
  // are destroyed in reverse order, so it is declared last.
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  bool page_open_ = false;  // between StartPage and EndPage
};

}  // namespace pomurino

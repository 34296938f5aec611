// A printer that keeps every page it is given in one PDF document, each page
// on the full sheet of the paper its document asked for: the document the
// CUPS printer would send to a queue printing to the sheet's edges, for a
// print service instead of a printer. Pages are drawn at a resolution of the
// caller's, or as the 640 x 960 picture itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "printing_plugin/loader/printing_plug_in.h"
#include "printing_plugin/pdf_page.h"
#include "system/atomic_file.h"

namespace pomurino {

class PdfFilePrinter final : public PdfFilePort {
 public:
  // The resolution pages are drawn at; nullopt: each page as its picture.
  // With marks, the document is made for a print shop (print_shop.h); every
  // file gets the sRGB output intent.
  // Photos go in as JPEG unless `lossless`.
  explicit PdfFilePrinter(std::optional<int> dots_per_inch = kDefaultPdfResolution,
                          const PrintShopMarks& marks = {}, bool lossless = false)
      : pdf_("rivuv"), dots_per_inch_(dots_per_inch), marks_(marks) {
    pdf_.UseMarks(marks);
    if (lossless) pdf_.KeepPhotosLossless();
  }

  Status Open() override { return Status::Ok(); }
  Status StartDocument(const std::string& document_name, Paper paper) override;
  Status StartPage() override { return pdf_.StartPage(sheet_); }
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) override {
    return pdf_.DrawPicture(picture, tenths_of_mm);
  }
  Status DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) override {
    return pdf_.DrawPage(recipe, raster, tenths_of_mm, dots_per_inch_);
  }
  Status EndPage() override { return pdf_.EndPage(); }
  Status EndDocument() override { return Status::Ok(); }
  void Close() override {}

  Status WriteTo(const std::filesystem::path& file) override;
  Status WriteTo(FileSink& sink) override;

 private:
  PdfDocument pdf_;
  SheetGeometry sheet_ = NominalSheet(Paper::kA4);
  std::optional<int> dots_per_inch_;
  PrintShopMarks marks_;
};

}  // namespace pomurino

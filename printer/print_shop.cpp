/*
 * Rewrites a PDF held in memory for a print shop: pages lose their /Group entry and, when marks
 * are asked for, gain trim and bleed boxes, then the document gets an sRGB output intent. The
 * colour profile is made first, so a failure there returns before the PDF is parsed. Errors thrown
 * while qpdf works are turned into a Failure.
 */
#include "printer/print_shop.h"

#include <lcms2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

namespace pomurino {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// The sRGB profile as ICC bytes, made by Little CMS rather than read from a
// file some package may not have installed.
std::string SrgbProfile() {
  const std::unique_ptr<void, ProfileDeleter> profile(cmsCreate_sRGBProfile());
  cmsUInt32Number size = 0;
  // With a null buffer Little CMS only reports the size needed; the second call below fills the
  // string. An empty result tells the caller that the profile could not be made.
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::string bytes(size, '\0');
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

// Moves all four edges inward by the same distance; a negative one would enlarge the box.
QPDFObjectHandle Inset(const QPDFObjectHandle::Rectangle& box, double points) {
  return QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
      box.llx + points, box.lly + points, box.urx - points, box.ury - points));
}

}  // namespace

Result<std::string> ForPrintShop(const std::string& pdf, const PrintShopMarks& marks) {
  const std::string profile = SrgbProfile();
  if (profile.empty()) {
    return Failure{FailureKind::kOutOfMemory, "no memory for the PDF's colour profile"};
  }
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    // qpdf reads from these bytes without copying them, so pdf must stay alive as long as document
    // does.
    document.processMemoryFile("page.pdf", pdf.data(), pdf.size());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
      QPDFObjectHandle dictionary = page.getObjectHandle();
      // Done before the check for marks, so that pages without marks lose it too.
      dictionary.removeKey("/Group");
      if (!marks.any()) continue;
      const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
      const double margin = marks.margin_mm() * kPointsPerMm;
      dictionary.replaceKey("/TrimBox", Inset(media, margin));
      // With a 3 mm bleed this inset is about 8.5 points smaller than the trim box's, which puts
      // the bleed edge 3 mm outside the trim.
      dictionary.replaceKey("/BleedBox", Inset(media, margin - marks.bleed_mm * kPointsPerMm));
    }
    QPDFObjectHandle icc = QPDFObjectHandle::newStream(&document, profile);
    // The number of colour components, which has to match the RGB profile in the stream.
    icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::parse(
        "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (sRGB IEC61966-2.1)"
        " /RegistryName (http://www.color.org) /Info (sRGB IEC61966-2.1) >>");
    intent.replaceKey("/DestOutputProfile", icc);
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(intent);
    document.getRoot().replaceKey("/OutputIntents", intents);

    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);  // the photo and the font as cairo deflated them
    writer.setStaticID(false);
    writer.write();
    const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so it must be caught first to keep its own failure
    // kind.
    return Failure{FailureKind::kOutOfMemory, "no memory to finish the PDF"};
  } catch (const std::exception&) {
    return Failure{FailureKind::kDeviceFailure, "the PDF could not be finished for printing"};
  }
}

}  // namespace pomurino

#include "printing_plugin/print_shop.h"

#include <lcms2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

namespace pomurino {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// Where the ICC header keeps the profile's creation time (ICC.1 7.2.1).
constexpr std::size_t kIccDateOffset = 24;
constexpr std::size_t kIccDateSize = 12;

// The sRGB profile as ICC bytes, made by Little CMS rather than read from a
// file some package may not have installed. Little CMS dates it with the
// clock; the date is cleared, so that one page gives one document.
std::string SrgbProfile() {
  const std::unique_ptr<void, ProfileDeleter> profile(cmsCreate_sRGBProfile());
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::string bytes(size, '\0');
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  bytes.resize(size);
  if (bytes.size() < kIccDateOffset + kIccDateSize) return {};
  bytes.replace(kIccDateOffset, kIccDateSize, kIccDateSize, '\0');
  return bytes;
}

// SOURCE_DATE_EPOCH, the time a reproducible build gives for "now", as a PDF
// date; none when it is not set or not a time.
std::optional<std::string> SourceDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch || *epoch == '\0') return std::nullopt;
  char* end = nullptr;
  const long long seconds = std::strtoll(epoch, &end, 10);
  if (*end != '\0' || seconds < 0) return std::nullopt;
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!gmtime_r(&time, &utc)) return std::nullopt;
  char text[32];
  if (std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc) == 0) return std::nullopt;
  return std::string(text);
}

// The document's dates: SOURCE_DATE_EPOCH's where it is set, else none, so
// that two runs of one command write the same bytes (cairo dates the
// document with the clock).
void DateInfo(QPDF& document) {
  QPDFObjectHandle info = document.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return;
  const std::optional<std::string> date = SourceDate();
  for (const char* key : {"/CreationDate", "/ModDate"}) {
    if (date) {
      info.replaceKey(key, QPDFObjectHandle::newString(*date));
    } else {
      info.removeKey(key);
    }
  }
}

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
    document.processMemoryFile("page.pdf", pdf.data(), pdf.size());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
      QPDFObjectHandle dictionary = page.getObjectHandle();
      dictionary.removeKey("/Group");
      if (!marks.any()) continue;
      const QPDFObjectHandle::Rectangle media = page.getMediaBox().getArrayAsRectangle();
      const double margin = marks.margin_mm() * kPointsPerMm;
      dictionary.replaceKey("/TrimBox", Inset(media, margin));
      dictionary.replaceKey("/BleedBox", Inset(media, margin - marks.bleed_mm * kPointsPerMm));
    }
    QPDFObjectHandle icc = QPDFObjectHandle::newStream(&document, profile);
    icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::parse(
        "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (sRGB IEC61966-2.1)"
        " /RegistryName (http://www.color.org) /Info (sRGB IEC61966-2.1) >>");
    intent.replaceKey("/DestOutputProfile", icc);
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(intent);
    document.getRoot().replaceKey("/OutputIntents", intents);
    DateInfo(document);

    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);  // the photo and the font as cairo deflated them
    // The ID from the document's bytes, not the clock: one command, one file.
    writer.setDeterministicID(true);
    writer.write();
    const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  } catch (const std::bad_alloc&) {
    return Failure{FailureKind::kOutOfMemory, "no memory to finish the PDF"};
  } catch (const std::exception&) {
    return Failure{FailureKind::kDeviceFailure, "the PDF could not be finished for printing"};
  }
}

}  // namespace pomurino

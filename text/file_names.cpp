#include "text/file_names.h"

#include "text/sjis.h"

namespace pomurino {
namespace {

// cp932's user-defined area: lead bytes 0xF0..0xF9, each with the 188 trail
// bytes 0x40..0x7E and 0x80..0xFC (U+E000..U+E757 in Unicode).
constexpr int kTrailsPerLead = 188;
constexpr int kUserDefinedCount = 10 * kTrailsPerLead;
constexpr char32_t kUserDefinedFirst = 0xE000;

// An escape is three user-defined characters from three separate ranges of
// 128, each carrying 7 bits of the value; the ranges make a stray or shifted
// triple impossible to take for an escape. Values up to 0x10FFFF are code
// points, 0x110000 + b is the raw byte b of a name that is no UTF-8.
constexpr int kEscapeDigit = 128;
constexpr char32_t kRawByteBase = 0x110000;

std::string UserDefinedChar(int index) {
  const int lead = 0xF0 + index / kTrailsPerLead;
  const int offset = index % kTrailsPerLead;
  const int trail = offset < 0x3F ? 0x40 + offset : 0x41 + offset;
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

// The index within the user-defined area, or -1 for any other character.
int UserDefinedIndex(std::string_view bytes) {
  if (bytes.size() != 2) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const auto trail = static_cast<unsigned char>(bytes[1]);
  if (lead < 0xF0 || lead > 0xF9 || trail < 0x40 || trail == 0x7F || trail > 0xFC) return -1;
  return (lead - 0xF0) * kTrailsPerLead + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

std::string Escape(char32_t value) {
  return UserDefinedChar(static_cast<int>(value >> 14)) +
         UserDefinedChar(kEscapeDigit + static_cast<int>((value >> 7) & 0x7F)) +
         UserDefinedChar(2 * kEscapeDigit + static_cast<int>(value & 0x7F));
}

// The length of the well-formed UTF-8 character at the start of `s` (no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
std::size_t Utf8Length(std::string_view s, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (length == 0 || b0 > 0xF4 || s.size() < length) return 0;
  cp = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Restores the escapes; `lossy` turns what cannot be shown into U+FFFD
// instead of failing.
std::optional<std::string> Unescape(std::string_view cp932, bool lossy) {
  const std::vector<Cp932Char> chars = SplitCp932(cp932);
  std::string out;
  std::string plain;  // cp932 bytes not yet converted
  auto flush = [&]() -> bool {
    if (plain.empty()) return true;
    if (auto utf8 = Cp932ToUtf8(plain)) {
      out += *utf8;
    } else if (lossy) {
      for (const Cp932Char& c : SplitCp932(plain)) out += EncodeUtf8(c.code_point);
    } else {
      return false;
    }
    plain.clear();
    return true;
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i + 2 < chars.size()) {
      const int high = UserDefinedIndex(chars[i].bytes);
      const int middle = UserDefinedIndex(chars[i + 1].bytes) - kEscapeDigit;
      const int low = UserDefinedIndex(chars[i + 2].bytes) - 2 * kEscapeDigit;
      if (high >= 0 && high < kEscapeDigit && middle >= 0 && middle < kEscapeDigit && low >= 0 &&
          low < kEscapeDigit) {
        const char32_t value = static_cast<char32_t>(high << 14 | middle << 7 | low);
        if (!flush()) return std::nullopt;
        if (value < kRawByteBase) {
          out += EncodeUtf8(value);
        } else if (value < kRawByteBase + 0x100 && !lossy) {
          out += static_cast<char>(value - kRawByteBase);
        } else if (lossy) {
          out += EncodeUtf8(0xFFFD);
        } else {
          return std::nullopt;
        }
        i += 2;
        continue;
      }
    }
    plain += chars[i].bytes;
  }
  if (!flush()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> FileSystemNameToProgram(std::string_view name) {
  static_assert(3 * kEscapeDigit <= kUserDefinedCount);
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t length = Utf8Length(name.substr(i), cp);
    if (length == 0) {
      out += Escape(kRawByteBase + static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    const std::string_view utf8 = name.substr(i, length);
    i += length;
    if (cp == U'\\') return std::nullopt;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    // The user-defined area is where escapes live: its own characters are
    // escaped too, so that every user-defined triple is an escape.
    const bool user_defined = cp >= kUserDefinedFirst && cp < kUserDefinedFirst + kUserDefinedCount;
    const std::optional<std::string> cp932 = user_defined ? std::nullopt : Utf8ToCp932(utf8);
    if (cp932 && *cp932 == "\\") return std::nullopt;
    const std::optional<std::string> back = cp932 ? Cp932ToUtf8(*cp932) : std::nullopt;
    out += back && *back == utf8 ? *cp932 : Escape(cp);
  }
  return out;
}

std::optional<std::string> ProgramNameToFileSystem(std::string_view cp932) {
  return Unescape(cp932, false);
}

std::string ProgramNameToUtf8Lossy(std::string_view cp932) {
  return *Unescape(cp932, true);
}

}  // namespace pomurino

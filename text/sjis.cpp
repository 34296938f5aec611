/*
 * Converts text between cp932 and UTF-8 through iconv and cuts cp932 text into characters.
 * Cp932Characters cuts by byte ranges alone; Cp932Decoder then converts each piece to UTF-8 and
 * decodes its code point, and ToFullWidthCp932 maps those code points and converts them back. The
 * pieces are views into the caller's text, which must outlive them.
 */
#include "text/sjis.h"

#include <iconv.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace pomurino {
// Owns one iconv handle, so copying is barred: two owners would close it twice. The handle carries
// conversion state, so two threads must not use one converter at once.
class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    assert(handle_ != reinterpret_cast<iconv_t>(-1) && "glibc has no cp932 converter");
  }
  ~IconvConverter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  std::optional<std::string> Convert(std::string_view in) {
    // With assertions compiled out, a failed open gets this far, and each conversion then gives
    // nullopt.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Only a first guess: a half-width katakana is one byte in cp932 and three in UTF-8, so 20 of
    // them need 60 bytes and get 56. The extra 16 also keep the size above zero, so that doubling
    // works.
    std::string out(in.size() * 2 + 16, '\0');
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    std::size_t out_used = 0;
    for (;;) {
      // iconv has moved in_ptr past what it converted, so a retry continues from there. The output
      // pointer is rebuilt from out_used because resize may move the buffer.
      char* out_ptr = out.data() + out_used;
      std::size_t out_left = out.size() - out_used;
      const std::size_t rc = iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left);
      out_used = out.size() - out_left;
      if (rc != static_cast<std::size_t>(-1)) break;
      // Malformed, cut-off or unmappable input discards the whole result; no partial text is
      // returned.
      if (errno != E2BIG) return std::nullopt;
      out.resize(out.size() * 2);
    }
    // Flush any shift state (none for these encodings, but iconv wants it).
    char* out_ptr = out.data() + out_used;
    std::size_t out_left = out.size() - out_used;
    iconv(handle_, nullptr, nullptr, &out_ptr, &out_left);
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t handle_;
};

namespace {

std::optional<char32_t> DecodeUtf8One(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (length == 0 || static_cast<int>(s.size()) < length) return std::nullopt;
  // The mask keeps the lead byte's payload: 0x0F for three bytes. E3 81 82 gives 3, then 0xC1,
  // then U+3042. Continuation bytes are not checked, as the input is iconv's own output.
  char32_t cp = b0 & (0x7F >> length);
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

// Full-width katakana for the half-width katakana U+FF61..U+FF9F, in order.
constexpr char32_t kFullWidthKana[] = {
    U'。', U'「', U'」', U'、', U'・', U'ヲ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ', U'ャ', U'ュ',
    U'ョ', U'ッ', U'ー', U'ア', U'イ', U'ウ', U'エ', U'オ', U'カ', U'キ', U'ク', U'ケ', U'コ',
    U'サ', U'シ', U'ス', U'セ', U'ソ', U'タ', U'チ', U'ツ', U'テ', U'ト', U'ナ', U'ニ', U'ヌ',
    U'ネ', U'ノ', U'ハ', U'ヒ', U'フ', U'ヘ', U'ホ', U'マ', U'ミ', U'ム', U'メ', U'モ', U'ヤ',
    U'ユ', U'ヨ', U'ラ', U'リ', U'ル', U'レ', U'ロ', U'ワ', U'ン', U'゛', U'゜'};
// One entry for each of the 63 code points, so the index cp - 0xFF61 stays inside the table.
static_assert(sizeof(kFullWidthKana) / sizeof(kFullWidthKana[0]) == 0xFF9F - 0xFF61 + 1);

// The katakana with a voiced (゛) or semi-voiced (゜) mark, where one exists.
// In Unicode the voiced form follows its base directly, the semi-voiced one
// two places on.
std::optional<char32_t> CombineSoundMark(char32_t kana, char32_t mark) {
  constexpr std::u32string_view kVoiceable = U"カキクケコサシスセソタチツテトハヒフヘホ";
  constexpr std::u32string_view kSemiVoiceable = U"ハヒフヘホ";
  if (mark == 0xFF9E) {
    // ウ needs its own case: ヴ is U+30F4, far from U+30A6, and the next code point is the small ェ.
    if (kana == U'ウ') return U'ヴ';
    if (kVoiceable.find(kana) != std::u32string_view::npos) return kana + 1;
  } else if (kSemiVoiceable.find(kana) != std::u32string_view::npos) {
    // ハ U+30CF becomes パ U+30D1. Any mark other than U+FF9E lands here, so callers must pass only
    // the two sound marks.
    return kana + 2;
  }
  return std::nullopt;
}

// True for a byte that can follow a lead byte in a two-byte character.
constexpr bool IsCp932TrailByte(unsigned char byte) {
  // The range includes ASCII letters and the backslash: ソ is 83 5C. Searching cp932 text byte by
  // byte can therefore hit the second half of a character.
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

}  // namespace

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+FF01 becomes EF BC 81: the top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  return IconvConverter("CP932", "UTF-8").Convert(utf8);
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  return IconvConverter("UTF-8", "CP932").Convert(cp932);
}

std::vector<std::string_view> Cp932Characters(std::string_view cp932) {
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < cp932.size();) {
    const auto lead = static_cast<unsigned char>(cp932[i]);
    // A lead byte takes the next byte only if that can be a second byte; an
    // ASCII blank or control after a cut-off character stays a character.
    const bool pair = IsCp932LeadByte(lead) && i + 1 < cp932.size() &&
                      IsCp932TrailByte(static_cast<unsigned char>(cp932[i + 1]));
    const std::size_t length = pair ? 2 : 1;
    characters.push_back(cp932.substr(i, length));
    i += length;
  }
  return characters;
}

Cp932Decoder::Cp932Decoder() : to_utf8_(std::make_unique<IconvConverter>("UTF-8", "CP932")) {}

// Defined here, where IconvConverter is complete; unique_ptr could not delete it from the header.
Cp932Decoder::~Cp932Decoder() = default;

std::vector<Cp932Char> Cp932Decoder::Split(std::string_view cp932) {
  std::vector<Cp932Char> chars;
  for (const std::string_view bytes : Cp932Characters(cp932)) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    char32_t cp = 0xFFFD;
    // ASCII bytes skip iconv and stand for themselves. A piece that cannot be converted keeps
    // U+FFFD, but its bytes are still listed, so no input is lost.
    if (lead < 0x80) {
      cp = lead;
    } else if (auto utf8 = to_utf8_->Convert(bytes)) {
      if (auto decoded = DecodeUtf8One(*utf8)) cp = *decoded;
    }
    chars.push_back({bytes, cp});
  }
  return chars;
}

std::vector<Cp932Char> SplitCp932(std::string_view cp932) {
  return Cp932Decoder().Split(cp932);
}

std::string ToFullWidthCp932(std::string_view cp932) {
  const std::vector<Cp932Char> chars = SplitCp932(cp932);
  std::string out;
  IconvConverter to_cp932("CP932", "UTF-8");
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t cp = chars[i].code_point;
    std::optional<char32_t> wide;
    if (cp == U' ') {
      wide = U'\u3000';
    } else if (cp >= 0x21 && cp <= 0x7E) {
      // "A" is 0x41, 0x20 past 0x21, and so becomes U+FF21.
      wide = cp - 0x21 + 0xFF01;
    } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
      wide = kFullWidthKana[cp - 0xFF61];
      if (i + 1 < chars.size() &&
          (chars[i + 1].code_point == 0xFF9E || chars[i + 1].code_point == 0xFF9F)) {
        if (auto combined = CombineSoundMark(*wide, chars[i + 1].code_point)) {
          wide = combined;
          // Consumes the mark just combined. A mark that does not combine is left for the next
          // round and becomes a full-width character of its own.
          ++i;
        }
      }
    }
    std::optional<std::string> bytes;
    if (wide) bytes = to_cp932.Convert(EncodeUtf8(*wide));
    // A character with no wide form, or whose wide form has no cp932 bytes, is copied unchanged.
    out += bytes ? *bytes : std::string(chars[i].bytes);
  }
  return out;
}

std::string ProgramText(std::u8string_view utf8) {
  auto converted = Utf8ToCp932({reinterpret_cast<const char*>(utf8.data()), utf8.size()});
  assert(converted && "a program text has no cp932 form");
  // With assertions compiled out, a text that cannot be converted comes back empty.
  return converted ? *converted : std::string();
}

}  // namespace pomurino

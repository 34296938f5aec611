// Texts of the program are Shift-JIS (cp932) byte strings. These helpers
// convert at the edges (window system and file system speak UTF-8) and give
// the character structure that drawing and the text grid need.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomurino {

// Conversions between UTF-8 and cp932; nullopt when a character has no form
// in the other encoding or the input is malformed.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

// The UTF-8 bytes of one code point.
std::string EncodeUtf8(char32_t code_point);

// True for the first byte of a two-byte cp932 character.
constexpr bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct Cp932Char {
  std::string_view bytes;  // one or two bytes of the text
  char32_t code_point;     // U+FFFD when the bytes are no valid character
};

// The characters of a cp932 text in order. A lead byte at the very end stands
// alone and decodes to U+FFFD.
std::vector<Cp932Char> SplitCp932(std::string_view cp932);
// The same characters' bytes only, without decoding them.
std::vector<std::string_view> Cp932Characters(std::string_view cp932);

class IconvConverter;

// SplitCp932 with one converter kept open, for a caller that splits many
// small texts (the font, for every cell of the window's text grid).
class Cp932Decoder {
 public:
  Cp932Decoder();
  ~Cp932Decoder();
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;

  std::vector<Cp932Char> Split(std::string_view cp932);

 private:
  std::unique_ptr<IconvConverter> to_utf8_;
};

// The full-width form of a text: blank to U+3000, ASCII to U+FF01..U+FF5E,
// half-width katakana to katakana (with a following sound mark combined where
// a combined character exists). Other characters stay as they are.
std::string ToFullWidthCp932(std::string_view cp932);

// A text of the program, written in UTF-8 in the source, as its cp932 bytes.
// The texts of the program are all representable; one that is not is a
// programming mistake.
std::string ProgramText(std::u8string_view utf8);

// A UTF-8 source text as it is written in a literal, for the literal
// operator below.
template <std::size_t N>
struct Utf8Literal {
  char8_t text[N];
  constexpr Utf8Literal(const char8_t (&literal)[N]) { std::copy_n(literal, N, text); }
  constexpr std::u8string_view view() const { return {text, N - 1}; }
};

namespace literals {
// A UTF-8 source text as a cp932 byte string: u8"ポムリノ"_sj. The texts of the
// program are all representable; a text that is not is a programming mistake.
//
// Every literal is an instance of its own, converted the first time it is
// used and kept: the menu redraws its texts on every highlight change, and
// iconv would otherwise be opened for each. The kept text is a constant that
// is computed late (a function-local static, initialised once even with
// threads, never written again), not state the program could change.
template <Utf8Literal literal>
const std::string& operator""_sj() {
  static const std::string converted = ProgramText(literal.view());
  return converted;
}
}  // namespace literals

}  // namespace pomurino

// File names inside the program's cp932 texts. The file system holds names in
// any letters (and even bytes that are no UTF-8), while the program's texts
// are cp932 and its naming rules work on those bytes. A character with no
// exact cp932 form travels as three characters of cp932's user-defined area
// that together carry its code; the conversion back restores it byte for
// byte. The escape never contains ASCII, so ".BMP" and ".JPG" appended and
// the extension tests on the last bytes of a name work as for any other name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pomurino {

// A file system name or path as the program carries it. nullopt when a
// character would become the program's folder separator: a backslash, or a
// letter that cp932 writes as 0x5C (the yen sign); the program would then name
// another file.
std::optional<std::string> FileSystemNameToProgram(std::string_view name);

// The bytes of the file system name a program text stands for, escapes
// restored. nullopt for bytes that are no cp932 text.
std::optional<std::string> ProgramNameToFileSystem(std::string_view cp932);

// The same for showing to a person: never fails, undecodable bytes and
// escaped bytes that are no UTF-8 become U+FFFD.
std::string ProgramNameToUtf8Lossy(std::string_view cp932);

// A program text for a person to read (window titles, messages, reports):
// like Cp932ToUtf8, but never fails, and the file names in it are shown with
// their own letters.
inline std::string Cp932ToUtf8Lossy(std::string_view cp932) {
  return ProgramNameToUtf8Lossy(cp932);
}

}  // namespace pomurino

// The batch command run as a program from a test's home folder, with a
// cache folder of the test's own.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "flow/program_fixture.h"

namespace pomurino::testing {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text of a gzip file, as man reads it.
inline std::string Gunzipped(const fs::path& path) {
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      ::popen(("gzip -dc '" + path.string() + "'").c_str(), "r"), ::pclose);
  std::string text;
  char buffer[4096];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    text.append(buffer, n);
  return text;
}

// A PPM file of pdfimages: "P6", width, height, 255, then RGB samples.
inline std::optional<Bitmap> ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255 || !in) return std::nullopt;
  auto picture = Bitmap::Filled(width, height, kWhite);
  if (!picture.ok()) return std::nullopt;
  for (int y = 0; y < height; ++y) {
    in.read(reinterpret_cast<char*>(picture.value().row(y)),
            static_cast<std::streamsize>(picture.value().row_bytes()));
  }
  if (!in) return std::nullopt;
  return std::move(picture).value();
}

class BatchTest : public ProgramFlow {
 protected:
  // The language of the messages: English unless a test asks for another.
  static constexpr const char* kEnglish = "env -u LANGUAGE -u LANG LC_ALL=C.UTF-8";
  // Japanese as a Japanese desktop sets it, with the build's catalogue and
  // the locale the build made (the machine need not have it).
  static constexpr const char* kJapanese =
      "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ja_JP.UTF-8 "
      "LOCPATH='" POMURINO_BATCH_LOCPATH "' POMURINO_LOCALEDIR='" POMURINO_BATCH_LOCALEDIR "'";

  // Runs pomurino-batch (or a copy of it) in `where` (the home folder unless
  // given) with the test's home and cache folders.
  Outcome Batch(const std::string& arguments, const char* language = kEnglish,
                const fs::path& where = {}, const fs::path& batch = POMURINO_BATCH) {
    const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
    const std::string command = "cd '" + (where.empty() ? home_ : where).string() + "' && " +
                                language + " HOME='" + home_.string() + "' XDG_CACHE_HOME='" +
                                (folder_ / "cache").string() + "' '" + batch.string() + "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
  }
  std::vector<std::string> FilesIn(const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace pomurino::testing

// Runs a fuzz target without libFuzzer: every file named, and every file in
// each folder named, goes once to LLVMFuzzerTestOneInput, in name order. The
// ordinary builds (the package's too) run the committed corpora this way, so
// an input that once broke a reader is tried again by every compiler and
// build type, not only under clang. A broken promise aborts, as it does under
// the fuzzer; a folder with no files fails, so a lost corpus is not a pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files PATH names: itself, or a folder's regular files, sorted.
std::vector<fs::path> InputsOf(const fs::path& path, std::error_code& error) {
  if (!fs::is_directory(path, error)) {
    if (error) return {};
    return {path};
  }
  std::vector<fs::path> inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool Replay(const fs::path& input) {
  std::ifstream file(input, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "%s: cannot be opened\n", input.c_str());
    return false;
  }
  // A buffer of its own, as libFuzzer gives: a read past the end is the
  // target's fault, not a neighbour's.
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::vector<fs::path> inputs = InputsOf(argv[i], error);
    if (error || inputs.empty()) {
      std::fprintf(stderr, "%s: no inputs (%s)\n", argv[i],
                   error ? error.message().c_str() : "empty");
      return 1;
    }
    for (const fs::path& input : inputs) {
      if (!Replay(input)) return 1;
    }
    replayed += inputs.size();
  }
  std::printf("%zu inputs replayed\n", replayed);
  return 0;
}

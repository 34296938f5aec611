#include <malloc.h>
#include <unistd.h>

#include <iostream>

#include "batch.h"
#include "messages.h"

int main(int argc, char** argv) {
  // A run's pictures come and go page after page: the memory of one freed
  // serves the next instead of going back to the system and being filled
  // afresh. Only a photo's tens of megabytes still have a mapping of their own.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  using namespace pomurino::batch;
  UseTheUsersLanguage();
  const Parsed parsed = ParseArguments({argv + 1, argv + argc});
  if (!parsed.options) {
    if (!parsed.error.empty()) std::cerr << "pomurino-batch: " << parsed.error << "\n";
    std::cerr << Usage();
    return 2;
  }
  if (parsed.options->help || parsed.options->version) {
    std::cout << (parsed.options->help ? Help() : Version());
    return WroteStandardOutput(std::cout, std::cerr) ? 0 : 1;
  }
  return Run(*parsed.options, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

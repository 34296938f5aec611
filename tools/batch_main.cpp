#include <unistd.h>

#include <iostream>

#include "tools/batch.h"

int main(int argc, char** argv) {
  using namespace pomurino::batch;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  const std::optional<Options> options = ParseArguments(arguments, error);
  if (!options) {
    std::cerr << "pomurino-batch: " << error << "\n" << Usage();
    return 2;
  }
  if (options->help) {
    std::cout << Manual();
    return 0;
  }
  return Run(*options, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

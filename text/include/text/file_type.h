// A file type of a file dialog's filter.
#pragma once

#include <string>
#include <vector>

namespace pomurino {

struct FileType {
  std::string label;                  // as shown, e.g. "ビットマップ(*.BMP)"
  std::vector<std::string> patterns;  // e.g. "*.BMP"; matched regardless of case
};

}  // namespace pomurino

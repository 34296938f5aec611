/*
 * Answers every font load with a kFileNotFound failure, never a Font.
 */
#include "platform/font.h"

namespace pomurino {

Result<std::unique_ptr<Font>> Font::Load() {
  return Failure{FailureKind::kFileNotFound, "not written yet"};
}

}  // namespace pomurino

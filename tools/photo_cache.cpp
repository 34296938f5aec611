/*
 * Looks photos up by the file's identity instead of its path, and hands out shared PhotoFile
 * objects so their decoded pixels are shared too.
 */
#include "photo_cache.h"

#include <algorithm>

namespace pomurino::batch {

std::shared_ptr<PhotoFile> PhotoCache::For(const std::filesystem::path& file, PhotoKind kind,
                                           bool shown_again) {
  const std::optional<FileIdentity> identity = IdentityOf(file);
  // A file that cannot be looked at now is the decoder's to report.
  if (!identity) return std::make_shared<PhotoFile>(file, kind);
  const auto same = [&identity](const auto& entry) { return entry.first == *identity; };
  const auto found = std::find_if(kept_.begin(), kept_.end(), same);
  if (found != kept_.end()) {
    // Copied before the erase, which invalidates `found`; the caller's pointer then keeps the
    // photo alive.
    std::shared_ptr<PhotoFile> photo = found->second;
    if (!shown_again) kept_.erase(found);
    return photo;
  }
  auto photo = std::make_shared<PhotoFile>(file, kind);
  if (shown_again && kept_.size() < most_kept_) kept_.emplace_back(*identity, photo);
  return photo;
}

}  // namespace pomurino::batch

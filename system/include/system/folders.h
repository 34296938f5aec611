// The user's folders as the environment names them, looked up here once for
// every host and the batch.
#pragma once

#include <filesystem>

namespace pomurino {

// $HOME, else the user's entry in the password database, else "/".
std::filesystem::path DefaultHomeFolder();
// The per-user private folder: $XDG_CACHE_HOME/pomurino, else
// ~/.cache/pomurino (not created here).
std::filesystem::path DefaultPrivateFolder();
// $XDG_RUNTIME_DIR when it is absolute; empty otherwise.
std::filesystem::path UserRuntimeFolder();
// The folder of the single-instance lock: ~/.cache/pomurino of the home
// folder (DefaultHomeFolder), whatever $XDG_CACHE_HOME says.
std::filesystem::path LockFolderPath();
// The private folder used when that one fails its check:
// $XDG_RUNTIME_DIR/pomurino; empty without $XDG_RUNTIME_DIR.
std::filesystem::path FallbackPrivateFolderPath();

}  // namespace pomurino

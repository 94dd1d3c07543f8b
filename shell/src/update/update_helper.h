// The update check in a short-lived helper process: the TLS stack that its query loads (libcurl,
// OpenSSL and their libraries, a few MiB) leaves with the helper instead of staying in the
// program for the rest of the session. The helper's records reach the program's one log.
#pragma once

#include <filesystem>
#include <string_view>

#include "update/updater_settings.h"

namespace tessaryn::update {

// Where the helper lies, from the directory of the program's executable: the same in the build
// tree and in an installation (bin/tessaryn, libexec/tessaryn/tessaryn-update-check).
inline constexpr std::string_view update_helper_relative_path =
    "../libexec/tessaryn/tessaryn-update-check";

// Runs the update check (guncelleme_denetle) with `settings` in the helper at `helper`, writes its
// records into this process's log as they arrive and waits for it to end. As in the process
// itself, the check ends in exactly one record of the program's target: when the helper cannot be
// started ("builder error", as for an HTTP client that cannot be set up) or ends without its
// outcome, this writes the WARN "güncelleme denetimi başarısız: " record. The helper is killed
// when the thread that started it ends, so it never outlives the program. Blocks with no time
// limit: for a worker thread that nobody waits for.
void check_in_helper_process(const std::filesystem::path& helper, const UpdaterSettings& settings);

// check_in_helper_process with the helper that belongs to the running executable; when the
// executable cannot be named, the WARN "güncelleme eklentisi kurulamadı: " record instead, as
// when the query cannot be prepared.
void check_in_update_helper(const UpdaterSettings& settings);

// The helper's own main: the update check for the endpoints given as arguments, each record
// written as a frame (update/record_relay.h) to standard output.
int run_update_helper(int argc, char** argv);

}  // namespace tessaryn::update

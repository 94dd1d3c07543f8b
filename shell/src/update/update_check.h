// The background update check run once per start.
#pragma once

#include "update/update_query.h"

namespace tessaryn {

// Prepares and runs the update query and writes exactly one record with the outcome (target
// tessaryn_lib); that record is its only effect. Blocks until the query ends, with no time limit,
// so it belongs on a worker thread that nobody waits for.
void guncelleme_denetle(update::UpdaterSettings settings);

}  // namespace tessaryn

// The six extension modules.
#pragma once

#include <memory>
#include <vector>

#include "modules/log_module.h"
#include "modules/notification_module.h"
#include "modules/opener_module.h"
#include "modules/os_module.h"
#include "modules/store_module.h"
#include "modules/updater_module.h"
#include "runtime/module.h"

namespace tessaryn::modules {

// New instances of the six modules in registration order: log, opener (link clicks caught),
// os, notification, store, updater (holding `updater_settings`). The OS facts are gathered here.
std::vector<std::shared_ptr<runtime::Module>> extension_modules(
    update::UpdaterSettings updater_settings);

}  // namespace tessaryn::modules

/*
 * Creates the extension modules and returns them as shared pointers to their common base, moving
 * the updater settings into the last one.
 */
#include "modules/modules.h"

namespace tessaryn::modules {

std::vector<std::shared_ptr<runtime::Module>> extension_modules(
    update::UpdaterSettings updater_settings) {
    return {
        std::make_shared<LogModule>(),
        std::make_shared<OpenerModule>(LinkInterception::On),
        std::make_shared<OsModule>(),
        std::make_shared<NotificationModule>(),
        std::make_shared<StoreModule>(),
        std::make_shared<UpdaterModule>(std::move(updater_settings)),
    };
}

}  // namespace tessaryn::modules

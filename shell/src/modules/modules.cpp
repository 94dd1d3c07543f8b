#include "modules/modules.h"

namespace tessaryn::modules {

std::vector<std::shared_ptr<runtime::Module>> extension_modules() {
    return {
        std::make_shared<LogModule>(),   std::make_shared<OpenerModule>(LinkInterception::On),
        std::make_shared<OsModule>(),    std::make_shared<NotificationModule>(),
        std::make_shared<StoreModule>(), std::make_shared<UpdaterModule>(),
    };
}

void register_modules(runtime::Builder& builder) {
    for (auto& module : extension_modules()) {
        builder.module(std::move(module));
    }
}

}  // namespace tessaryn::modules

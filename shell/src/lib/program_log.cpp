/*
 * Resolves the log directory, opens a size-limited sink there and hands it to the process-wide
 * logger.
 */
#include "lib/program_log.h"

#include <utility>

#include "config/config.h"
#include "logging/log.h"
#include "logging/log_facility.h"
#include "runtime/xdg.h"

namespace tessaryn {

std::expected<void, std::string> install_program_log() {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLog, config::identifier);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    auto sink =
        logging::open_log_facility(*directory, config::product_name, config::log_file_limit);
    if (!sink) {
        return std::unexpected(sink.error());
    }
    // Installing comes last, so either failure above returns its error text before this call has
    // installed a sink.
    logging::install(std::move(*sink), logging::Level::Trace);
    return {};
}

}  // namespace tessaryn

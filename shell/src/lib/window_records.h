// The records the main window writes of what the player meets: downloads, refused print
// requests, and a page that stops answering. Addresses, paths and errors come from outside and
// are written as outside text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "logging/log.h"
#include "runtime/web_view.h"

namespace tessaryn {

struct WindowRecord {
    logging::Level level = logging::Level::Info;
    std::string message;
};

// One record per download, with its outcome.
WindowRecord download_record(const runtime::DownloadOutcome& outcome);

WindowRecord print_refused_record(std::string_view page_uri);

// `limit`: how long a page may go without answering before its process is ended.
WindowRecord responsiveness_record(runtime::ResponsivenessReport report, std::string_view page_uri,
                                   std::chrono::seconds limit);

}  // namespace tessaryn

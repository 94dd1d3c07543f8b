// The program's log: standard output and the size-limited log file in the application's log
// directory, with the records that pages cause held to a budget (logging/record_budget.h).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tessaryn {

// Opens the log file (its directory created when missing) and installs the process-wide log
// facility with every level admitted. Until it has run, records are discarded.
std::expected<void, std::string> install_program_log();

// The kinds of record a page can make the program write (a logging::PageCause of one of them is
// open while the page's request is handled), as their summaries name them.
namespace page_record {
inline constexpr std::string_view refused_navigation = "engellenen gezinme";
inline constexpr std::string_view hand_off = "tarayıcıya verme";
inline constexpr std::string_view download = "indirme";
inline constexpr std::string_view app_asset = "uygulama dosyası";
inline constexpr std::string_view print = "yazdırma";
inline constexpr std::string_view responsiveness = "sayfa yanıtı";
inline constexpr std::string_view bridge = "köprü";
}  // namespace page_record

// The record that ends a burst of a page's records: how many of `kind` were left out.
std::string page_records_summary(std::string_view kind, std::size_t left_out);

}  // namespace tessaryn

/*
 * Supplies facts about the system in two ways. Those that stay fixed are collected in the
 * constructor and reach pages through the script; the host name and the language are looked up
 * again at each command. A lookup without a result answers with JSON null, not with an error.
 */
#include "modules/os_module.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "bridge/page_scripts.h"

namespace tessaryn::modules {

namespace {

nlohmann::json hostname() {
    std::array<char, 256> name{};
    // One byte less than the array is offered, so the last zero stays in place even if a long name
    // is cut without a terminator.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return nullptr;
    }
    return std::string(name.data());
}

// The language of the user's messages as a BCP 47 tag ("de_DE.UTF-8" -> "de-DE"); none for the
// "C" and "POSIX" locales.
nlohmann::json locale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C
        // gives null even when LANG names a language.
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        std::string tag(value);
        // Cuts the encoding and the modifier, so "C.UTF-8" becomes "C" and is caught below, and
        // "ca_ES@valencia" ends up as "ca-ES".
        tag = tag.substr(0, tag.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX") {
            return nullptr;
        }
        for (char& c : tag) {
            if (c == '_') {
                c = '-';
            }
        }
        return tag;
    }
    return nullptr;
}

// The processor architecture this program was built for.
constexpr const char* architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace

// The JSON library makes an object of this list because every entry is a pair that starts with a
// string; one entry of another shape would turn the whole into an array.
OsModule::OsModule(std::span<const std::filesystem::path> release_files)
    : m_facts{{"eol", "\n"},
              {"os_type", "linux"},
              {"platform", "linux"},
              {"family", "unix"},
              {"version", detect_os_version(release_files)},
              {"arch", architecture()},
              {"exe_extension", ""}} {}

std::expected<void, std::string> OsModule::initialize(const runtime::AppHandle& /*app*/) {
    return {};
}

runtime::CommandResult OsModule::handle_command(std::string_view command,
                                                const runtime::CommandRequest& /*request*/) {
    if (command == "hostname") {
        return runtime::Payload(hostname());
    }
    if (command == "locale") {
        return runtime::Payload(locale());
    }
    return runtime::command_not_found(command);
}

std::string OsModule::page_script() const {
    return bridge::os_info_script(m_facts);
}

}  // namespace tessaryn::modules

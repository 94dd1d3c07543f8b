// The OS information module ("os"): facts about the running system, gathered once when the
// module is made and given to every page.
#pragma once

#include <span>

#include "modules/os_release.h"
#include "runtime/module.h"

namespace tessaryn::modules {

class OsModule final : public runtime::Module {
  public:
    // `release_files`: where the release information is looked for.
    explicit OsModule(std::span<const std::filesystem::path> release_files = os_release_files);

    std::string_view name() const override { return "os"; }
    std::expected<void, std::string> initialize(const runtime::AppHandle& app) override;
    // "hostname" and "locale".
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;
    // The OS information object.
    std::string page_script() const override;

    // eol, os_type, platform, family, version, arch, exe_extension.
    const nlohmann::json& facts() const { return m_facts; }

  private:
    nlohmann::json m_facts;
};

}  // namespace tessaryn::modules

// The store module ("store"): key-value stores kept in JSON files, saved at exit. Pages cannot
// reach it (the access list refuses its commands), and the program opens no store itself.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/module.h"

namespace tessaryn::modules {

// One open store: a JSON object in memory and the file it is saved to.
class Store {
  public:
    explicit Store(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }
    void set(const std::string& key, nlohmann::json value);
    // Writes the entries to a temporary file beside the store's file and renames it over it, so
    // a failed save leaves the old file whole.
    std::expected<void, std::string> save() const;

  private:
    std::filesystem::path m_path;
    nlohmann::json m_entries = nlohmann::json::object();
};

class StoreModule final : public runtime::Module {
  public:
    std::string_view name() const override { return "store"; }
    // Starts with no open stores.
    std::expected<void, std::string> initialize(const runtime::AppHandle& app) override;
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;
    // Saves every open store; a failure is logged and the others are still saved.
    void on_exit(const runtime::AppHandle& app) override;

    // Opens the store kept in `path` (nothing is read; a new store starts empty).
    std::shared_ptr<Store> open(std::filesystem::path path);
    void save_all();

  private:
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::shared_ptr<Store>> m_stores;
};

}  // namespace tessaryn::modules

/*
 * Keeps JSON stores for the program itself, while the store commands of pages are refused.
 * StoreModule holds one shared Store per path, so callers that open the same path work on the same
 * entries. Changes stay in memory until save() writes them out; on_exit() does that for every
 * store still registered. m_mutex guards the map of stores, not the entries inside a store.
 */
#include "modules/store_module.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "logging/log.h"

namespace tessaryn::modules {

namespace {

constexpr std::string_view log_target = "store";

constexpr std::array<std::string_view, 14> commands = {
    "clear",  "delete", "entries", "get",   "get_store", "has", "keys",
    "length", "load",   "reload",  "reset", "save",      "set", "values",
};

}  // namespace

void Store::set(const std::string& key, nlohmann::json value) {
    m_entries[key] = std::move(value);
}

std::expected<void, std::string> Store::save() const {
    // The new text goes to a neighbour file first ("a.json" to "a.json.tmp"), so a failed write
    // leaves the existing file as it was. Being in the same directory, it can take the old file's
    // place by a rename.
    const std::filesystem::path temporary = m_path.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            return std::unexpected(std::string(std::strerror(errno)));
        }
        // Invalid UTF-8 is written as the replacement character; the library's default handling
        // would throw.
        file << m_entries.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        // Brings write errors of buffered data to light while they can still be returned; the
        // stream's destructor would drop them.
        file.flush();
        if (!file) {
            return std::unexpected(std::string("writing ") + temporary.string() + " failed");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, m_path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::unexpected(error.message());
    }
    return {};
}

std::expected<void, std::string> StoreModule::initialize(const runtime::AppHandle& /*app*/) {
    std::lock_guard lock(m_mutex);
    // A store that a caller still holds lives on, but save_all() no longer reaches it.
    m_stores.clear();
    return {};
}

runtime::CommandResult StoreModule::handle_command(std::string_view command,
                                                   const runtime::CommandRequest& /*request*/) {
    for (std::string_view known : commands) {
        if (known == command) {
            return std::unexpected(nlohmann::json("this shell keeps no stores for pages"));
        }
    }
    return runtime::command_not_found(command);
}

std::shared_ptr<Store> StoreModule::open(std::filesystem::path path) {
    std::lock_guard lock(m_mutex);
    // The lookup copies the path as the key before the path is moved into the new store; a new
    // entry starts as a null pointer.
    auto& store = m_stores[path];
    if (!store) {
        store = std::make_shared<Store>(std::move(path));
    }
    return store;
}

void StoreModule::save_all() {
    std::vector<std::shared_ptr<Store>> stores;
    {
        // Only the pointers are collected under the lock, so slow disk writes do not hold up
        // open(), and the copies keep the stores alive meanwhile.
        std::lock_guard lock(m_mutex);
        for (const auto& [path, store] : m_stores) {
            stores.push_back(store);
        }
    }
    for (const auto& store : stores) {
        // A failed store is logged and the loop goes on, so the others are still saved.
        if (auto saved = store->save(); !saved) {
            logging::write(
                logging::Level::Error, log_target,
                "failed to save store " + store->path().string() + " with error " + saved.error());
        }
    }
}

void StoreModule::on_exit(const runtime::AppHandle& /*app*/) {
    save_all();
}

}  // namespace tessaryn::modules

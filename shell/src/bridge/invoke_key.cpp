/*
 * Draws the key from the kernel's random source and keeps the outcome for the life of the process.
 */
#include "bridge/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bridge/z85.h"

namespace tessaryn::bridge {

std::expected<std::string, std::string> draw_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes after the bytes already filled.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string("getrandom failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    auto key = z85_encode(bytes);
    if (!key) {
        return std::unexpected(std::string("the invoke key could not be encoded"));
    }
    return *key;
}

const std::expected<std::string, std::string>& run_invoke_key() {
    // Initialised once even under concurrent first calls; a failure is kept too and not retried.
    static const std::expected<std::string, std::string> key = draw_invoke_key();
    return key;
}

}  // namespace tessaryn::bridge

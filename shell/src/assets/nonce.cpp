/*
 * Draws eight bytes from the kernel's random source and turns them into a 64-bit number.
 * getrandom(2) is asked first, and /dev/urandom is opened only when that call is reported as not
 * existing. A failure travels as an empty optional up to nonce_or_stop, which ends the process.
 */
#include "assets/nonce.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/unique_fd.h"

namespace tessaryn::assets {

namespace {

enum class Outcome { Filled, Failed, NoSuchCall };

// Fills `buffer` from getrandom(2), retrying after signals and short reads.
Outcome fill_from_getrandom(unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Only ENOSYS leads to the /dev/urandom fallback; another error makes read_random_u64
            // give up.
            return errno == ENOSYS ? Outcome::NoSuchCall : Outcome::Failed;
        }
        // After 5 of 8 bytes, the next call asks for 3 at buffer + 5.
        filled += static_cast<std::size_t>(got);
    }
    return Outcome::Filled;
}

bool fill_from_urandom(unsigned char* buffer, std::size_t size) {
    const UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd.get(), buffer + filled, size - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file; continuing would loop forever, since `filled` would not advance.
        if (got <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> read_random_u64() {
    unsigned char bytes[sizeof(std::uint64_t)];
    const Outcome outcome = fill_from_getrandom(bytes, sizeof bytes);
    const bool filled = outcome == Outcome::Filled ||
                        (outcome == Outcome::NoSuchCall && fill_from_urandom(bytes, sizeof bytes));
    if (!filled) {
        return std::nullopt;
    }
    std::uint64_t value;
    // Copying the bytes avoids the alignment and aliasing trouble of a pointer cast.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint64_t nonce_or_stop(std::optional<std::uint64_t> random) {
    if (!random) {
        std::fputs("failed to get random bytes\n", stderr);
        std::abort();
    }
    return *random;
}

std::uint64_t draw_nonce() {
    return nonce_or_stop(read_random_u64());
}

}  // namespace tessaryn::assets

// Nonces for the content security policy: 64-bit numbers from the kernel's random source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaryn::assets {

// Gives the next nonce; the policy step draws one per placeholder.
using NonceSource = std::function<std::uint64_t()>;

// Eight bytes from getrandom(2) (from /dev/urandom where the call does not exist), read as a
// native-endian integer. std::nullopt when neither source delivers them.
std::optional<std::uint64_t> read_random_u64();

// The value, or, when the random source failed, the program stops with
// "failed to get random bytes": a page must never be served with a guessable nonce.
std::uint64_t nonce_or_stop(std::optional<std::uint64_t> random);

// nonce_or_stop(read_random_u64()): the NonceSource of the running program.
std::uint64_t draw_nonce();

}  // namespace tessaryn::assets

// The early return of an error: what g++ 12's std::expected lacks in monadic members.
#pragma once

#include <expected>
#include <utility>

// TESSARYN_TRY(target, expression): evaluates `expression`, a std::expected. An error is returned
// at once from the enclosing function, which answers a std::expected with the same error type;
// a value initialises or is assigned to `target`:
//
//     TESSARYN_TRY(const std::uint64_t major, read_number(rest, "major"));
//     TESSARYN_TRY(release.notes, read_string(*notes, "notes"));
//
// It expands to several statements, so it stands only where a statement list does (never as the
// unbraced body of an if or a loop).
#define TESSARYN_TRY(target, expression)                                           \
    auto&& TESSARYN_TRY_RESULT_(__LINE__) = (expression);                          \
    if (!TESSARYN_TRY_RESULT_(__LINE__)) {                                         \
        return std::unexpected(std::move(TESSARYN_TRY_RESULT_(__LINE__)).error()); \
    }                                                                              \
    target = std::move(*TESSARYN_TRY_RESULT_(__LINE__))

#define TESSARYN_TRY_RESULT_(line) TESSARYN_TRY_JOIN_(tessaryn_try_result_, line)
#define TESSARYN_TRY_JOIN_(a, b) a##b

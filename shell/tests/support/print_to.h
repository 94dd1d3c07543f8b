// How test values print in GoogleTest's reports: table rows as their name (a test file brings
// that in with `using tessaryn::test::PrintTo;` in the namespace of its rows, where GoogleTest
// looks for it), headers as "name: value".
#pragma once

#include <ostream>

#include "base/header.h"

namespace tessaryn {

// Headers print as "name: value" (found by GoogleTest through the type's own namespace).
inline void PrintTo(const Header& header, std::ostream* out) {
    *out << header.name << ": " << header.value;
}

}  // namespace tessaryn

namespace tessaryn::test {

template <typename Row>
requires requires(const Row& row, std::ostream& out) {
    out << row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace tessaryn::test

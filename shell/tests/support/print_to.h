// Rows of a test table print as their name in GoogleTest's reports. A test file brings it in with
// `using tessaryn::test::PrintTo;` in the namespace of its rows, where GoogleTest looks for it.
#pragma once

#include <ostream>

namespace tessaryn::test {

template <typename Row>
requires requires(const Row& row, std::ostream& out) {
    out << row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace tessaryn::test

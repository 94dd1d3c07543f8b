// The file helpers as the log facility's tests name them.
#pragma once

#include <cstddef>
#include <string>

#include "support/files.h"
#include "support/print_to.h"
#include "support/temporary_directory.h"

namespace tessaryn::logging::testing {

using TempDir = test::TemporaryDirectory;

using test::permission_bits;
using test::read_file;
using test::read_stream;
using test::UniqueFile;
using test::write_file;

// One line of exactly `size` bytes (its line feed included), made of `fill`.
inline std::string line_of(std::size_t size, char fill = 'x') {
    return std::string(size - 1, fill) + '\n';
}

}  // namespace tessaryn::logging::testing

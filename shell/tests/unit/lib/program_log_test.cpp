/*
 * Installs the program log under a temporary data directory, writes one record and reads the file
 * back.
 */
#include "lib/program_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logging/log.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace tessaryn {
namespace {

TEST(ProgramLog, GoesToTheApplicationsLogDirectory) {
    test::TemporaryDirectory data_home;
    test::ScopedEnvironment environment;
    // Set before the install, because the log's path depends on it.
    environment.set("XDG_DATA_HOME", data_home.path().string());

    ASSERT_TRUE(install_program_log().has_value());
    logging::write(logging::Level::Trace, "test", "kayıt");
    logging::install(nullptr, logging::Level::Off);

    const auto file = data_home.path() / "com.corvane.tessaryn" / "logs" / "Tessaryn.log";
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    // Only the end is compared, so what precedes the target is left open; a missing file gives an
    // empty text and fails here too.
    EXPECT_TRUE(text.str().ends_with("[test][TRACE] kayıt\n")) << text.str();
}

}  // namespace
}  // namespace tessaryn

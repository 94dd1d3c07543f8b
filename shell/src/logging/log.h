// The process-wide log: every component writes its records here, to the sink installed (the
// program's is the log facility, log_facility.h).
#pragma once

#include <memory>
#include <string_view>

namespace tessaryn::logging {

// Most to least severe; a maximum level admits every record whose number is at most its own.
enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_word(Level level);

// Where installed records go.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(Level level, std::string_view target, std::string_view message) = 0;
    // The program is about to end: whatever the sink still holds gets its last chance.
    virtual void finish() {}
};

// True when the process-wide maximum level admits `level`. Before a sink is installed the
// maximum is Off and every record is discarded unformatted.
bool enabled(Level level);

// Writes one record through the installed sink (when `enabled(level)`); callable from any thread.
void write(Level level, std::string_view target, std::string_view message);

// Hands the installed sink its last chance before the program ends (Sink::finish).
void finish();

// Installs the process-wide sink and maximum level. The program does this once at start-up; a
// later call replaces both (tests rely on that).
void install(std::shared_ptr<Sink> sink, Level max_level);

// The program's own records carry this target.
inline constexpr std::string_view program_target = "tessaryn_lib";

}  // namespace tessaryn::logging

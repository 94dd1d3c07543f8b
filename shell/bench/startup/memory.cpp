/*
 * Measures the physical memory of a process and its descendants from /proc. For each process,
 * measure_tree takes the totals of smaps_rollup and, through resident_frames, the physical frames
 * behind its resident mappings: smaps says which ranges to look at, pagemap which frame backs each
 * page. The frame lists are then merged so that a page shared between processes counts once.
 * Failures travel up as error strings, and since the files are read one after another, the figures
 * are not a single snapshot.
 */
#include "startup/memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/unique_fd.h"
#include "harness/process.h"

namespace tessaryn::bench {

namespace {

// /proc/<pid>/pagemap: one 64-bit entry per virtual page; bit 63 "present", bits 0-54 the page
// frame number (https://docs.kernel.org/admin-guide/mm/pagemap.html).
constexpr std::uint64_t present_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t frame_mask = (std::uint64_t{1} << 55) - 1;

std::string proc_path(pid_t pid, std::string_view file) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

// Takes bare hex digits without "0x" and stops at the first other character, so "1000" gives 4096;
// text with no digits, or a value too large for 64 bits, gives 0.
std::uint64_t parse_hex(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

// "Rss:     1234 kB" -> 1234 * 1024, when the line starts with `name`.
std::optional<std::uint64_t> kib_field(std::string_view line, std::string_view name) {
    // Only the start of the line is compared, so callers include the colon in `name`; otherwise a
    // longer field name with the same beginning would match too.
    if (!line.starts_with(name)) {
        return std::nullopt;
    }
    line.remove_prefix(name.size());
    const auto digits = line.find_first_of("0123456789");
    if (digits == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t kib = 0;
    std::from_chars(line.data() + digits, line.data() + line.size(), kib);
    return kib * 1024;
}

// Byte addresses, with `end` exclusive.
struct Range {
    std::uint64_t start;
    std::uint64_t end;
};

// The mappings that hold at least one resident page, from /proc/<pid>/smaps. Skipping the
// others matters: the web process reserves tens of GiB that it never touches.
std::expected<std::vector<Range>, std::string> resident_ranges(pid_t pid) {
    std::ifstream smaps(proc_path(pid, "smaps"));
    if (!smaps) {
        return std::unexpected("cannot read " + proc_path(pid, "smaps"));
    }
    std::vector<Range> ranges;
    std::optional<Range> current;
    for (std::string line; std::getline(smaps, line);) {
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        // Tells a mapping header from a field line: "1000-3000 r--p 00000000 08:01 42" has its
        // dash before the first space and its first colon after it, while "Rss: 8 kB" has the
        // colon first.
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find(':') > space) {
            current = Range{parse_hex(std::string_view(line).substr(0, dash)),
                            parse_hex(std::string_view(line).substr(dash + 1, space - dash - 1))};
            continue;
        }
        if (auto rss = kib_field(line, "Rss:"); rss && current) {
            if (*rss > 0) {
                ranges.push_back(*current);
            }
            // Each header yields at most one range; a further Rss line counts only after a new
            // header.
            current.reset();
        }
    }
    return ranges;
}

struct SmapsRollup {
    std::uint64_t rss = 0;
    std::uint64_t anon_pss = 0;
};

// A field that does not appear stays 0 and raises no error; only a file that cannot be opened
// does.
std::expected<SmapsRollup, std::string> read_rollup(pid_t pid) {
    std::ifstream file(proc_path(pid, "smaps_rollup"));
    if (!file) {
        return std::unexpected("cannot read " + proc_path(pid, "smaps_rollup"));
    }
    SmapsRollup rollup;
    for (std::string line; std::getline(file, line);) {
        if (auto rss = kib_field(line, "Rss:")) {
            rollup.rss = *rss;
        } else if (auto anon = kib_field(line, "Pss_Anon:")) {
            rollup.anon_pss = *anon;
        }
    }
    return rollup;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, std::string> resident_frames(pid_t pid) {
    const long page_size = sysconf(_SC_PAGESIZE);
    auto ranges = resident_ranges(pid);
    if (!ranges) {
        return std::unexpected(ranges.error());
    }
    UniqueFd pagemap(open(proc_path(pid, "pagemap").c_str(), O_RDONLY | O_CLOEXEC));
    if (pagemap.get() < 0) {
        return std::unexpected("cannot open " + proc_path(pid, "pagemap") + ": " +
                               std::strerror(errno));
    }
    std::vector<std::uint64_t> frames;
    std::vector<std::uint64_t> entries(8192);
    for (const Range& range : *ranges) {
        // Counts in page numbers, because pagemap is indexed by them: with 4 KiB pages,
        // 0x1000-0x3000 covers pages 1 and 2, whose entries start at byte offset 8.
        for (std::uint64_t page = range.start / page_size; page < range.end / page_size;) {
            const std::uint64_t count =
                std::min<std::uint64_t>(entries.size(), range.end / page_size - page);
            const ssize_t read = pread(pagemap.get(), entries.data(), count * sizeof(std::uint64_t),
                                       static_cast<off_t>(page * sizeof(std::uint64_t)));
            if (read <= 0) {
                break;  // the mapping went away meanwhile
            }
            const std::size_t got = static_cast<std::size_t>(read) / sizeof(std::uint64_t);
            for (std::size_t i = 0; i < got; ++i) {
                if ((entries[i] & present_bit) == 0) {
                    continue;
                }
                const std::uint64_t frame = entries[i] & frame_mask;
                // Without the privilege the kernel reports frame 0 for present pages. Going on
                // would merge them all into one distinct frame, hence the error.
                if (frame == 0) {
                    return std::unexpected(std::string(
                        "the kernel hides page frame numbers (reading them needs CAP_SYS_ADMIN)"));
                }
                frames.push_back(frame);
            }
            // Advances by what was read, so a short read resumes at the next entry.
            page += got;
        }
    }
    return frames;
}

// A status file that cannot be opened ends in the same error as one without the line.
std::expected<std::uint64_t, std::string> resident_bytes(pid_t pid) {
    std::ifstream status(proc_path(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (auto rss = kib_field(line, "VmRSS:")) {
            return *rss;
        }
    }
    return std::unexpected("no VmRSS in " + proc_path(pid, "status"));
}

std::expected<TreeMemory, std::string> measure_tree(pid_t root) {
    std::vector<pid_t> pids = e2e::descendants(root);
    pids.insert(pids.begin(), root);
    TreeMemory memory;
    std::vector<std::uint64_t> all_frames;
    for (const pid_t pid : pids) {
        auto rollup = read_rollup(pid);
        auto frames = resident_frames(pid);
        if (!rollup || !frames) {
            if (!std::filesystem::exists(proc_path(pid, ""))) {
                continue;  // a helper that ended meanwhile
            }
            return std::unexpected(!rollup ? rollup.error() : frames.error());
        }
        // Reached only when both reads succeeded, so a process adds to all the totals or to none.
        ++memory.processes;
        memory.rss_bytes += rollup->rss;
        memory.anon_pss_bytes += rollup->anon_pss;
        all_frames.insert(all_frames.end(), frames->begin(), frames->end());
    }
    // std::unique drops only adjacent duplicates, so the sort must come first. Frames {5, 7} and
    // {7, 9} become 5, 7, 7, 9, which leaves 3 distinct: 12 KiB with 4 KiB pages, where summing
    // per process would give 16 KiB.
    std::sort(all_frames.begin(), all_frames.end());
    const auto distinct = std::unique(all_frames.begin(), all_frames.end()) - all_frames.begin();
    memory.distinct_bytes =
        static_cast<std::uint64_t>(distinct) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return memory;
}

}  // namespace tessaryn::bench

// The memory of a process tree, read from /proc: what each process holds resident (RSS), its
// anonymous proportional set size, and the physical pages that the whole tree holds resident,
// each page counted once however many of the processes map it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tessaryn::bench {

struct TreeMemory {
    std::size_t processes = 0;
    std::uint64_t rss_bytes = 0;       // summed over the processes: shared pages count repeatedly
    std::uint64_t anon_pss_bytes = 0;  // summed Pss_Anon
    std::uint64_t distinct_bytes = 0;  // distinct resident physical pages x page size
};

// `root` and every live process below it. Reading page frame numbers needs CAP_SYS_ADMIN; without
// it the kernel reports them as zero and this returns an error.
std::expected<TreeMemory, std::string> measure_tree(pid_t root);

// The resident set of one process alone (VmRSS), in bytes.
std::expected<std::uint64_t, std::string> resident_bytes(pid_t pid);

// The page frame numbers of the resident pages of one process, in no particular order.
std::expected<std::vector<std::uint64_t>, std::string> resident_frames(pid_t pid);

}  // namespace tessaryn::bench

// Test-only: preloaded (LD_PRELOAD) into tessaryn by the sandbox's end-to-end tests, it lets a
// test have the program fault by itself, as a bug of its own would: on SIGUSR2 the program writes
// to a page that may not be written (the kernel's SIGSEGV), or aborts when
// $TESSARYN_E2E_SELF_FAULT is "abort". A fatal signal sent from outside proves nothing of the
// program; this one comes from within. The product never loads it.
#include <signal.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

bool abort_wanted = false;

void fault(int /*signal*/) {
    if (abort_wanted) {
        std::abort();
    }
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

__attribute__((constructor)) void install_fault_on_sigusr2() {
    const char* kind = std::getenv("TESSARYN_E2E_SELF_FAULT");
    abort_wanted = kind != nullptr && std::strcmp(kind, "abort") == 0;
    struct sigaction action {};
    action.sa_handler = fault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
}

}  // namespace

# Warnings every target of ours compiles with; TESSARYN_WERROR makes them fatal.
add_library(tessaryn_warnings INTERFACE)
target_compile_options(tessaryn_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough
    # g++ 12 reports std::string concatenation inlined at -O2/-O3 as overlapping memcpy
    # (GCC bug 105651); the warning has no true positives in our code to lose.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
    $<$<BOOL:${TESSARYN_WERROR}>:-Werror>)

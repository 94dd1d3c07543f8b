# Warnings every target of ours compiles with; TESSARYN_WERROR makes them fatal.
add_library(tessaryn_warnings INTERFACE)
target_compile_options(tessaryn_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
    $<$<BOOL:${TESSARYN_WERROR}>:-Werror>)

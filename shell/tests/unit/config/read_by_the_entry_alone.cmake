# Fails when a file under SOURCE_DIR other than main.cpp reads config::shared_memory, or when
# main.cpp does not. The tests' tessaryn-shared-memory compiles main.cpp alone with the setting
# on (shell/src/CMakeLists.txt): anywhere else, a reader would keep the setting off there, and the
# test build would no longer be what a build with the setting is. Run in script mode:
#   cmake -DSOURCE_DIR=<shell/src> -P read_by_the_entry_alone.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR)
    message(FATAL_ERROR "read_by_the_entry_alone: SOURCE_DIR is not set")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

set(reader "config::shared_memory([^A-Za-z0-9_]|$)")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(others "")
foreach(file IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${file}" reads REGEX "${reader}")
    list(FILTER reads EXCLUDE REGEX "^[ \t]*//")  # comments may name it
    if(file STREQUAL "main.cpp")
        set(entry_reads "${reads}")
    elseif(reads)
        list(APPEND others "${file}")
    endif()
endforeach()

if(others)
    list(JOIN others ", " others)
    message(FATAL_ERROR "config::shared_memory is read outside main.cpp, in: ${others}")
endif()
if(NOT entry_reads)
    message(FATAL_ERROR "main.cpp does not read config::shared_memory")
endif()

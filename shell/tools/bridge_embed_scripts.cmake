# Writes a C++ header that holds each page script (a .js file) as a string constant.
#   cmake -DOUTPUT=<header> -DSOURCES=<a.js;b.js;...> -P bridge_embed_scripts.cmake
# Each file becomes `tessaryn::bridge::embedded::<file name without .js>`. Bytes are written as
# \x escapes, so no character of a script can end the literal early. The header is replaced only
# when its text changes, so an unchanged script rebuilds nothing.
cmake_minimum_required(VERSION 3.25)

if(NOT OUTPUT OR NOT SOURCES)
    message(FATAL_ERROR "bridge_embed_scripts: OUTPUT and SOURCES are required")
endif()

set(text "// Generated from shell/src/bridge/js/*.js at build time; do not edit.\n")
string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace tessaryn::bridge::embedded {\n")

foreach(source IN LISTS SOURCES)
    get_filename_component(name "${source}" NAME_WE)
    if(NOT name MATCHES "^[a-z_][a-z0-9_]*$")
        message(FATAL_ERROR "bridge_embed_scripts: ${source}: the name must be a C++ identifier")
    endif()
    file(READ "${source}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    string(APPEND text "\ninline constexpr char ${name}_text[] =")
    if(hex_length EQUAL 0)
        string(APPEND text " \"\"")
    endif()
    # 32 bytes per source line keeps the header readable.
    foreach(offset RANGE 0 ${hex_length} 64)
        if(offset LESS hex_length)
            string(SUBSTRING "${hex}" ${offset} 64 chunk)
            string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
            string(APPEND text "\n    \"${chunk}\"")
        endif()
    endforeach()
    string(APPEND text ";\n")
    string(APPEND text "inline constexpr std::string_view ${name}{${name}_text, sizeof(${name}_text) - 1};\n")
endforeach()

string(APPEND text "\n}  // namespace tessaryn::bridge::embedded\n")

file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

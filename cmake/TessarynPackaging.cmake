# Installation layout and the Debian package.
#
#   cmake --install <build dir> --prefix <prefix>    lays out the program for a desktop
#   bash scripts/package.sh                          builds the .deb (installer kind "deb")
#
# The texts below come from project() and the product facts of the top-level CMakeLists.txt, the
# same variables the program's configuration (shell/src/config) is generated from; the installed
# file names follow the application identifier so that the desktop entry, its icon and the
# AppStream metadata find one another.

include(GNUInstallDirs)

set(TESSARYN_PACKAGE_VENDOR "Corvane")
# Date of the release named by PROJECT_VERSION, for the changelog, the metadata and the manual.
set(TESSARYN_RELEASE_DATE "2026-12-15")
set(TESSARYN_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")

set(TESSARYN_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the package, \"Name <address>\" (default: Tessaryn <packages@SITE_DOMAIN>)")
if(TESSARYN_PACKAGE_MAINTAINER STREQUAL "")
    set(_tessaryn_maintainer "Tessaryn <packages@${TESSARYN_SITE_DOMAIN}>")
else()
    set(_tessaryn_maintainer "${TESSARYN_PACKAGE_MAINTAINER}")
endif()
if(NOT _tessaryn_maintainer MATCHES "^[^<>@,]*[^<>@, ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR
        "TESSARYN_PACKAGE_MAINTAINER: '${TESSARYN_PACKAGE_MAINTAINER}' must read "
        "'Name <user@host.domain>'")
endif()

set(TESSARYN_CHANGELOG_MAINTAINER "${_tessaryn_maintainer}")

# The package description starts with the product's name; a Debian synopsis must not repeat the
# package name, so the synopsis is the description without that lead-in.
string(REGEX REPLACE "^${PROJECT_NAME}: *" "" TESSARYN_PACKAGE_SYNOPSIS "${PROJECT_DESCRIPTION}")
# AppStream summaries start with a capital letter.
string(SUBSTRING "${TESSARYN_PACKAGE_SYNOPSIS}" 0 1 _first)
string(SUBSTRING "${TESSARYN_PACKAGE_SYNOPSIS}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
set(TESSARYN_METAINFO_SUMMARY "${_first}${_rest}")
file(READ "${PROJECT_SOURCE_DIR}/packaging/description.txt" TESSARYN_LONG_DESCRIPTION)
string(STRIP "${TESSARYN_LONG_DESCRIPTION}" TESSARYN_LONG_DESCRIPTION)
string(REPLACE "\n\n" "</p>\n    <p>" _paragraphs "${TESSARYN_LONG_DESCRIPTION}")
string(REPLACE "\n" " " _paragraphs "${_paragraphs}")
string(REPLACE "</p> " "</p>\n" _paragraphs "${_paragraphs}")
set(TESSARYN_DESCRIPTION_XML "<p>${_paragraphs}</p>")
set(TESSARYN_HOMEPAGE "https://${TESSARYN_SITE_DOMAIN}/")

# --- Generated data files (configure time, so that no build target is needed for them) ---------

set(_tessaryn_pkg_dir "${PROJECT_BINARY_DIR}/packaging")
set(_tessaryn_pkg_src "${PROJECT_SOURCE_DIR}/packaging")

configure_file("${_tessaryn_pkg_src}/desktop.in"
               "${_tessaryn_pkg_dir}/${TESSARYN_IDENTIFIER}.desktop" @ONLY)
configure_file("${_tessaryn_pkg_src}/metainfo.xml.in"
               "${_tessaryn_pkg_dir}/${TESSARYN_IDENTIFIER}.metainfo.xml" @ONLY)
# The manual says whether this build gives the pages shared memory.
if(TESSARYN_SHARED_MEMORY)
    set(TESSARYN_SHARED_MEMORY_STATE "on")
else()
    set(TESSARYN_SHARED_MEMORY_STATE "off")
endif()
configure_file("${_tessaryn_pkg_src}/tessaryn.6.in" "${_tessaryn_pkg_dir}/tessaryn.6" @ONLY)
configure_file("${_tessaryn_pkg_src}/copyright.in" "${_tessaryn_pkg_dir}/copyright" @ONLY)
configure_file("${_tessaryn_pkg_src}/changelog.in" "${_tessaryn_pkg_dir}/changelog" @ONLY)

# Debian wants manuals and changelogs compressed with gzip -9n: no name, no time stamp, so the
# same input always gives the same bytes.
function(tessaryn_gzip input output)
    execute_process(
        COMMAND gzip -9n -c "${input}"
        OUTPUT_FILE "${output}.tmp"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${input} failed: ${result}")
    endif()
    file(COPY_FILE "${output}.tmp" "${output}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output}.tmp")
endfunction()
tessaryn_gzip("${_tessaryn_pkg_dir}/tessaryn.6" "${_tessaryn_pkg_dir}/tessaryn.6.gz")
tessaryn_gzip("${_tessaryn_pkg_dir}/changelog" "${_tessaryn_pkg_dir}/changelog.gz")

# --- Install rules ------------------------------------------------------------------------------

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tessaryn RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Where the program looks for it: libexec/tessaryn/ beside its own directory (update_helper.h).
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
    message(FATAL_ERROR "CMAKE_INSTALL_BINDIR must be bin: the program finds its update helper "
                        "at ../libexec/tessaryn/ from its own directory")
endif()
install(TARGETS tessaryn-update-check RUNTIME DESTINATION "libexec/tessaryn")
install(FILES "${_tessaryn_pkg_dir}/${TESSARYN_IDENTIFIER}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES "${_tessaryn_pkg_dir}/${TESSARYN_IDENTIFIER}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/metainfo")
install(FILES "${_tessaryn_pkg_dir}/tessaryn.6.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES "${_tessaryn_pkg_dir}/copyright" "${_tessaryn_pkg_dir}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${TESSARYN_PACKAGE_NAME}")

# The bundle icons in the hicolor theme; 128x128@2x is the 256-pixel rendering.
set(_tessaryn_icons
    "32x32|${PROJECT_SOURCE_DIR}/shell/icons/32x32.png|png"
    "128x128|${PROJECT_SOURCE_DIR}/shell/icons/128x128.png|png"
    "256x256|${PROJECT_SOURCE_DIR}/shell/icons/128x128@2x.png|png"
    "scalable|${PROJECT_SOURCE_DIR}/frontend/favicon.svg|svg")
foreach(entry IN LISTS _tessaryn_icons)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 size)
    list(GET entry 1 source)
    list(GET entry 2 extension)
    install(FILES "${source}"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}/apps"
            RENAME "${TESSARYN_IDENTIFIER}.${extension}")
endforeach()

# --- CPack: the Debian package -----------------------------------------------------------------

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${TESSARYN_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${TESSARYN_PACKAGE_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${_tessaryn_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TESSARYN_PACKAGE_SYNOPSIS}")
set(CPACK_PACKAGE_DESCRIPTION "${TESSARYN_LONG_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM "SHA256")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${_tessaryn_maintainer}")
# Not "games": Debian keeps the programs of that section in /usr/games, and ours lives in bin/.
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TESSARYN_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time by the update check's helper, so the executables' own dependencies
# do not name it. The GStreamer decoders of H.264 video and AAC sound (gstreamer1.0-libav) and the
# parsers and MediaSource pieces around them (gstreamer1.0-plugins-bad) are the engine's plugins,
# which its package only recommends: without them a game's MP4 cut-scene never plays.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.88), gstreamer1.0-libav, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Checked when cpack runs, so that a .deb never carries an executable that names another
# installer kind (its update check would then ask for the wrong package).
set(TESSARYN_PACKAGED_BUNDLE_TYPE "${TESSARYN_BUNDLE_TYPE}")
configure_file("${_tessaryn_pkg_src}/cpack_options.cmake.in"
               "${_tessaryn_pkg_dir}/cpack_options.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${_tessaryn_pkg_dir}/cpack_options.cmake")

include(CPack)

if(TESSARYN_BUILD_TESTS)
    add_subdirectory("${PROJECT_SOURCE_DIR}/shell/tests/packaging"
                     "${PROJECT_BINARY_DIR}/shell/tests/packaging")
endif()

#!/usr/bin/env bash
# Builds the Debian package of Tessaryn: a separate Release build of the executable, with the
# installer kind "deb" recorded in it, packed by CPack.
#
#   bash scripts/package.sh [-DTESSARYN_SITE_APP_HOST=... -DTESSARYN_SITE_DOMAIN=... ...]
#
# Extra arguments are passed to the configure step (the deployment settings; see docs/operators.md).
# The build directory is build/package, or $TESSARYN_PACKAGE_BUILD_DIR; the package lands there
# as tessaryn_<version>_<arch>.deb and its path is printed last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TESSARYN_PACKAGE_BUILD_DIR:-$root/build/package}
jobs=${TESSARYN_PACKAGE_JOBS:-$(nproc)}

# Debian's own compiler and linker flags, with every hardening feature (bindnow included);
# without -g, as the packaged binary is stripped anyway. The Release build type then adds only
# -DNDEBUG, so that Debian's optimisation level (-O2) is the one in force.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DTESSARYN_BUNDLE_TYPE=deb \
  -DTESSARYN_BUILD_TESTS=OFF -DTESSARYN_BUILD_BENCHMARKS=OFF -DTESSARYN_BUILD_FUZZERS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  "$@"
# Only the executable: cpack itself builds nothing (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).
cmake --build "$build_dir" --target tessaryn -j"$jobs"
rm -f "$build_dir"/tessaryn_*.deb
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/tessaryn_*.deb

#!/usr/bin/env bash
# The Debian 13 lane: Tessaryn built and tested on Debian 13 from a Debian 12 (or 13) machine.
#
#   bash scripts/debian13.sh            make the root if needed, then the dev workflow in it, then
#                                       install the Debian package it built there
#   bash scripts/debian13.sh root       only make the root (if the cached one is missing or stale)
#   bash scripts/debian13.sh build      make the root if needed, then configure and build the dev
#                                       preset in it (what the lane then finds built)
#   bash scripts/debian13.sh run CMD... run CMD in the root, in this worktree (e.g. `run bash`)
#
# The root is a Debian 13 system made by mmdebstrap from the archive this machine's apt already
# uses, with exactly the packages of `scripts/setup.sh --print`, so a package missing from the
# setup script shows up here as a failing build or test. It is cached in
# $TESSARYN_DEBIAN13_CACHE (default /var/cache/tessaryn/debian13) under a name made from the
# package list and this recipe, so a change to either makes a new root (and the old one goes);
# a root older than $TESSARYN_DEBIAN13_MAX_AGE_DAYS days (default 7) is made anew too, so that
# the lane follows Debian 13's security updates.
#
# Each run enters the root in private mount and PID namespaces, with a writable layer of its own
# over the cached root (thrown away at the end, so the cache stays as mmdebstrap made it), its
# own /proc, /dev, /tmp and /run, and / a mount point as on a real machine (the end-to-end tests
# make namespaces of their own). This worktree appears at its own path, with build/debian13 of
# the worktree mounted over its build/, so the presets' build/dev of Debian 13 never mixes with
# Debian 12's.
#
# Needs root (mmdebstrap's root mode, mount namespaces).
set -euo pipefail

worktree=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSARYN_DEBIAN13_CACHE:-/var/cache/tessaryn/debian13}
max_age_days=${TESSARYN_DEBIAN13_MAX_AGE_DAYS:-7}
suite=trixie
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# What the root needs beyond the setup script's list to be entered: umount, to let go of the
# machine's root after pivot_root.
root_extras=(mount)

say() { echo "debian13: $*"; }
fail() {
  echo "debian13: $*" >&2
  exit 1
}

# The URI of the first apt source on this machine whose suites include $1, from both the
# one-line (*.list) and the deb822 (*.sources) formats.
archive_uri_for_suite() {
  local wanted=$1 file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v wanted="$wanted" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == wanted) { print $i; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v wanted="$wanted" '
      function flush() {
        if (uri != "" && enabled && index(" " suites " ", " " wanted " ")) { print uri; exit }
        uri = ""; suites = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { $1 = ""; suites = $0 }
      /^Enabled:[ \t]*no/ { enabled = 0 }
      END { flush() }' "$file"
  done
}

host_codename() {
  (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# The setup script's list without its optional groups, which this lane does not run.
package_list() {
  TESSARYN_SETUP_FUZZ=0 TESSARYN_SETUP_BENCH_BROWSER=0 TESSARYN_SETUP_DEBIAN13=0 \
    bash "$worktree/scripts/setup.sh" --print
  printf '%s\n' "${root_extras[@]}"
}

# Names the root after everything it is made from: a new package or a changed recipe is a new root.
root_key() {
  {
    package_list
    echo "$suite"
    sed -n '/^make_root() {$/,/^}$/p' "$0"
  } | sha256sum | cut -c1-16
}

root_is_fresh() {
  local root=$1
  [ -f "$root/.tessaryn-complete" ] || return 1
  [ -z "$(find "$root/.tessaryn-complete" -mtime +"$max_age_days")" ]
}

make_root() {
  local root=$1 codename main_uri security_uri packages
  codename=$(host_codename)
  [ -n "$codename" ] || fail "cannot tell this machine's release from /etc/os-release"
  main_uri=$(archive_uri_for_suite "$codename" | head -n 1)
  security_uri=$(archive_uri_for_suite "$codename-security" | head -n 1)
  [ -n "$main_uri" ] || fail "no apt source of this machine serves $codename"
  # debian-archive-keyring puts each release's keys beside the whole keyring, too; the automatic
  # ones sign the archive and its security updates.
  local key
  for key in trixie-automatic trixie-security-automatic; do
    [ -f "/usr/share/keyrings/debian-archive-$key.gpg" ] ||
      fail "$keyring holds no Debian 13 keys (update debian-archive-keyring)"
  done

  local sources=("deb [signed-by=$keyring] $main_uri $suite main"
    "deb [signed-by=$keyring] $main_uri $suite-updates main")
  if [ -n "$security_uri" ]; then
    sources+=("deb [signed-by=$keyring] $security_uri $suite-security main")
  else
    say "no security archive among this machine's apt sources: the root goes without its updates"
  fi
  packages=$(package_list | paste -sd, -)

  local partial="$root.partial"
  rm -rf "$partial"
  say "making the Debian 13 root in $root (download and unpack; some minutes)"
  # Documentation and manual pages are of no use to a build and a test run, and are a good part
  # of the unpacking; copyright files stay.
  mmdebstrap --mode=root --variant=apt --format=directory \
    --include="$packages" \
    --aptopt='Acquire::Languages "none"' \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/info/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    "$suite" "$partial" "${sources[@]}"
  touch "$partial/.tessaryn-complete"
  mv "$partial" "$root"
}

# The cached root for the current package list, made first when it is missing or stale; older
# roots, and the layers of runs that were killed, go, so the cache holds one root.
#
# Runs on one machine (other worktrees, CI) share the cache: this holds the cache's lock
# exclusively while it looks and makes, then shared, as every run in the root does until it
# ends, so no root or layer goes while a run uses it.
ensure_root() {
  local key root old
  mkdir -p "$cache"
  exec {cache_lock}>"$cache/.lock"
  flock -x "$cache_lock"
  key=$(root_key)
  root="$cache/root-$key"
  if root_is_fresh "$root"; then
    say "the cached root $root is current"
  else
    [ ! -e "$root" ] || rm -rf "$root"
    make_root "$root"
  fi
  for old in "$cache"/root-* "$cache"/run-*; do
    [ "$old" = "$root" ] || [ ! -e "$old" ] || rm -rf "$old"
  done
  flock -s "$cache_lock"
  root_path=$root
}

# Runs "$@" inside the root, as root, in this worktree.
run_in_root() {
  local root=$1
  shift
  mkdir -p "$worktree/build/debian13"
  # Global, for the exit trap: removed whatever happens, so that no run leaves its layer behind.
  run_layer=$(mktemp -d "$cache/run-XXXXXX")
  trap 'rm -rf "$run_layer"' EXIT
  local passed=()
  local name
  for name in $(compgen -e); do
    case $name in
      CI | TERM | TESSARYN_*) passed+=("$name=${!name}") ;;
    esac
  done
  unshare --mount --pid --fork --propagation private \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    bash "$worktree/scripts/debian13.sh" __enter "$root" "$run_layer" "$worktree" "${passed[@]}" \
    -- "$@"
}

# In the new namespaces (PID 1): the root with a writable layer, its own /proc, /dev, /tmp and
# /run, the worktree, then pivot_root into it.
enter() {
  local root=$1 layer=$2 tree=$3
  shift 3
  local environment=()
  while [ "$1" != -- ]; do
    environment+=("$1")
    shift
  done
  shift
  local merged="$layer/merged"
  mkdir -p "$layer/upper" "$layer/work" "$layer/tmp" "$merged"
  mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$merged"
  mount -t proc proc "$merged/proc"
  mount --rbind /sys "$merged/sys"
  mount -t tmpfs -o mode=0755,nosuid tmpfs "$merged/dev"
  local node
  for node in null zero full random urandom tty; do
    touch "$merged/dev/$node"
    mount --bind "/dev/$node" "$merged/dev/$node"
  done
  mkdir -p "$merged/dev/pts" "$merged/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$merged/dev/pts"
  ln -s pts/ptmx "$merged/dev/ptmx"
  ln -s /proc/self/fd "$merged/dev/fd"
  ln -s /proc/self/fd/0 "$merged/dev/stdin"
  ln -s /proc/self/fd/1 "$merged/dev/stdout"
  ln -s /proc/self/fd/2 "$merged/dev/stderr"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$merged/dev/shm"
  # /tmp on disk, not in memory: the tests' temporary directories and data can be large.
  chmod 1777 "$layer/tmp"
  mount --bind "$layer/tmp" "$merged/tmp"
  mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$merged/run"
  mkdir -p "$merged$tree"
  mount --bind "$tree" "$merged$tree"
  mount --bind "$tree/build/debian13" "$merged$tree/build"
  mkdir -p "$merged/.host"
  cd "$merged"
  pivot_root . .host
  cd /
  # PID 1 stays a shell, which reaps the orphans that the tests leave to it.
  local status=0
  env -i HOME=/root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    "${environment[@]}" /bin/bash -c 'umount -l /.host && rmdir /.host && cd "$0" && exec "$@"' \
    "$tree" "$@" &
  wait $! || status=$?
  exit "$status"
}

# The Debian package that the dev workflow's packaging tests built, installed into the root
# (its writable layer) from the packages already there, and its program started.
install_package_in_root() {
  local package
  package=$(ls build/dev/shell/tests/packaging/deb-build/tessaryn_*.deb)
  echo "debian13: installing $package"
  apt-get install -y --no-install-recommends "$PWD/$package"
  dpkg-query -W -f='${Package} ${Version} ${Status}\nDepends: ${Depends}\n' tessaryn
  if ldd /usr/bin/tessaryn | grep 'not found'; then
    echo "debian13: the installed program misses libraries" >&2
    return 1
  fi
}

[ "$(id -u)" -eq 0 ] || fail "needs root (mmdebstrap's root mode and mount namespaces)"
if [ "${1:-}" != __enter ] && [ "${1:-}" != __install-package ] && ! command -v mmdebstrap >/dev/null; then
  TESSARYN_SETUP_DEBIAN13=1 bash "$worktree/scripts/setup.sh"
fi

case ${1:-} in
  __enter)
    shift
    enter "$@"
    ;;
  __install-package)
    install_package_in_root
    ;;
  root)
    ensure_root
    ;;
  run)
    shift
    [ $# -gt 0 ] || fail "run: name a command"
    ensure_root
    run_in_root "$root_path" "$@"
    ;;
  build)
    ensure_root
    say "the dev build in Debian 13"
    run_in_root "$root_path" bash -c 'cmake --preset dev && cmake --build --preset dev'
    ;;
  "")
    ensure_root
    say "the dev workflow in Debian 13"
    run_in_root "$root_path" bash -c \
      'cmake --workflow --preset ci && bash scripts/debian13.sh __install-package'
    ;;
  *)
    fail "unknown command: $1 (root, build, run CMD..., or nothing)"
    ;;
esac

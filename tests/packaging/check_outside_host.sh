#!/usr/bin/env bash
# Builds the example host of examples/outside_host against the SDK the way a host project outside
# this repository does, runs it and checks what it prints.
#
#   check_outside_host.sh install-static|install-shared|pkg-config|add-subdirectory SOURCE_DIR WORK_DIR
#
# install-*: builds the SDK (static libraries in release, or shared ones), installs it into a prefix, moves
#   the prefix elsewhere (the installed tree must not depend on where it was installed, nor point
#   into the build or source tree), then builds the host with only that prefix on CMAKE_PREFIX_PATH.
#   Shared libraries carry a SONAME and export only their interface.
# pkg-config: compiles the host with the flags of the installed pkg-config file (after install-static).
# add-subdirectory: a host project that has targets of its own named like the SDK's stand-ins adds
#   the SDK's source tree as a subfolder.
set -euo pipefail
mode=$1
source_dir=$(cd "$2" && pwd)
work=$3
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
host_source=$source_dir/examples/outside_host
mkdir -p "$work"

fail() { echo "FAILED: $*" >&2; exit 1; }

# Runs a configure, build or install step quietly; shows its output when it fails.
quietly() {
  local log=$work/step.log
  "$@" >"$log" 2>&1 || { cat "$log"; fail "$*"; }
}

run_host() {
  local output
  output=$("$1" 2>&1) || { printf '%s\n' "$output"; fail "the host exited with an error"; }
  printf '%s\n' "$output"
  for expected in "alice registered through the liveness flow" "bob registered through the liveness flow" \
                  "bob received: Hello from Alice" "verified by bob: yes" "record: favourite-colour = teal" \
                  "both accounts closed"; do
    grep -qF -- "$expected" <<<"$output" || fail "no line '$expected'"
  done
}

install_sdk() {
  local shared=$1 build_type=$2 build=$work/sdk-build prefix=$work/installed staged=$work/staged
  rm -rf "$build" "$prefix" "$staged"
  quietly cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DBUILD_SHARED_LIBS="$shared" \
    -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_BENCHMARKS=OFF -DOVRA_BUILD_EXAMPLES=OFF
  quietly cmake --build "$build" -j "$jobs"
  quietly cmake --install "$build" --prefix "$staged"
  mv "$staged" "$prefix"

  # What a host may see, and nothing that points back to where it was made.
  [[ -f $prefix/include/ovra/ovra_ios_sdk/Account.hpp ]] || fail "the SDK's headers are not installed"
  [[ -f $prefix/include/ovra/platform/dispatch/Dispatch.hpp ]] || fail "the stand-ins' headers are not installed"
  [[ -f $prefix/lib/cmake/ovra_ios_sdk/ovra_ios_sdkConfigVersion.cmake ]] || fail "no package version file"
  [[ -f $prefix/lib/pkgconfig/ovra_ios_sdk.pc ]] || fail "no pkg-config file"
  local leaked
  leaked=$(find "$prefix/lib" -mindepth 1 -maxdepth 1 -name 'lib*' ! -name 'libovra_*' | head -5)
  [[ -z $leaked ]] || fail "libraries not named libovra_<name>: $leaked"
  leaked=$(find "$prefix" -name Testing.hpp -o -path '*/internal/*' | head -5)
  [[ -z $leaked ]] || fail "test controls or internal headers installed: $leaked"
  # A header's opening comment says when it is not for hosts.
  leaked=$(find "$prefix/include" -name '*.hpp' -exec awk '
    !/^\/\// { nextfile }
    tolower($0) ~ /internal|not for hosts|not part of the/ { print FILENAME; nextfile }' {} + | head -5)
  [[ -z $leaked ]] || fail "headers that say they are internal installed: $leaked"
  leaked=$(grep -rlF -e "$source_dir" -e "$build" -e "$staged" "$prefix" | head -5 || true)
  [[ -z $leaked ]] || fail "installed files name the build, source or install folder: $leaked"
  # Every installed header compiles with nothing but the installed headers and the system's: none
  # needs a header that was not installed, nor one of a library the SDK links privately.
  (cd "$prefix/include/ovra" && find . -name '*.hpp' | sort | sed 's|^\./\(.*\)$|#include "\1"|') \
    >"$work/all_headers.cpp"
  g++ -std=c++20 -fsyntax-only -I"$prefix/include/ovra" "$work/all_headers.cpp" ||
    fail "the installed headers do not compile on their own"
}

build_host_with_cmake() {
  local host_build=$work/host-build
  rm -rf "$host_build"
  quietly cmake -S "$host_source" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  quietly cmake --build "$host_build" -j "$jobs"
  run_host "$host_build/outside_host"
}

case $mode in
  install-static)
    install_sdk OFF Release
    [[ -n $(find "$work/installed/lib" -name 'libovra_*.a') ]] || fail "no static libraries installed"
    build_host_with_cmake -DCMAKE_PREFIX_PATH="$work/installed" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    ;;
  install-shared)
    # Unoptimised: what this checks does not depend on the optimisation, and it builds faster.
    install_sdk ON ""
    library=$(find "$work/installed/lib" -name 'libovra_dispatch.so.*.*' | head -1)
    [[ -n $library ]] || fail "no shared libraries installed"
    readelf -d "$library" | grep -q 'SONAME.*\[libovra_dispatch\.so\.[0-9]*\]' || fail "no SONAME from the version"
    # A library exports what its headers declare, not the helpers of its sources.
    symbols=$(nm -DC --defined-only "$work/installed/lib/libovra_ziparchive.so")
    grep -qF 'ziparchive::archiveDirectory(' <<<"$symbols" || fail "a public function is not exported"
    ! grep -qE ' [A-Za-z] ziparchive::detail::[A-Za-z_:~]*\(' <<<"$symbols" || fail "internal helpers are exported"
    build_host_with_cmake -DCMAKE_PREFIX_PATH="$work/installed" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    ;;
  pkg-config)
    export PKG_CONFIG_PATH=$work/installed/lib/pkgconfig
    mkdir -p "$work/pkg-config-host"
    # shellcheck disable=SC2046
    g++ -std=c++20 "$host_source/main.cpp" -o "$work/pkg-config-host/outside_host" \
      $(pkg-config --cflags --libs ovra_ios_sdk)
    run_host "$work/pkg-config-host/outside_host"
    ;;
  add-subdirectory)
    project=$work/host-project
    rm -rf "$project" && mkdir -p "$project"
    cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(host_project LANGUAGES CXX)
# The host's own libraries, named like stand-ins of the SDK.
add_library(dispatch INTERFACE)
add_library(foundation INTERFACE)
add_subdirectory("$host_source" outside_host)
CMAKE
    host_build=$work/host-build
    rm -rf "$host_build"
    quietly cmake -S "$project" -B "$host_build" -G Ninja -DOVRA_SDK_SOURCE_DIR="$source_dir"
    quietly cmake --build "$host_build" -j "$jobs"
    run_host "$host_build/outside_host/outside_host"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "outside host ($mode): ok"

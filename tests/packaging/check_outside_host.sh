#!/usr/bin/env bash
# Builds the example host of examples/outside_host against the SDK the way a host project outside
# this repository does, runs it and checks what it prints; and follows the README's install recipe
# and then runs scripts/demo, as a new user does.
#
#   check_outside_host.sh MODE SOURCE_DIR WORK_DIR
#
# recipe: in a copy of the source tree, runs the install recipe of the README (its commands, taken
#   from the README, with the prefix /opt/ovra replaced by a folder of WORK_DIR), moves the installed
#   tree elsewhere (it must not depend on where it was installed, nor point into the build or source
#   tree) and checks what it holds: the public headers, which compile on their own, no test controls
#   and no header that says it is internal, the libraries named libovra_*.
# install-static: builds the host with find_package against the recipe's installed tree.
# pkg-config: compiles the host with the flags of that tree's pkg-config file.
# demo: in the recipe's copy, after the recipe, runs scripts/demo (over a build/release left behind
#   without the examples, as an earlier recipe configured it).
# install-shared: the same as recipe with shared libraries, unoptimised (the host too); they carry a SONAME and
#   export only their interface. Then builds the host with find_package against them.
# add-subdirectory: a host project that has targets of its own named like the SDK's stand-ins adds
#   the SDK's source tree as a subfolder.
#
# Build trees stay in WORK_DIR between runs: a second run rebuilds only what changed. Inner builds
# take CMAKE_BUILD_PARALLEL_LEVEL jobs (all cores without it) and the compiler launcher of the
# build that runs the check (OVRA_COMPILER_LAUNCHER).
set -euo pipefail
mode=$1
source_dir=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The compiler launcher of the build that runs the check, when it says (even none).
launcher=()
if [[ -n ${OVRA_COMPILER_LAUNCHER+set} ]]; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$OVRA_COMPILER_LAUNCHER" -DCMAKE_C_COMPILER_LAUNCHER="$OVRA_COMPILER_LAUNCHER")
fi
host_source=$source_dir/examples/outside_host
copy=$work/source  # the recipe's copy of the source tree
prefix=$work/installed

fail() { echo "FAILED: $*" >&2; exit 1; }

# Runs a step quietly; shows its output when it fails. Each mode logs apart: some run at once.
quietly() {
  local log=$work/$mode.log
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

# Makes `copy` hold the source tree as it is now, without build trees, keeping the copy's own.
refresh_copy() {
  local skip=(--exclude=./build --exclude=./.git)
  case $work/ in "$source_dir"/*) skip+=(--exclude="./$(cut -d/ -f1 <<<"${work#"$source_dir"/}")") ;; esac
  mkdir -p "$copy"
  find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  tar -C "$source_dir" "${skip[@]}" -cf - . | tar -C "$copy" -xf -
}

# The commands of the README's install recipe: the first code block of its section on using the SDK.
readme_recipe() {
  awk '/^## Using the SDK from your project/ { section = 1; next }
       /^## / { section = 0 }
       section && /^```/ { if (inside) exit; inside = 1; next }
       section && inside { print }' "$copy/README.md"
}

# Checks the installed tree at `prefix`, moved there from `staged` after building in `build`; with
# a third argument `headers`, also that the installed headers compile on their own (they are the
# same in every installed tree, so one tree's check serves all).
check_installed_tree() {
  local build=$1 staged=$2 headers=${3:-} leaked
  [[ -f $prefix/include/ovra/ovra_ios_sdk/Account.hpp ]] || fail "the SDK's headers are not installed"
  [[ -f $prefix/include/ovra/platform/dispatch/Dispatch.hpp ]] || fail "the stand-ins' headers are not installed"
  [[ -f $prefix/lib/cmake/ovra_ios_sdk/ovra_ios_sdkConfigVersion.cmake ]] || fail "no package version file"
  [[ -f $prefix/lib/pkgconfig/ovra_ios_sdk.pc ]] || fail "no pkg-config file"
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
  # needs a header that was not installed, nor one of a library the SDK links privately. Again only
  # when a header changed since that last passed.
  local stamp=$work/headers-compile.stamp
  [[ $headers == headers ]] || return 0
  if [[ ! -f $stamp ]] || [[ -n $(find "$prefix/include" -type f -newer "$stamp" -print -quit) ]]; then
    (cd "$prefix/include/ovra" && find . -name '*.hpp' | sort | sed 's|^\./\(.*\)$|#include "\1"|') \
      >"$work/all_headers.cpp"
    rm -f "$stamp"
    g++ -std=c++20 -fsyntax-only -I"$prefix/include/ovra" "$work/all_headers.cpp" ||
      fail "the installed headers do not compile on their own"
    touch "$stamp"
  fi
}

# The installed tree's staging folder is moved to `prefix`, so that nothing may point back to it.
move_installed() {
  rm -rf "$prefix"
  mv "$1" "$prefix"
}

# Builds the host project against `prefix` with find_package, in `host_build` (kept), of build type
# `build_type`, and runs it.
build_host_with_find_package() {
  local host_build=$1 build_type=$2
  quietly cmake -S "$host_source" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "${launcher[@]}"
  quietly cmake --build "$host_build"
  run_host "$host_build/outside_host"
}

case $mode in
  recipe)
    refresh_copy
    recipe=$(readme_recipe)
    [[ $recipe == *"--prefix /opt/ovra"* ]] || fail "no install recipe into /opt/ovra in the README: $recipe"
    staged=$work/staged
    rm -rf "$staged"
    # Like a user's first build, whatever the copy's build tree holds: ccache, when there, finds
    # the compilations of earlier runs in other folders by their paths relative to the copy.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$copy}
    (cd "$copy" && quietly bash -euo pipefail -c "${recipe//\/opt\/ovra/$staged}")
    [[ -d $staged ]] || fail "the recipe installed nothing"
    move_installed "$staged"
    check_installed_tree "$copy" "$staged" headers
    [[ -n $(find "$prefix/lib" -name 'libovra_*.a') ]] || fail "no static libraries installed"
    ;;
  install-static)
    build_host_with_find_package "$work/find-package-host" Release
    ;;
  pkg-config)
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    mkdir -p "$work/pkg-config-host"
    # shellcheck disable=SC2046
    g++ -std=c++20 "$host_source/main.cpp" -o "$work/pkg-config-host/outside_host" \
      $(pkg-config --cflags --libs ovra_ios_sdk)
    run_host "$work/pkg-config-host/outside_host"
    ;;
  demo)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$copy}
    cd "$copy"
    # What an earlier recipe left in the demo's folder: a release build without the examples.
    quietly cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BUILD_EXAMPLES=OFF
    # As a user runs it: without the warnings-as-errors of CI.
    pictures=$work/demo-pictures
    rm -rf "$pictures"
    output=$(env -u OVRA_WERROR scripts/demo --jobs "$CMAKE_BUILD_PARALLEL_LEVEL" --pictures "$pictures" 2>&1) ||
      { printf '%s\n' "$output"; fail "scripts/demo exited with an error"; }
    summary=$(grep '^Summary: ' <<<"$output" || true)
    printf '%s\n' "$summary"
    [[ $summary =~ ^Summary:\ ([0-9]+)\ of\ ([0-9]+)\ steps\ passed$ && ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] ||
      { printf '%s\n' "$output"; fail "scripts/demo did not pass every step"; }
    ;;
  install-shared)
    build=$work/sdk-build staged=$work/staged
    rm -rf "$staged"
    # Unoptimised: what this checks does not depend on the optimisation, and it builds faster.
    quietly cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DBUILD_SHARED_LIBS=ON \
      -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_BENCHMARKS=OFF -DOVRA_BUILD_EXAMPLES=OFF "${launcher[@]}"
    # Niced a little: on a first run the recipe's build, which the demo and two checks wait for,
    # gets the cores first; this one before the add-subdirectory build, which has less after it.
    quietly nice -n 4 cmake --build "$build"
    quietly cmake --install "$build" --prefix "$staged"
    move_installed "$staged"
    check_installed_tree "$build" "$staged"
    library=$(find "$prefix/lib" -name 'libovra_dispatch.so.*.*' | head -1)
    [[ -n $library ]] || fail "no shared libraries installed"
    readelf -d "$library" | grep -q 'SONAME.*\[libovra_dispatch\.so\.[0-9]*\]' || fail "no SONAME from the version"
    # A library exports what its headers declare, not the helpers of its sources.
    symbols=$(nm -DC --defined-only "$prefix/lib/libovra_ziparchive.so")
    grep -qF 'ziparchive::archiveDirectory(' <<<"$symbols" || fail "a public function is not exported"
    ! grep -qE ' [A-Za-z] ziparchive::detail::[A-Za-z_:~]*\(' <<<"$symbols" || fail "internal helpers are exported"
    build_host_with_find_package "$work/host-build" ""
    ;;
  add-subdirectory)
    project=$work/host-project
    mkdir -p "$project"
    cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(host_project LANGUAGES CXX)
# The host's own libraries, named like stand-ins of the SDK.
add_library(dispatch INTERFACE)
add_library(foundation INTERFACE)
add_subdirectory("$host_source" outside_host)
CMAKE
    host_build=$work/host-build
    quietly cmake -S "$project" -B "$host_build" -G Ninja -DOVRA_SDK_SOURCE_DIR="$source_dir" "${launcher[@]}"
    # Niced: on a first run the builds with more to do after them get the cores first.
    quietly nice -n 10 cmake --build "$host_build"
    run_host "$host_build/outside_host/outside_host"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "$mode: ok"

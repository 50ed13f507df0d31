#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/dev.sh run    install what is missing, build, stage, run the main job
#   scripts/dev.sh test   install what is missing, build, build the fuzz
#                         harnesses and run each briefly, run every test
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDALINK_BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 4)

packages=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libfmt-dev libssl-dev libhidapi-dev libsystemd-dev
    qt6-base-dev
    clang libclang-rt-14-dev
    xvfb xauth x11-utils tmux socat procps poppler-utils
    clang-format
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    echo "== installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j "$jobs"
}

run_tests() {
    # No test may shut the machine down: the shutdown layer records instead.
    export ONDALINK_SHUTDOWN_DRYRUN="$build/shutdown-dryrun.log"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
}

# The libFuzzer harnesses (tests/fuzz) build only with clang: a build folder
# of their own, the harnesses alone. Each then runs briefly over its seeds,
# so that one that no longer builds, or traps at once, fails the road.
fuzz_targets=(
    KorvaneFuzz MegatecFuzz PantorFuzz DiagRequestFuzz ScheduleUploadFuzz
    TcpLineReaderFuzz RsCommandFuzz AliveFuzz
)

build_and_try_fuzzers() {
    local fuzz=${ONDALINK_FUZZ_BUILD_DIR:-$top/build-fuzz}
    cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DONDALINK_FUZZ=ON
    cmake --build "$fuzz" -j "$jobs" --target "${fuzz_targets[@]}"
    local work
    work=$(mktemp -d)
    for target in "${fuzz_targets[@]}"; do
        local seeds="$top/tests/fuzz/corpus/${target%Fuzz}"
        mkdir -p "$work/$target"
        local inputs=("$work/$target")
        if [ -d "$seeds" ]; then inputs+=("$seeds"); fi
        echo "== $target"
        "$fuzz/tests/fuzz/$target" -runs=2000 -seed=1 -artifact_prefix="$work/$target-" \
            "${inputs[@]}" 2>"$work/$target.log" ||
            { tail -n 40 "$work/$target.log" >&2; rm -rf "$work"; return 1; }
    done
    rm -rf "$work"
}

check_format() {
    git -C "$top" ls-files '*.cpp' '*.h' | (cd "$top" && xargs clang-format --dry-run --Werror)
}

run_main() {
    exec "$top/scripts/main-job.sh" "$build"
}

case "${1:-}" in
    run)  install_missing; configure_and_build; run_main ;;
    test) install_missing; configure_and_build; build_and_try_fuzzers; run_tests ;;
    build) configure_and_build ;;
    format) install_missing; check_format ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. CI runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
cmake --build "$build" -j"$(nproc)"
# The leak checker misreads the dynamic TLS of the libraries without the last option.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# What each test took on a developer's machine, so that a fresh build starts
# the longest ones first instead of leaving them to the end.
mkdir -p "$build/Testing/Temporary"
[[ -e $build/Testing/Temporary/CTestCostData.txt ]] || cp tools/ctest_costs.txt "$build/Testing/Temporary/CTestCostData.txt"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600

# The engine's threads and the reader of new entries under ThreadSanitizer:
# only the whole-playback and adding tests and what they link. Any report
# fails the run; the suppressions name third-party libraries only.
tsanbuild=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsanbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON
cmake --build "$tsanbuild" -j"$(nproc)" --target engine_race_test playback_test alsa_file_test adding_test list_state_test
# Two at a time: these tests mostly wait on sound played in real time.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/engine/tsan.supp \
  ctest --test-dir "$tsanbuild" -j"$(nproc)" -R '^(EngineTest|EngineRaceTest|AlsaFileTest|AddingTest|ListStateTest)\.' --output-on-failure --timeout 600

# Fuzz targets: built with clang in their own folder (only they and the
# libraries they compile in), then each replays its committed seeds and
# regressions once. Timed fuzzing is done by hand, not here.
fuzzbuild=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$fuzzbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON
cmake --build "$fuzzbuild" -j"$(nproc)" --target fuzz_all
ctest --test-dir "$fuzzbuild" -L fuzz --output-on-failure --timeout 300

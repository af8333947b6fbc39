#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the whole suite,
# then runs the widget-free tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
(cd build && ctest --output-on-failure)
BUILD_DIR=build-asan tools/build.sh -DMFD_CORE_ONLY=ON -DMFD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure)

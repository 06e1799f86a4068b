#!/usr/bin/env bash
# What scripts/test shows of tests that skipped themselves: a GoogleTest program of three
# tests (one passes, one fails, one skips with its reason) run by ctest as the suite's are
# (gtest_discover_tests), and a session script that skips as the suite's do, then
# scripts/skipped on its tree: the skipped ones alone are named, with their reasons, and the
# program's log lines between and the test's trace are left out.
#   skip_report.sh <controller program> <source tree> <four|six>
set -euo pipefail
top="$2"
source "$top/tests/support/session.sh"

tmp="$(mktemp -d /tmp/varnos-skips-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips CXX)
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(skips skips.cpp)
target_link_libraries(skips GTest::gtest GTest::gtest_main)
enable_testing()
gtest_discover_tests(skips)
# A session script that skips, registered as the suite registers its scripts.
add_test(NAME session COMMAND sh -c "echo 'a line of its own'; echo 'SKIPPED: no second user here'")
set_tests_properties(session PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
CMAKE
cat >"$tmp/skips.cpp" <<'CPP'
#include <cstdio>
#include <gtest/gtest.h>
TEST(Cell, Passes) { SUCCEED(); }
TEST(Cell, Fails) { FAIL() << "a failure"; }
TEST(Cell, Skips) {
  SCOPED_TRACE("a trace of the test's own");
  std::printf("I20270101 05:34:00.000000 1 cell.cpp:1] a log line of the program\n");
  GTEST_SKIP() << "this machine cannot give the test what it needs";
}
CPP
cmake -S "$tmp" -B "$tmp/build" -G Ninja >"$tmp/cmake.out" 2>&1 || fail "the program was not configured: $(cat "$tmp/cmake.out")"
cmake --build "$tmp/build" >"$tmp/build.out" 2>&1 || fail "the program was not built: $(cat "$tmp/build.out")"
! ctest --test-dir "$tmp/build" >"$tmp/ctest.out" 2>&1 || fail "ctest passed a failing test"
for skipped in Cell.Skips session; do
  grep -q "$skipped (Skipped)" "$tmp/ctest.out" || fail "ctest did not count the skip of $skipped: $(cat "$tmp/ctest.out")"
done

report=$("$top/scripts/skipped" "$tmp/build")
expected="  Cell.Skips: this machine cannot give the test what it needs
  session: no second user here"
[ "$report" = "$expected" ] || fail "scripts/skipped showed \"$report\", not \"$expected\""
# A tree without a run shows nothing.
[ -z "$("$top/scripts/skipped" "$tmp")" ] || fail "scripts/skipped named tests of a tree that ran none"
echo "skip report: ok"

#!/usr/bin/env bash
# What the scripts answer to a slip or a request for help: the database shell refuses a
# program name it does not know instead of running it as SQL, the test command tells its
# use and then builds and runs nothing, and on a checkout not built yet scripts/run and
# scripts/db say that they build first.
#   script_answers.sh <controller program> <source tree> <four|six>
set -euo pipefail
top="$2"

tmp="$(mktemp -d /tmp/varnos-answers-XXXXXX)"
export VARNOS_RUN_DIR="$tmp/run"
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# scripts/db <program name> ...: refused, status 2, naming the two programs.
for slip in seven "four1 SELECT 1;" Four; do
  status=0
  # shellcheck disable=SC2086
  output=$("$top/scripts/db" $slip 2>&1) || status=$?
  [ "$status" = 2 ] || fail "scripts/db $slip returned $status, not 2: $output"
  grep -q "no program \"${slip%% *}\": four or six" <<<"$output" || fail "scripts/db $slip did not say why: $output"
done

# scripts/test --help (and -h): its use; no build tool and no ctest is started.
mkdir "$tmp/bin"
for tool in cmake ctest ninja dpkg-query apt-get; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/started"\nexit 1\n' "$tool" "$tmp" >"$tmp/bin/$tool"
  chmod +x "$tmp/bin/$tool"
done
for option in --help -h; do
  status=0
  output=$(PATH="$tmp/bin:$PATH" "$top/scripts/test" "$option" 2>&1) || status=$?
  [ "$status" = 0 ] || fail "scripts/test $option returned $status: $output"
  grep -q "^usage: scripts/test \[ctest arguments\]" <<<"$output" || fail "scripts/test $option did not tell its use: $output"
  grep -q "VARNOS_TEST_JOBS" <<<"$output" || fail "scripts/test $option did not name its variables: $output"
  [ ! -e "$tmp/started" ] || fail "scripts/test $option started $(cat "$tmp/started")"
done
# On a checkout not built yet, scripts/run (also for -h) and scripts/db say that they
# build first, before the build begins (here a build whose tools all fail).
mkdir -p "$tmp/checkout"
cp -r "$top/scripts" "$tmp/checkout/scripts"
for command in "run six -h" "run four" "db six SELECT 1;"; do
  rm -f "$tmp/started"
  status=0
  # shellcheck disable=SC2086
  output=$(PATH="$tmp/bin:$PATH" "$tmp/checkout/scripts/"$command 2>&1) || status=$?
  [ "$status" != 0 ] || fail "scripts/$command returned 0 with every build tool failing: $output"
  notice=$(grep -n "not built yet: building it first (a first build takes minutes" <<<"$output" | cut -d: -f1 | head -n 1)
  [ -n "$notice" ] || fail "scripts/$command did not say that it builds first: $output"
  [ -e "$tmp/started" ] || fail "scripts/$command started no build tool: $output"
  first_tool=$(grep -n "^setup: installing\|^CMake\|^ninja" <<<"$output" | cut -d: -f1 | head -n 1)
  [ -z "$first_tool" ] || [ "$notice" -lt "$first_tool" ] || fail "scripts/$command said it only after the build began: $output"
done
echo "script answers: passed"

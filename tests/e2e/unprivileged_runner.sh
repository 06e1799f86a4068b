#!/usr/bin/env bash
# The tests that need a disk of their own, as an unprivileged runner runs them: the test
# program run as another user without privileges (setpriv) runs itself again in a user and
# mount namespace of its own, where it mounts the small disk, so that the full disk's test
# is judged (passes), not skipped; without that namespace it skips and names what the
# machine refused; the immutable file's, which that namespace cannot give, skips and says why.
#   unprivileged_runner.sh <controller program> <source tree> <four|six>
set -euo pipefail
program="$1"
top="$2"
source "$top/tests/support/session.sh"

tests="$(dirname "$program")/../tests/test_e2e_database"
[ -x "$tests" ] || fail "no test program $tests"
unprivileged=(/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups)
skip() {
  echo "SKIPPED: $*"
  exit 0
}
"${unprivileged[@]}" /bin/true 2>/dev/null || skip "this runner cannot run a program as another user (setpriv)"
"${unprivileged[@]}" /usr/bin/unshare --user --mount --map-current-user --keep-caps /bin/true 2>/dev/null ||
  skip "this machine gives unprivileged users no user namespace"

judged=$("${unprivileged[@]}" "$tests" --gtest_filter='Kinds/NoWritesTest.*/FullDisk' 2>&1) ||
  fail "the full disk's test failed unprivileged: $(tail -n 40 <<<"$judged")"
grep -q '^\[  PASSED  \] 1 test' <<<"$judged" || fail "the full disk's test did not pass: $(tail -n 20 <<<"$judged")"
! grep -q 'SKIPPED' <<<"$judged" || fail "the full disk's test skipped: $(grep -A2 Skipped <<<"$judged")"

# Where it gets no namespace of its own (here: told it is in one already), the full disk's
# test skips and names what the machine refused.
refused=$(VARNOS_TEST_OWN_MOUNTS=1 "${unprivileged[@]}" "$tests" --gtest_filter='Kinds/NoWritesTest.*/FullDisk' 2>&1) ||
  fail "the full disk's test failed without its namespace: $(tail -n 40 <<<"$refused")"
grep -q "this machine cannot mount a disk for the test: tmpfs mount: Operation not permitted" <<<"$refused" ||
  fail "the full disk's test did not say why it skipped: $(grep -A1 Skipped <<<"$refused")"

skipped=$("${unprivileged[@]}" "$tests" --gtest_filter='Kinds/NoWritesTest.*/ImmutableFile' 2>&1) ||
  fail "the immutable file's test failed unprivileged: $(tail -n 40 <<<"$skipped")"
grep -q "this machine cannot make the database immutable" <<<"$skipped" ||
  fail "the immutable file's test did not say why it skipped: $(tail -n 20 <<<"$skipped")"
echo "unprivileged runner: ok"

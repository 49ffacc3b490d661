#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (widgets offscreen):
#   1. the program and its tests (build/), the fuzz targets' seed corpora included;
#   2. the same suite built with clang under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-san/), stopping at the first report,
#      with the fuzz targets as libFuzzer programs replaying their corpora.
# The summary at the end names every test that passed only on a rerun and
# every test that was skipped (counted apart from the passed ones).
# Run as root (as CI does), it runs the first suite as the ordinary user
# kel-test (a system user, created when missing, with a line saying so), so
# that a test that passes only with root's rights fails here too; set
# KEL_TEST_USER to use another user. The user is given build/. When it cannot
# reach the checkout (say a clone under /root), the first suite is built and
# run in a copy of the sources that it owns, /var/tmp/kel-test/<checkout>.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# Sanitizers: the first report aborts the test that made it.
export ASAN_OPTIONS=abort_on_error=1:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:print_stacktrace=1

summary=()
passed_all=0
failed_all=0
skipped_all=0

# The tests of a root caller run as an ordinary user: root opens a device that
# another descriptor holds exclusively and writes files whose mode forbids it,
# so a test that leans on either would pass here and fail for everyone else.
as_user=()
tester=
# The tree the first suite is built and run in: the checkout, or the user's copy.
tree=$(pwd -P)
if [ "$(id -u)" -eq 0 ]; then
  tester=${KEL_TEST_USER:-kel-test}
  if ! id -u "$tester" >/dev/null 2>&1; then
    useradd --system --user-group --create-home --shell /usr/sbin/nologin "$tester"
    echo "test.sh: created the system user $tester, which runs the tests"
  fi
  as_user=(runuser -u "$tester" --)
  # The tests name the sources and their build folder by absolute paths, so
  # the user must be able to pass through every folder above the tree, not
  # only read it from here: the check runs from / on the absolute paths.
  reaches() { (cd / && "${as_user[@]}" test -r "$1/CMakeLists.txt" -a -x "$1/tests" -a -x "$1/scripts"); }
  if ! reaches "$tree"; then
    # A copy it owns, outside the checkout; build/ inside it is kept from
    # run to run (the copy keeps the files' times), the rest is copied anew.
    base=/var/tmp/kel-test
    copy=$base/$(printf '%s' "$tree" | sha1sum | cut -c1-12)
    echo "test.sh: $tester cannot reach $tree; the first suite runs in the copy $copy"
    mkdir -p "$base"
    # The base is root's own folder in a folder everybody writes to: taken
    # only when nobody else made it (or a link by that name).
    copied=0
    if [ ! -L "$base" ] && [ "$(stat -c %u "$base")" = 0 ]; then
      chmod 755 "$base"
      mkdir -p "$copy"
      find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
      tar -C "$tree" --exclude=./build --exclude=./build-san --exclude=./.git -cf - . | tar -C "$copy" -xf -
      chown -R "$tester:" "$copy"
      copied=1
    fi
    if [ "$copied" = 1 ] && reaches "$copy"; then
      tree=$copy
      summary+=("Suite (g++) built and run in $copy: $tester cannot reach $(pwd -P)")
    else
      echo "test.sh: $tester cannot reach $copy either; the first suite runs as root"
      summary+=("tests ran as root: $tester can reach neither $(pwd -P) nor $copy")
      as_user=()
    fi
  fi
fi

# run_suite <build dir> <label> [command prefix for ctest]
# The end-to-end tests talk to the simulated drive over pseudo-terminals with
# the program's real 20 ms byte-gap time-out; on a heavily loaded machine a
# reply can stall past it, so a failed test gets two more runs, one at a time.
# A test that passes only then is listed, so flakiness stays visible.
run_suite() {
  local dir=$1 label=$2
  shift 2
  local run=("$@")
  local failed_log="$dir/Testing/Temporary/LastTestsFailed.log"
  local out
  out=$(mktemp)
  rm -f "$failed_log"
  (cd "$dir" && "${run[@]}" ctest --output-on-failure -j"$(nproc)" --timeout 60) 2>&1 | tee "$out" || true
  local total
  total=$(sed -n 's/.* failed out of \([0-9][0-9]*\).*/\1/p' "$out" | tail -n 1)
  if [ -z "$total" ]; then
    summary+=("$label: ctest ran no test")
    failed_all=$((failed_all + 1))
    rm -f "$out"
    return
  fi
  local flaky=() failed=() first=() skipped=() entry num name
  [ -s "$failed_log" ] && mapfile -t first < "$failed_log"
  # ctest counts a skipped test among the passed ones and lists it under
  # "The following tests did not run:" as "<number> - <name> (Skipped)".
  mapfile -t skipped < <(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$out")
  for entry in "${first[@]}"; do
    num=${entry%%:*} name=${entry#*:}
    [ -n "$num" ] || continue
    if (cd "$dir" && "${run[@]}" ctest -I "$num,$num" --output-on-failure --timeout 60 --repeat until-pass:2) >"$out.rerun" 2>&1; then
      flaky+=("$name")
    else
      cat "$out.rerun"
      failed+=("$name")
    fi
  done
  rm -f "$out" "$out.rerun"
  local passed=$((total - ${#failed[@]} - ${#skipped[@]}))
  passed_all=$((passed_all + passed))
  failed_all=$((failed_all + ${#failed[@]}))
  skipped_all=$((skipped_all + ${#skipped[@]}))
  summary+=("$label: $passed of $total tests passed, ${#skipped[@]} skipped")
  if [ ${#flaky[@]} -gt 0 ]; then
    summary+=("  passed only on a rerun (${#flaky[@]}):")
    for name in "${flaky[@]}"; do summary+=("    $name"); done
  else
    summary+=("  passed only on a rerun: none")
  fi
  for name in "${skipped[@]}"; do summary+=("  skipped: $name"); done
  for name in "${failed[@]}"; do summary+=("  FAILED: $name"); done
}

start=$SECONDS
(cd "$tree" && bash scripts/build.sh)
if [ ${#as_user[@]} -gt 0 ]; then
  # What the tests write (ctest's records, files beside the test programs) goes into build/.
  chown -R "$tester:" "$tree/build"
  run_suite "$tree/build" "Suite (g++), as user $tester" "${as_user[@]}"
else
  run_suite "$tree/build" "Suite (g++)"
fi
summary+=("  build and run: $((SECONDS - start)) s")

start=$SECONDS
bash scripts/build.sh --san
run_suite build-san "Suite under ASan+UBSan (clang)"
summary+=("  build and run: $((SECONDS - start)) s")

echo
echo "==================== Summary ===================="
printf '%s\n' "${summary[@]}"
echo "total: $passed_all passed, $skipped_all skipped, $failed_all failed"
[ "$failed_all" -eq 0 ]

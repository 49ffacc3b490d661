#!/usr/bin/env bash
# Runs the libFuzzer fuzz targets (tests/fuzz) for longer than the test suite does:
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Targets: fuzz_rrc_record fuzz_ini_file fuzz_reg_source fuzz_para_backup
#          fuzz_hex_reader fuzz_transport_reply fuzz_wave_stream (default: all).
# Builds build-san/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer). Each target starts from its seeds (tests/fuzz/corpus/<target>) and
# keeps the inputs it finds in build-san/fuzz-corpus/<target>; an input that
# crashes is written to build-san/fuzz-crashes/ (replay: build-san/tests/fuzz/<target> <file>).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_rrc_record fuzz_ini_file fuzz_reg_source fuzz_para_backup
                                     fuzz_hex_reader fuzz_transport_reply fuzz_wave_stream)
bash scripts/install-deps.sh
bash scripts/build.sh --san >/dev/null
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:print_stacktrace=1
mkdir -p build-san/fuzz-crashes
crashed=()
for t in "${targets[@]}"; do
  corpus=build-san/fuzz-corpus/$t
  mkdir -p "$corpus"
  echo "== $t: ${secs} s"
  if ! build-san/tests/fuzz/"$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build-san/fuzz-crashes/"$t"- "$corpus" tests/fuzz/corpus/"$t" 2>&1 | tail -n 60; then
    crashed+=("$t")
  fi
done
if [ ${#crashed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${crashed[*]} (inputs in build-san/fuzz-crashes/)"
  exit 1
fi
echo "fuzz: no crash in ${targets[*]}"

#!/usr/bin/env bash
# Builds the libFuzzer targets (URL layer, sign-in request reading, hand-over and page messages)
# with clang-14 from the "fuzz" preset (build/fuzz) and runs each one for the given number of
# seconds (default 60). Any crash,
# hang (an input taking more than 10 s) or sanitizer report stops that target with a non-zero
# exit, and this script then fails; the input that triggered it is left in the working folder
# as crash-*, timeout-* or leak-*. New interesting inputs are kept in $build/corpus/<target>.
#
#   fuzz/run.sh            # 60 s per target
#   fuzz/run.sh 600        # 10 min per target
#
# Needs clang-14 and libclang-rt-14-dev (scripts/install-deps.sh installs them).
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
targets=(fuzz_url_parse fuzz_deep_link fuzz_callback_request fuzz_handover)

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds} s"
  "$build/fuzz/$target" "$corpus" "$root/fuzz/corpus" \
    -dict="$root/fuzz/url.dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1
done
echo "fuzz: all targets ran ${seconds} s without a finding"

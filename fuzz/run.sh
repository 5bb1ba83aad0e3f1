#!/usr/bin/env bash
# Builds the libFuzzer targets (URL layer, sign-in request reading, hand-over and page messages)
# with clang-14 from the "fuzz" preset (build/fuzz), replays each target's kept regression inputs
# (fuzz/regression/<target>/) and then runs it for the given number of seconds (default 60).
#
# Any crash, hang (an input taking more than 10 s) or sanitizer report fails the target; the input
# that triggered it is copied into fuzz/regression/<target>/ (the path is printed), so the next
# run replays it until it is fixed and the file is committed as a regression case. Every target
# runs, side by side with the others, even when another failed; the script then exits non-zero.
# New interesting inputs are kept in build/fuzz/corpus/<target>.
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

# One target: replay its kept inputs, then fuzz it; a finding is kept as a regression input.
fuzz_one() {
  local target=$1
  local corpus="$build/corpus/$target"
  local artifacts="$build/artifacts/$target"
  local regression="$root/fuzz/regression/$target"
  mkdir -p "$corpus"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  local status=0
  local inputs=()
  if [ -d "$regression" ]; then
    mapfile -t inputs < <(find "$regression" -type f | sort)
  fi
  if [ "${#inputs[@]}" -gt 0 ]; then
    echo "== $target: replaying ${#inputs[@]} regression input(s)"
    if ! "$build/fuzz/$target" -timeout=10 -rss_limit_mb=2048 "${inputs[@]}"; then
      echo "fuzz: $target: a kept input in $regression still fails" >&2
      return 1
    fi
  fi
  echo "== $target: ${seconds} s"
  "$build/fuzz/$target" "$corpus" "$root/fuzz/corpus" \
    -dict="$root/fuzz/url.dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?
  if [ "$status" -ne 0 ]; then
    mkdir -p "$regression"
    local kept=0
    for finding in "$artifacts"/*; do
      [ -f "$finding" ] || continue
      cp "$finding" "$regression/"
      echo "fuzz: $target: the failing input is kept as $regression/$(basename "$finding")"
      kept=1
    done
    if [ "$kept" -eq 0 ]; then
      echo "fuzz: $target failed (exit $status) without leaving an input" >&2
    fi
    return 1
  fi
}

# The targets run side by side, each on a core of its own, so the run takes one target's time;
# each one's output is shown whole once it has ended.
logs="$build/logs"
mkdir -p "$logs"
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" >"$logs/$target.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  if ! wait "${pids[$i]}"; then failed+=("${targets[$i]}"); fi
  cat "$logs/${targets[$i]}.log"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; commit the kept inputs with the fix" >&2
  exit 1
fi
echo "fuzz: all targets ran ${seconds} s without a finding"

#!/usr/bin/env bash
# bench_socket_flood takes its options as a tool should: each bad command line below is refused
# with the usage line on stderr and exit status 2, before anything is started (nothing on
# stdout); --help prints the usage line on stdout and exits 0. A case that ran the benchmark
# instead would take minutes: the guard below ends it, and it fails.
#
#   socket_flood_options_test.sh path/to/bench_socket_flood
set -u
bench=$1
usage='^usage: bench_socket_flood \[--peers N\] \[--tries N\] \[--settle SECONDS\] \[--crowd K\] \[--busy N\] \[--help\]$'

# expected status | arguments
cases=(
  "2|--tries"
  "2|--peers 10 --tries"
  "2|--bogus 3"
  "2|--tries=5"
  "2|extra"
  "2|--crowd 5"
  "2|--crowd 9"
  "2|--crowd -1"
  "2|--peers -5"
  "2|--peers 0"
  "2|--peers 10001"
  "2|--tries 0"
  "2|--tries abc"
  "2|--tries 10x"
  "2|--tries 99999999999"
  "2|--settle -1"
  "2|--busy -1"
  "2|--busy 1.5"
  "0|--help"
)

failed=0
passed=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for case in "${cases[@]}"; do
  expected=${case%%|*}
  read -r -a args <<<"${case#*|}"
  timeout 30 "$bench" "${args[@]}" >"$out" 2>"$err"
  status=$?
  if [ "$expected" = 0 ]; then
    usage_in=$out
    quiet=$err
  else
    usage_in=$err
    quiet=$out
  fi
  if [ "$status" = "$expected" ] && grep -Eq "$usage" "$usage_in" && [ ! -s "$quiet" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: ${args[*]}: exit $status (expected $expected)"
    echo "  stdout: $(head -c 300 "$out")"
    echo "  stderr: $(head -c 300 "$err")"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]

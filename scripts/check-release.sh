#!/usr/bin/env bash
# Checks that a built program is the one users get: it talks to the configured service origin and
# carries none of the end-to-end test hooks or the test service's origin.
#   check-release.sh PATH-TO-ovix-desktop [SERVICE-ORIGIN]
set -euo pipefail
program=${1:?usage: check-release.sh PATH-TO-ovix-desktop [SERVICE-ORIGIN]}
origin=${2:-https://ovix.app}
text=$(strings -n 6 "$program")
status=0
if ! grep -qF "$origin" <<<"$text"; then
  echo "check-release: $program does not name the service origin $origin" >&2
  status=1
fi
for marker in OVIX_E2E_CONTROL OVIX_E2E_TRUST_CERT OVIX_E2E_PAGE_SCRIPT localhost:48931; do
  if grep -qF "$marker" <<<"$text"; then
    echo "check-release: $program carries a test build's $marker" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check-release: $program talks to $origin and has no test hooks"
exit "$status"

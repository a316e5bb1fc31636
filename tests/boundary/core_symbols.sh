#!/usr/bin/env bash
# The core's boundary: libpellio.so exports only pl_* / ps_*, and every other
# symbol that the core's objects define for linking lives in namespace pellio
# (a bare `retire` or `zalloc` would clash with whatever the application links).
# The pl_* / ps_* functions are exactly those of the API's list.
# Usage: core_symbols.sh libpellio.so libpellio_core.a exports.txt
set -euo pipefail
shared=$1
static=$2
expected=$3
list=$(grep -v '^#' "$expected" | sort)
# Every symbol libpellio.so exports is a function of the list: no data, nothing else.
exported=$(nm -D --defined-only "$shared" | awk '{print $2, $3}')
not_listed=$(comm -13 <(echo "$list") <(echo "$exported" | awk '{print $2}' | sort) || true)
not_code=$(echo "$exported" | awk '$1 != "T" {print $2}')
missing=$(comm -23 <(echo "$list") <(echo "$exported" | awk '$1 == "T" {print $2}' | sort) || true)
# In the objects too, a pl_/ps_ name is one of the list: a helper named like
# the interface would be mistaken for it (and exported by the next change).
helpers=$(nm --defined-only "$static" | awk '$2 ~ /^[TDBRW]$/ && $3 ~ /^(pl|ps)_/ {print $3}' |
    sort -u | comm -13 <(echo "$list") - || true)
loose=$(nm -C --defined-only "$static" | awk '$2 ~ /^[TDBR]$/ {$1=""; $2=""; sub(/^  /, ""); print}' |
    grep -v -E '^(pellio::|pl_|ps_)' || true)
status=0
report() {
    if [ -n "$2" ]; then
        echo "$1"
        echo "$2"
        status=1
    fi
}
report "API functions libpellio.so does not export:" "$missing"
report "libpellio.so exports what is not an API function:" "$not_listed"
report "libpellio.so exports data or other non-code symbols:" "$not_code"
report "pl_/ps_ names in the core that are not API functions:" "$helpers"
report "core symbols outside namespace pellio:" "$loose"
[ $status -eq 0 ] && echo "core symbols: the $(grep -vc '^#' "$expected") API functions exported, the rest in namespace pellio"
exit $status

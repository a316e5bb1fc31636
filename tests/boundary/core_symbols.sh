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
exported=$(nm -D --defined-only "$shared" | awk '$2 ~ /[TDBRVW]/ {print $3}' | grep -v -E '^(pl|ps)_' || true)
loose=$(nm -C --defined-only "$static" | awk '$2 ~ /^[TDBR]$/ {$1=""; $2=""; sub(/^  /, ""); print}' |
    grep -v -E '^(pellio::|pl_|ps_)' || true)
status=0
api=$(diff <(grep -v '^#' "$expected" | sort) \
    <(nm -D --defined-only "$shared" | awk '$2 == "T" {print $3}' | grep -E '^(pl|ps)_' | sort) || true)
if [ -n "$api" ]; then
    echo "the exported functions differ from $expected (< missing, > extra):"
    echo "$api"
    status=1
fi
if [ -n "$exported" ]; then
    echo "libpellio.so exports more than pl_*/ps_*:"
    echo "$exported"
    status=1
fi
if [ -n "$loose" ]; then
    echo "core symbols outside namespace pellio:"
    echo "$loose"
    status=1
fi
[ $status -eq 0 ] && echo "core symbols: the $(grep -vc '^#' "$expected") API functions exported, the rest in namespace pellio"
exit $status

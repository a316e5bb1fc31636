#!/usr/bin/env bash
# The core's layers, checked where they cannot be talked around:
# - at link level: every symbol a layer's objects use that some core layer
#   defines must be defined by the layer itself or one it may use;
# - in the sources: no include climbs out of its folder with "..".
# Usage: layers.sh CORE_SOURCE_DIR LAYERS_MANIFEST
set -euo pipefail
export LC_ALL=C # sort and join must agree on the order
source_dir=$1
manifest=$2
status=0

if grep -rnE '#[[:space:]]*include[[:space:]]*[<"][^">]*\.\./' "$source_dir" \
    --include='*.cpp' --include='*.h'; then
    echo "layers: an include above climbs with '..'" >&2
    status=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Strong definitions (code and data, not the weak copies of inline
# functions that many objects carry) per layer.
while IFS='|' read -r layer reach objects; do
    [ -n "$layer" ] || continue
    # shellcheck disable=SC2086
    nm --defined-only -g $objects | awk -v layer="$layer" \
        '$2 ~ /^[TDBRG]$/ { print $3, layer }' >>"$work/defined"
    # shellcheck disable=SC2086
    nm -u $objects | awk '{ print $2 }' | sort -u >"$work/used.$layer"
    echo "$reach" >"$work/reach.$layer"
done <"$manifest"
sort -u "$work/defined" >"$work/defined.sorted"

checked=0
while IFS='|' read -r layer _ _; do
    [ -n "$layer" ] || continue
    checked=$((checked + 1))
    read -r -a reach <"$work/reach.$layer"
    # Every used symbol with the layer that defines it.
    join -1 1 -2 1 "$work/used.$layer" "$work/defined.sorted" >"$work/owners.$layer" || true
    while read -r symbol owner; do
        allowed=0
        for lower in "${reach[@]}"; do
            [ "$lower" = "$owner" ] && allowed=1
        done
        if [ $allowed -eq 0 ]; then
            echo "layers: $layer uses $(echo "$symbol" | c++filt) from $owner" >&2
            status=1
        fi
    done <"$work/owners.$layer"
done <"$manifest"

if [ "$checked" -lt 9 ]; then
    echo "layers: only $checked layers in $manifest" >&2
    status=1
fi
[ $status -eq 0 ] && echo "layers: $checked layers, each using only itself and the layers below it"
exit $status

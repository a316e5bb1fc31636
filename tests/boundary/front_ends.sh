#!/usr/bin/env bash
# The layers above the core: client/ (no toolkit) under app/ (Qt) and cli/.
# - no include climbs out of its folder with "..";
# - client/ includes no Qt header and nothing of app/ or cli/;
# - cli/ includes nothing of app/ and links no GUI library;
# - only client/ installs the core's system callback.
# Usage: front_ends.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
status=0
include='#[[:space:]]*include[[:space:]]*'

if grep -rnE "$include[<\"][^\">]*\.\./" "$source_dir"/client "$source_dir"/app \
    "$source_dir"/cli --include='*.cpp' --include='*.h'; then
    echo "front ends: an include above climbs with '..'" >&2
    status=1
fi
if grep -rnE "$include<Q[A-Za-z]*>|$include\"(shell|mainwin|platform|chat|dialogs)/" \
    "$source_dir"/client --include='*.cpp' --include='*.h'; then
    echo "front ends: the client layer includes a toolkit or a front end" >&2
    status=1
fi
if grep -rnE "$include\"(shell|mainwin|platform|chat|dialogs)/" "$source_dir"/cli \
    --include='*.cpp' --include='*.h' ||
    grep -nE 'pellio_gui|pellio_app_support|Qt6' "$source_dir"/cli/CMakeLists.txt; then
    echo "front ends: pellio-cli uses the desktop client" >&2
    status=1
fi
if grep -rn 'pl_set_system_msg_cb' "$source_dir"/app "$source_dir"/cli \
    --include='*.cpp' --include='*.h'; then
    echo "front ends: only the client layer installs the core's system callback" >&2
    status=1
fi
exit $status

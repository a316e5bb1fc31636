#!/usr/bin/env bash
# The layers above the core: client/ (no toolkit) under app/ (Qt) and cli/.
# - no include climbs out of its folder with "..";
# - client/ includes no Qt header and nothing of app/ or cli/;
# - cli/ includes nothing of app/ and links no GUI library;
# - only client/ installs the core's system callback, and only client/ calls
#   the core at all: app/ and cli/ call no pl_ or ps_ function;
# - app/'s folders include only themselves and the folders below them:
#   platform, widgets <- mainwin, chat, dialogs <- shell.
# Usage: front_ends.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
status=0
include='#[[:space:]]*include[[:space:]]*'

# app/'s folders, and what each may include of app/ besides itself. The three
# window families include none of each other: what two of them share goes
# into widgets/, and shell/ builds the windows and wires them together.
app_folders=(platform widgets mainwin chat dialogs shell)
declare -A app_below=(
    [platform]=""
    [widgets]="platform"
    [mainwin]="platform widgets"
    [chat]="platform widgets"
    [dialogs]="platform widgets"
    [shell]="platform widgets mainwin chat dialogs"
)
any_app_folder=$(IFS='|'; echo "${app_folders[*]}")

if grep -rnE "$include[<\"][^\">]*\.\./" "$source_dir"/client "$source_dir"/app \
    "$source_dir"/cli --include='*.cpp' --include='*.h'; then
    echo "front ends: an include above climbs with '..'" >&2
    status=1
fi
if grep -rnE "$include<Q[A-Za-z]*>|$include[<\"]($any_app_folder)/" \
    "$source_dir"/client --include='*.cpp' --include='*.h'; then
    echo "front ends: the client layer includes a toolkit or a front end" >&2
    status=1
fi
if grep -rnE "$include[<\"]($any_app_folder)/" "$source_dir"/cli \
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
# The client layer owns the core, its start and stop included. A call is the
# name followed by "(" (words in comments and texts do not count).
if grep -rnE '(^|[^A-Za-z0-9_])(pl|ps)_[A-Za-z0-9_]+[[:space:]]*\(' "$source_dir"/app "$source_dir"/cli \
    --include='*.cpp' --include='*.h' | grep -vE ':[0-9]+:[[:space:]]*//'; then
    echo "front ends: a front end calls the core; go through the client layer" >&2
    status=1
fi

# A new folder of C++ sources has to be given its place first (resources/
# holds only the build's icon drawer, which includes nothing of the client).
while IFS= read -r folder; do
    if [ -z "${app_below[$folder]+placed}" ] && [ "$folder" != resources ]; then
        echo "front ends: app/$folder has no place in the order of app/'s folders" >&2
        status=1
    fi
done < <(find "$source_dir"/app -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) -printf '%P\n' |
    cut -d/ -f1 | sort -u)
for folder in "${app_folders[@]}"; do
    for other in "${app_folders[@]}"; do
        if [ "$other" = "$folder" ] || [[ " ${app_below[$folder]} " == *" $other "* ]]; then
            continue
        fi
        if grep -rnE "$include[<\"]$other/" "$source_dir/app/$folder" \
            --include='*.cpp' --include='*.h'; then
            below=${app_below[$folder]:-nothing}
            echo "front ends: app/$folder includes app/$other, which is not below it" \
                "(of app/ it may include ${below// /, }; the order, lowest first:" \
                "platform, widgets <- mainwin, chat, dialogs <- shell)" >&2
            status=1
        fi
    done
done
exit $status

#!/usr/bin/env bash
# Every text of the desktop client has its English translation: lupdate over
# the sources into a copy of the .ts must leave nothing new or unfinished.
#   translations_complete.sh LUPDATE SOURCE_DIR
set -euo pipefail
lupdate="$1"
source_dir="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/app/translations/pellio_en.ts" "$work/pellio_en.ts"
"$lupdate" "$source_dir/app" -ts "$work/pellio_en.ts" -no-obsolete -locations none >"$work/log" 2>&1
missing=$(grep -B2 'type="unfinished"' "$work/pellio_en.ts" | grep '<source>' || true)
if [ -n "$missing" ]; then
    echo "texts without an English translation (run the pellio_desktop_lupdate target and translate):"
    echo "$missing"
    exit 1
fi
echo "every text translated"

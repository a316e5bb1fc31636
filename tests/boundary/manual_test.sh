#!/usr/bin/env bash
# The manual pages as man shows them, and against the programs' --help:
# each page renders without a warning from groff or man; pellio-cli's and
# pellio's options and pellio-cli's commands are the same in the page and in
# --help, and so are pellio-service's options and limits.
# Usage: manual_test.sh SCD_DIR ROFF_DIR PELLIO_CLI PELLIO_SERVICE [PELLIO]
set -euo pipefail
scd=$1 roff=$2 cli=$3 service=$4 desktop=${5:-}
failed=0
fail() {
    echo "$*"
    failed=1
}

pages=(pellio-cli pellio-service)
[ -n "$desktop" ] && pages+=(pellio)
for page in "${pages[@]}"; do
    file="$roff/$page.1"
    said=$(groff -ww -z -man "$file" 2>&1)
    [ -z "$said" ] || fail "groff on $page.1: $said"
    # As lintian reads a page.
    said=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [ -z "$said" ] || fail "man on $page.1: $said"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
        grep -qx "# $section" "$scd/$page.1.scd" || fail "$page.1 has no $section section"
    done
done

# The term lines of one section of a page, without the markup: "--data-dir DIR".
terms() {
    awk -v section="# $2" '
        /^# / { inside = ($0 == section); next }
        inside && /^\*/ { gsub(/[*_]/, ""); print }' "$scd/$1.1.scd"
}
# What --help lists between two headings, the first column only.
help_terms() {
    awk -v from="$2" -v to="$3" '
        $0 == from { inside = 1; next }
        $0 == to { inside = 0 }
        inside && /^  / { sub(/^  /, ""); sub(/  .*/, ""); print }' <<<"$1"
}
same() {
    local what=$1 manual=$2 help=$3
    if [ "$manual" != "$help" ]; then
        fail "$what differ (< manual, > --help):"
        diff <(echo "$manual") <(echo "$help") || true
    fi
}

cli_help=$("$cli" --help)
same "pellio-cli's options" "$(terms pellio-cli OPTIONS)" \
    "$(help_terms "$cli_help" "options:" "commands, once logged in:")"
same "pellio-cli's commands" "$(terms pellio-cli COMMANDS)" \
    "$(help_terms "$cli_help" "commands, once logged in:" "")"

# Long option names only: Qt writes values as <DIR>.
names() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
if [ -n "$desktop" ]; then
    same "pellio's options" "$(terms pellio OPTIONS | names)" \
        "$(QT_QPA_PLATFORM=offscreen "$desktop" --help 2>/dev/null | names)"
fi

# pellio-service's options and limits, by name: a limit added to the
# program and not to its page (or the other way round) is a difference.
same "pellio-service's options" \
    "$( (terms pellio-service OPTIONS; terms pellio-service LIMITS) | names)" \
    "$( (echo --help; "$service" --help | names) | sort -u)"

[ "$failed" -eq 0 ] && echo "manual pages: ${pages[*]} render cleanly and match --help"
exit "$failed"

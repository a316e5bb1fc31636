#!/usr/bin/env bash
# The bash completions of pellio-cli and pellio-service, as bash calls them:
# the command, the options (read from each program's --help) and the values
# of those that name a folder or "off".
# Usage: completion_test.sh SOURCE_DIR PELLIO_CLI PELLIO_SERVICE
set -uo pipefail
source_dir=$1 cli=$2 service=$3
# shellcheck source=/dev/null
source "$source_dir/cli/completion/pellio-cli"
# shellcheck source=/dev/null
source "$source_dir/service/completion/pellio-service"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/data-folder"
cd "$work" || exit 1

# expect FUNCTION "EXPECTED WORDS" WORD...: completes the last word.
expect() {
    local function=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [ "$got" != "$expected" ]; then
        echo "${COMP_WORDS[*]}: '$got', not '$expected'"
        failed=1
    fi
}

expect _pellio_cli "login" "$cli" lo
expect _pellio_cli "--password-env --password-file" "$cli" login 100000001 --pass
expect _pellio_cli "--relogin-seconds" "$cli" login 100000001 --json --re
expect _pellio_cli "data-folder" "$cli" login 100000001 --data-dir da
expect _pellio_cli "" "$cli" login 100000001 --relogin-seconds ""
expect _pellio_service "--max-connections" "$service" --max-con
expect _pellio_service "--max-kept --max-kept-bytes --max-kept-bytes-per-sender --max-kept-per-sender --max-kept-sms" \
    "$service" --sipc-port 0 --max-ke
expect _pellio_service "off" "$service" --nav-port o
expect _pellio_service "data-folder" "$service" --data-dir da
expect _pellio_service "" "$service" --max-body ""
[ "$failed" -eq 0 ] && echo "completions: pellio-cli and pellio-service"
exit "$failed"

#!/usr/bin/env bash
# The installed tree as a C programmer and a desktop meet it: `cmake --install`
# into a fresh prefix, then a small C program built outside the tree with only
# pkg-config's flags, run against the installed copy; and, with the desktop
# client, its launcher, AppStream file and icons checked, and the installed
# program started from the installed tree.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libpellio.pc)")/..
for program in pellio-service pellio-cli; do
    [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
    [ -s "$prefix/share/bash-completion/completions/$program" ] || { echo "no completion: $program"; exit 1; }
done
for program in "$prefix"/bin/*; do
    page="$prefix/share/man/man1/$(basename "$program").1"
    [ -s "$page" ] || { echo "no manual page: $page"; exit 1; }
done
soname=$(objdump -p "$libdir/libpellio.so" | awk '$1 == "SONAME" {print $2}')
[ -n "$soname" ] && [ -e "$libdir/$soname" ] || { echo "no SONAME link: '$soname'"; exit 1; }
cat >"$prefix/hello.c" <<'C'
#include <pellio/pellio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(void) {
    char* plain = pl_msg_no_format("<Font Color=\"-16777216\">hello</Font>");
    int ok = plain != NULL && strcmp(plain, "hello") == 0 && pl_get_msg(0) == NULL;
    printf("%s\n", plain != NULL ? plain : "(null)");
    free(plain);
    return ok ? 0 : 1;
}
C
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # pkg-config's flags are meant to be split
cc -std=c11 -Wall -Wextra -Werror -o "$prefix/hello" "$prefix/hello.c" $(pkg-config --cflags --libs libpellio)
LD_LIBRARY_PATH="$libdir" "$prefix/hello"
"$prefix/bin/pellio-cli" --help | grep -q usage
echo "installed: $soname, header, libpellio.pc ($(pkg-config --modversion libpellio)), pellio-service, pellio-cli"

if [ -e "$prefix/bin/pellio" ]; then
    share="$prefix/share"
    desktop-file-validate "$share/applications/org.libpellio.pellio.desktop"
    # Pedantic: not even a note. AppStream before 1.0 (Debian 12's) does not
    # know the <developer> tag yet and says so as an info, the one line let through.
    metainfo="$share/metainfo/org.libpellio.pellio.metainfo.xml"
    notes=$(appstreamcli validate --pedantic --no-net "$metainfo" | grep -E '^[EWIP]: ' || true)
    if appstreamcli --version | grep -q 'AppStream version: 0\.'; then
        notes=$(grep -v 'unknown-tag developer$' <<<"$notes" || true)
    fi
    [ -z "$notes" ] || { echo "appstreamcli validate --pedantic: $notes"; exit 1; }
    for size in 16 22 24 32 48 64 128 256; do
        icon="$share/icons/hicolor/${size}x${size}/apps/pellio.png"
        file "$icon" | grep -q "PNG image data, $size x $size" || { echo "bad icon: $icon"; exit 1; }
    done
    [ -s "$share/icons/hicolor/scalable/apps/pellio.svg" ] || { echo "no scalable icon"; exit 1; }
    # It runs from the installed tree, on the installed library.
    used=$(ldd "$prefix/bin/pellio" | awk '/libpellio\.so/ { print $3 }')
    case "$(readlink -f "$used")" in
    "$(readlink -f "$prefix")"/*) ;;
    *) echo "bin/pellio uses $used, not the installed library"; exit 1 ;;
    esac
    QT_QPA_PLATFORM=offscreen "$prefix/bin/pellio" --version | grep -q "^pellio [0-9]"
    echo "installed: pellio with its launcher, AppStream file and icons; $(du -sh "$prefix" | cut -f1) in all"
fi

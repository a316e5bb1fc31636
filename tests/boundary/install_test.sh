#!/usr/bin/env bash
# The installed library as a C programmer meets it: `cmake --install` into a
# fresh prefix, then a small C program built outside the tree with only
# pkg-config's flags, run against the installed copy.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libpellio.pc)")/..
for program in pellio-service pellio-cli; do
    [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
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

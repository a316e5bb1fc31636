#!/usr/bin/env bash
# The Debian packages made from this build tree (scripts/package-tree, the
# same debhelper road as scripts/package): what each holds and depends on,
# lintian, then all of them installed with dpkg into a fresh root, and the
# three programs started from the installed tree.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t debs < <("$source_dir/scripts/package-tree" "$build" "$work/debs")
failed=0
fail() {
    echo "$*"
    failed=1
}
deb() { printf '%s\n' "${debs[@]}" | grep "/$1_"; }

# has PACKAGE PATTERN...: each pattern matches a path the package holds.
has() {
    local package=$1 listing
    shift
    listing=$(dpkg-deb -c "$(deb "$package")" | awk '{ print $6 }')
    for pattern in "$@" "usr/share/doc/$package/copyright$" "usr/share/doc/$package/changelog.gz$"; do
        grep -Eq "^\./$pattern" <<<"$listing" || fail "$package lacks $pattern"
    done
}
has libpellio0 'usr/lib/(.*/)?libpellio\.so\.0$' 'usr/lib/(.*/)?libpellio\.so\.0\.'
has libpellio-dev usr/include/pellio/pellio.h 'usr/lib/(.*/)?libpellio\.so$' \
    'usr/lib/(.*/)?pkgconfig/libpellio\.pc$'
has pellio-cli usr/bin/pellio-cli usr/share/man/man1/pellio-cli.1.gz \
    usr/share/bash-completion/completions/pellio-cli
has pellio-service usr/bin/pellio-service usr/share/man/man1/pellio-service.1.gz \
    usr/share/bash-completion/completions/pellio-service
has pellio usr/bin/pellio usr/share/man/man1/pellio.1.gz \
    usr/share/applications/org.libpellio.pellio.desktop \
    usr/share/metainfo/org.libpellio.pellio.metainfo.xml \
    usr/share/icons/hicolor/48x48/apps/pellio.png
# The dependencies come from the programs' libraries.
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
grep -q "libpellio0 (>= " <<<"$(depends pellio-cli)" || fail "pellio-cli: $(depends pellio-cli)"
grep -q "libsqlite3-0" <<<"$(depends pellio-service)" || fail "pellio-service: $(depends pellio-service)"
! grep -q "libpellio0" <<<"$(depends pellio-service)" || fail "pellio-service needs no libpellio0"
grep -q "libqt6widgets6" <<<"$(depends pellio)" || fail "pellio: $(depends pellio)"
dpkg-deb --ctrl-tarfile "$(deb libpellio0)" | tar -xO ./triggers | grep -qx "activate-noawait ldconfig" ||
    fail "libpellio0 does not trigger ldconfig"

# A debug tree keeps its library in lib/, not the multiarch folder a
# release build (scripts/package) uses: those two tags only are let through.
lintian --fail-on error,warning \
    --suppress-tags arch-dependent-file-not-in-arch-specific-directory,pkg-config-unavailable-for-cross-compilation \
    "${debs[@]}" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }

# A fresh root with nothing but dpkg's database: the packages go in as dpkg
# puts them; the libraries they need come from this machine.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
"${as_root[@]}" dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless \
    -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
installed=$(dpkg --root="$root" -l | awk '$1 == "ii" { print $2 }' | sed 's/:.*//' | sort | xargs)
expected=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | xargs)
[ "$installed" = "$expected" ] || fail "installed: '$installed', not '$expected'"

libdir=$(dirname "$(find "$root/usr/lib" -name 'libpellio.so.0')")
run() { LD_LIBRARY_PATH="$libdir" QT_QPA_PLATFORM=offscreen "$@"; }
used=$(run ldd "$root/usr/bin/pellio-cli" | awk '/libpellio\.so/ { print $3 }')
[[ "$(readlink -f "$used")" == "$root"/* ]] || fail "pellio-cli uses $used, not the installed library"
run "$root/usr/bin/pellio-cli" --help | grep -q "^usage: .*pellio-cli login UID" || fail "pellio-cli --help"
run "$root/usr/bin/pellio-service" --help | grep -q "^usage: .*pellio-service" || fail "pellio-service --help"
version=$(run "$root/usr/bin/pellio" --version 2>/dev/null)
[ "$version" = "pellio $(dpkg-deb -f "$(deb pellio)" Version)" ] || fail "pellio --version: $version"
[ "$failed" -eq 0 ] && echo "packages: $expected installed into a fresh root; the programs start"
exit "$failed"

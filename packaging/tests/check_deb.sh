#!/bin/sh
# Builds the Debian package from a configured and built tree with cpack, as
# scripts/package.sh does, and checks what a user would get from it: the
# control fields (with the dependencies dpkg-shlibdeps cannot see), the file
# list, the owners and modes, a stripped program, and installed files that
# name each other consistently (entry, icon, media type, metainfo).
# Usage: check_deb.sh CPACK BUILD_DIR VERSION APP_ID
set -eu
cpack=$1 build=$2 version=$3 id=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
deb="$work/out/platefield_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work/out")" >&2
    exit 1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = platefield ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
field Maintainer | grep -q '^[^<]\+ <[^@>]\+@[^>]\+>$' || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' >"$work/depends"
# libqt6widgets6 and libc6 come from dpkg-shlibdeps: without them it did not run.
for package in qt6-qpa-plugins fonts-dejavu-core qt6-translations-l10n libqt6widgets6 libc6; do
    grep -qx "$package" "$work/depends" || fail "Depends lacks $package: $(field Depends)"
done

# The file list, owners and modes.
dpkg-deb -c "$deb" >"$work/list"
has() { # MODE PATH
    grep -q "^$1 root/root .* \./$2\$" "$work/list" || fail "no $2 with mode $1 owned by root"
}
has -rwxr-xr-x usr/bin/platefield
for path in \
    "usr/share/applications/$id.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "usr/share/mime/packages/$id.xml" \
    "usr/share/metainfo/$id.metainfo.xml" \
    usr/share/man/man1/platefield.1.gz \
    usr/share/doc/platefield/copyright \
    usr/share/doc/platefield/changelog.gz; do
    has -rw-r--r-- "$path"
done
if grep -v '^-rw-r--r-- root/root \|^-rwxr-xr-x root/root \|^drwxr-xr-x root/root ' "$work/list"; then
    fail "the entries above have an unexpected owner or mode"
fi
if grep -v ' \./usr/' "$work/list"; then
    fail "the entries above are outside /usr"
fi

# The installed files.
root="$work/root"
dpkg-deb -x "$deb" "$root"
readelf -S "$root/usr/bin/platefield" >"$work/sections"
! grep -q ' \.symtab ' "$work/sections" || fail "the program is not stripped"
! grep -q ' \.comment ' "$work/sections" || fail "the program keeps the compiler's .comment section"

desktop="$root/usr/share/applications/$id.desktop"
value() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(value Icon)" = "$id" ] || fail "Icon=$(value Icon), not the installed icon $id"
[ "$(value Exec)" = "platefield %f" ] || fail "Exec=$(value Exec)"
for type in $(value MimeType | tr ';' ' '); do
    grep -q "<mime-type type=\"$type\">" "$root/usr/share/mime/packages/$id.xml" ||
        fail "MimeType $type is not defined by the package"
    grep -q "<mediatype>$type</mediatype>" "$root/usr/share/metainfo/$id.metainfo.xml" ||
        fail "the metainfo does not provide $type"
done
grep -q "<release version=\"$version\" date=\"[0-9-]\{10\}\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo has no release $version with a date"
# validate-tree also finds the launchable's desktop entry in the tree.
appstreamcli validate-tree --no-net "$root" >"$work/appstream" 2>&1 || {
    cat "$work/appstream" >&2
    fail "appstreamcli validate-tree"
}
zcat "$root/usr/share/doc/platefield/changelog.gz" | head -n 1 | grep -q "^platefield ($version) " ||
    fail "the changelog does not start with $version"
zcat "$root/usr/share/man/man1/platefield.1.gz" | head -n 1 | grep -q "\"platefield $version\"" ||
    fail "the man page does not name $version"
head -n 1 "$root/usr/share/doc/platefield/copyright" |
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable format"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the package's files:" >&2
    cat "$work/list" >&2
    exit 1
fi
echo "$(basename "$deb"): $(wc -l <"$work/list") entries, Depends: $(field Depends)"

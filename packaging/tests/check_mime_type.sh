#!/bin/sh
# Checks the media type definition as the desktop will see it: well-formed
# XML, compiled by update-mime-database without a complaint (it reports
# errors but still exits 0), and compiled to the glob, the comments and the
# place in the type hierarchy we mean.
# Usage: check_mime_type.sh DEFINITION.xml TYPE GLOB
set -eu
definition=$1 type=$2 glob=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xmllint --noout "$definition"

mkdir -p "$work/mime/packages"
cp "$definition" "$work/mime/packages/"
# With the database on the search path update-mime-database has no note to
# print, so anything it says is a fault in the definition.
XDG_DATA_HOME="$work" update-mime-database "$work/mime" >"$work/errors" 2>&1
if [ -s "$work/errors" ]; then
    echo "update-mime-database complained:" >&2
    cat "$work/errors" >&2
    exit 1
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
grep -qx "$type" "$work/mime/types" || fail "$type is not among the compiled types"
grep -qxF "50:$type:$glob" "$work/mime/globs2" || fail "$glob is not mapped to $type with the default weight"
# No parent: the bytes are code page 1251, not text in the locale's encoding,
# so the type must not inherit text/plain's viewers and editors.
if grep -q "^$type " "$work/mime/subclasses"; then
    fail "$type has a parent type: $(grep "^$type " "$work/mime/subclasses")"
fi
compiled="$work/mime/$type.xml"
grep -q '<comment>[^<]' "$compiled" || fail "no English comment"
grep -q '<comment xml:lang="ru">[^<]' "$compiled" || fail "no Russian comment"
echo "$type: $glob, no parent type, comments in English and Russian"

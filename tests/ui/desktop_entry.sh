#!/usr/bin/env bash
# The desktop entry: desktop-file-validate has nothing to say about it (no hint either), it takes
# a file, and each MIME type it declares is one the shared MIME database defines, so a file
# manager can offer the program for such a file.
# usage: desktop_entry.sh DESKTOP_FILE MIME_DATABASE_XML
set -euo pipefail
entry=$1
database=$2

fail() {
  echo "desktop_entry.sh: FAIL: $*" >&2
  exit 1
}

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"
grep -qx 'Exec=tamsel %f' "$entry" || fail "Exec does not take a file: $(grep '^Exec=' "$entry")"
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
[ -n "$types" ] || fail "no MimeType"
for type in $types; do
  grep -q "<mime-type type=\"$type\"" "$database" || fail "$type is not in $database"
done
echo "ok: $types"

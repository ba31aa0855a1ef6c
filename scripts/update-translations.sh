#!/bin/sh
# Brings ui/translations/kelvane_zh_Hans.ts up to date with the sources
# (Debian's qt6-l10n-tools): new captions come in unfinished, gone ones
# leave. With --check, changes nothing and fails when a caption is new or
# unfinished: the translation test runs it so.
set -eu
cd "$(dirname "$0")/.."
lupdate=/usr/lib/qt6/bin/lupdate
lrelease=/usr/lib/qt6/bin/lrelease
ts=ui/translations/kelvane_zh_Hans.ts
sources="ui/*.cc ui/*.h engine/run_report.cc engine/abbrev_list.cc"
if [ "${1:-}" = --check ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$ts" "$work/check.ts"
  # shellcheck disable=SC2086
  found=$("$lupdate" -I . -locations none -no-obsolete $sources -ts "$work/check.ts" 2>&1)
  built=$("$lrelease" "$work/check.ts" -qm "$work/check.qm" 2>&1)
  printf '%s\n%s\n' "$found" "$built"
  echo "$found" | grep -q "(0 new and" || { echo "captions not in $ts" >&2; exit 1; }
  echo "$built" | grep -q " 0 unfinished)" || { echo "unfinished in $ts" >&2; exit 1; }
  if echo "$built" | grep -q "untranslated"; then echo "untranslated in $ts" >&2; exit 1; fi
  # lupdate drops what the sources no longer have.
  [ "$(grep -c '<source>' "$work/check.ts")" = "$(grep -c '<source>' "$ts")" ] ||
    { echo "$ts holds captions the sources lost" >&2; exit 1; }
  exit 0
fi
# shellcheck disable=SC2086
"$lupdate" -I . -locations none -no-obsolete $sources -ts "$ts"
# Sources stay ASCII: the translations as character references.
python3 - "$ts" <<'PY'
import sys
p = sys.argv[1]
s = open(p, encoding="utf-8").read()
open(p, "w", encoding="ascii").write("".join(c if ord(c) < 128 else "&#x%X;" % ord(c) for c in s))
PY

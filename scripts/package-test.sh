#!/usr/bin/env bash
# Builds the Debian package from the default build, checks it with lintian
# (errors, warnings and the hardening tags fail), installs it with apt-get,
# validates its AppStream metadata and desktop entry, checks the installed
# programs (kelvane-seg, its bash completion, a short offscreen start of the
# window through its launcher, a sample segmented with the shipped list) and
# removes the package again. Runs apt-get as root, or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window python package
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
rm -f build/default/kelvane_*.deb
(cd build/default && cpack >/dev/null)
# The version as project() in CMakeLists.txt writes it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
deb=$(echo build/default/kelvane_"$version"-1_*.deb)
echo "== Built $deb"
dpkg-deb --field "$deb" Package Version Depends

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

echo "== lintian --pedantic"
# Info tags are shown too; the hardening ones and unstripped sections fail,
# as errors and warnings do. Overrides (with their reasons) are in
# data/debian/lintian-overrides.
status=0
report=$(lintian --pedantic --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
report=$(grep -v '^running with root' <<<"$report" || true)
[ -z "$report" ] || echo "$report"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (status $status)"
if grep -E 'hardening-|binary-has-unneeded-section' <<<"$report"; then
  fail "lintian: binaries without Debian's hardening or stripping"
fi
echo "lintian: clean"
remove() { DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq kelvane >/dev/null; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$PWD/$deb" >/dev/null

echo "== Installed files"
for f in /usr/bin/kelvane-seg /usr/bin/kelvane /usr/lib/kelvane/kelvane \
  /usr/share/kelvane/abbrev.ini /usr/share/applications/kelvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/kelvane.svg \
  /usr/share/icons/hicolor/48x48/apps/kelvane.png /usr/share/doc/kelvane/copyright \
  /usr/share/doc/kelvane/changelog.Debian.gz /usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml \
  /usr/share/bash-completion/completions/kelvane-seg /usr/share/lintian/overrides/kelvane; do
  [ -e "$f" ] || fail "$f is missing"
done
dpkg -L kelvane | grep -q '/usr/share/man/man1/kelvane-seg.1.gz' || fail "no man page"
[ "$(command -v kelvane-seg)" = /usr/bin/kelvane-seg ] || fail "kelvane-seg is not on PATH"

echo "== kelvane-seg --version"
printed=$(kelvane-seg --version)
echo "$printed"
[ "$printed" = "kelvane-seg $version" ] || fail "unexpected version: $printed"

tmp=$(mktemp -d)
trap 'remove; rm -rf "$tmp"' EXIT

echo "== AppStream metadata and desktop entry"
# --no-net: CI is offline, so the screenshot's address is not fetched.
appstreamcli validate --no-net --pedantic /usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml ||
  fail "appstreamcli rejects the metadata"
desktop-file-validate /usr/share/applications/kelvane.desktop || fail "desktop-file-validate"
zcat /usr/share/doc/kelvane/changelog.Debian.gz | head -n 1 | grep -qF "kelvane ($(dpkg-deb --field "$deb" Version))" ||
  fail "the changelog's newest entry is not this version"
grep -q "release version=\"$(kelvane-seg --version | cut -d' ' -f2)\"" \
  /usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml || fail "the metadata's release is not this version"

echo "== bash completion, loaded on demand as bash-completion loads it"
mkdir "$tmp/complete"
touch "$tmp/complete/abbrev.ini" "$tmp/complete/my text.txt"
# Prints the completions of the words given, the last one being completed.
complete_words() {
  (cd "$tmp/complete" && bash -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader kelvane-seg
    fn=$(complete -p kelvane-seg | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    "$fn" kelvane-seg "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' complete "$@")
}
[ "$(complete_words kelvane-seg --line)" = "--line-numbers" ] || fail "completion of --line"
[ "$(complete_words kelvane-seg -e '' | tr '\n' ' ')" = "gbk utf-8 auto " ] || fail "completion of -e"
[ "$(complete_words kelvane-seg -t -a ab)" = "abbrev.ini" ] || fail "completion of -a"
[ "$(complete_words kelvane-seg -lp my)" = "my text.txt" ] || fail "completion of a file name"
complete_words kelvane-seg -j '' | grep -qx "$(nproc)" || fail "completion of -j"
echo "completes options, -e's names, -j's numbers and file names"

echo "== A sample segmented by the installed kelvane-seg with the shipped list"
cp /usr/share/kelvane/samples/abbreviations.txt "$tmp/"
(cd "$tmp" && kelvane-seg -a /usr/share/kelvane/abbrev.ini abbreviations.txt)
head -n 3 "$tmp/abbreviations.seg"
build/default/cli/kelvane-seg -a data/abbrev.ini -o "$tmp/expected.seg" samples/abbreviations.txt
cmp "$tmp/abbreviations.seg" "$tmp/expected.seg" || fail "installed kelvane-seg differs from the build"

echo "== The window, started offscreen for 5 seconds by the launcher"
status=0
env -u XDG_DATA_HOME HOME="$tmp/home" QT_QPA_PLATFORM=offscreen timeout 5 kelvane || status=$?
[ "$status" -eq 124 ] || fail "kelvane ended with status $status before the timeout"
list="$tmp/home/.local/share/kelvane/abbrev.ini"
cmp "$list" /usr/share/kelvane/abbrev.ini || fail "the launcher did not seed $list"
echo "seeded $list"

echo "== Again, with XDG_DATA_HOME set and a list of the user's own"
mkdir -p "$tmp/data/kelvane"
echo "Xyz." >"$tmp/data/kelvane/abbrev.ini"
status=0
HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" QT_QPA_PLATFORM=offscreen timeout 5 kelvane || status=$?
[ "$status" -eq 124 ] || fail "kelvane ended with status $status before the timeout"
[ "$(cat "$tmp/data/kelvane/abbrev.ini")" = "Xyz." ] || fail "the launcher replaced the user's list"
echo "kept the user's own list"

echo "== Removing the package"
remove
trap 'rm -rf "$tmp"' EXIT
[ ! -e /usr/bin/kelvane-seg ] || fail "kelvane-seg is still installed"
echo "Package test passed."

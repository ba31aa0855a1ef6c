#!/usr/bin/env bash
# Builds the Debian packages (kelvane-seg, kelvane, python3-kelvane) from
# the default build and checks each with lintian (errors, warnings and the
# hardening tags fail). On a bare Debian system made here (mmdebstrap):
# kelvane-seg alone pulls in nothing, and the window and the module work
# with only their dependencies. Then installs them here with apt-get,
# validates the AppStream metadata and desktop entry, checks the installed
# programs (kelvane-seg, its bash completion, the cluster tools, a short
# offscreen start of the window through its launcher, a sample segmented
# with the shipped list, the module under /usr/bin/python3) and removes the
# packages again, leaving nothing. Runs apt-get as root, or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window test python package
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
rm -f build/default/*.deb
(cd build/default && cpack >/dev/null)
# The version as project() in CMakeLists.txt writes it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
packages=(kelvane-seg kelvane python3-kelvane)
declare -A deb
for p in "${packages[@]}"; do
  deb[$p]=$PWD/build/default/${p}_$version-1_amd64.deb
  [ -f "${deb[$p]}" ] || { echo "package test FAILED: cpack wrote no ${deb[$p]}" >&2; exit 1; }
  echo "== Built ${deb[$p]}"
  dpkg-deb --field "${deb[$p]}" Package Version Installed-Size Depends Recommends Suggests
done

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}
synopses=$(for p in "${packages[@]}"; do dpkg-deb --field "${deb[$p]}" Description | head -n 1; done)
[ "$(sort -u <<<"$synopses" | wc -l)" -eq "${#packages[@]}" ] || fail "packages share a synopsis: $synopses"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for p in "${packages[@]}"; do
  echo "== lintian --pedantic $p"
  # Info tags are shown too; the hardening ones and unstripped sections fail,
  # as errors and warnings do. Overrides (with their reasons) are in
  # data/debian/PACKAGE.lintian-overrides.
  status=0
  report=$(lintian --pedantic --display-info --fail-on error,warning "${deb[$p]}" 2>&1) || status=$?
  report=$(grep -v '^running with root' <<<"$report" || true)
  [ -z "$report" ] || echo "$report"
  [ "$status" -eq 0 ] || fail "lintian found errors or warnings in $p (status $status)"
  if grep -E 'hardening-|binary-has-unneeded-section' <<<"$report"; then
    fail "lintian: binaries of $p without Debian's hardening or stripping"
  fi
  echo "lintian: clean"
done

echo "== On a bare Debian system: kelvane-seg alone, then the window"
# A minimal system from this machine's apt sources; the packages go in as a
# user would install them, without recommended packages.
root=$tmp/root
cat >"$tmp/bare.sh" <<'SCRIPT'
set -e
cd /tmp
export DEBIAN_FRONTEND=noninteractive HOME=/tmp/home
apt-get install -y -q --no-install-recommends ./kelvane-seg_*.deb >seg.log 2>&1 || { cat seg.log; exit 1; }
sed -n '/NEW packages will be installed/,/^[0-9]/p' seg.log | grep '^ ' | tr -s ' ' '\n' | grep . >seg.new
kelvane-seg -a /usr/share/kelvane/abbrev.ini -o bare.seg abbreviations.txt
kelvane-seg -o bare-default.seg abbreviations.txt  # no -a, no ./abbrev.ini: the shipped list
apt-get install -y -q --no-install-recommends ./kelvane_*.deb >window.log 2>&1 || { cat window.log; exit 1; }
status=0
QT_QPA_PLATFORM=offscreen timeout 5 kelvane >window.out 2>&1 || status=$?
echo "$status" >window.status
fc-list : family >fonts.txt
apt-get install -y -q --no-install-recommends ./python3-kelvane_*.deb >python.log 2>&1 || { cat python.log; exit 1; }
python3 -c 'import kelvane; kelvane.Segmenter("/usr/share/kelvane/abbrev.ini").split_file("abbreviations.txt", output="python.seg")'
python3 -c 'import kelvane; kelvane.Segmenter().split_file("abbreviations.txt", output="python-default.seg")'
SCRIPT
mmdebstrap --quiet --variant=apt --skip=cleanup/tmp \
  --customize-hook="copy-in ${deb[*]} samples/abbreviations.txt $tmp/bare.sh /tmp" \
  --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin sh /tmp/bare.sh' \
  bookworm "$root" || fail "the packages do not install and run on a bare system (mmdebstrap failed)"
grep -h -E '^[0-9]+ upgraded' "$root/tmp/seg.log" "$root/tmp/window.log" "$root/tmp/python.log"
[ "$(cat "$root/tmp/seg.new")" = kelvane-seg ] ||
  fail "kelvane-seg pulled in more than itself on a bare system: $(cat "$root/tmp/seg.new")"
build/default/cli/kelvane-seg -a data/abbrev.ini -o "$tmp/expected.seg" samples/abbreviations.txt
cmp "$root/tmp/bare.seg" "$tmp/expected.seg" || fail "kelvane-seg on a bare system differs from the build"
cmp "$root/tmp/python.seg" "$tmp/expected.seg" || fail "the Python module on a bare system differs from kelvane-seg"
cmp "$root/tmp/bare-default.seg" "$tmp/expected.seg" || fail "kelvane-seg without -a did not use the shipped list"
cmp "$root/tmp/python-default.seg" "$tmp/expected.seg" || fail "Segmenter() did not use the shipped list"
[ "$(cat "$root/tmp/window.status")" = 124 ] ||
  fail "on a bare system, kelvane ended with status $(cat "$root/tmp/window.status") before the timeout: $(cat "$root/tmp/window.out")"
[ -f "$root/tmp/home/.local/share/kelvane/abbrev.ini" ] || fail "on a bare system, the launcher seeded no list"
# The faces the layout is made for: Tahoma's (read from fonts-wine's folder
# by the window) and Arial's metrics (Liberation Sans, through fontconfig).
[ -f "$root/usr/share/wine/fonts/tahoma.ttf" ] || fail "on a bare system, the window has no Tahoma"
grep -qx 'Liberation Sans' "$root/tmp/fonts.txt" || fail "on a bare system, fontconfig has no Liberation Sans"
echo "kelvane-seg alone needs nothing more; the window and the module work with only their dependencies"
rm -rf "$root"

remove() { DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq "${packages[@]}" >/dev/null; }
trap 'remove; rm -rf "$tmp"' EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${deb[@]}" >/dev/null

echo "== Installed files"
for f in /usr/bin/kelvane-seg /usr/bin/kelvane-dask /usr/bin/kelvane-slurm \
  /usr/share/kelvane/abbrev.ini /usr/share/bash-completion/completions/kelvane-seg \
  /usr/share/doc/kelvane-seg/copyright /usr/share/doc/kelvane-seg/changelog.Debian.gz \
  /usr/share/lintian/overrides/kelvane-seg \
  /usr/bin/kelvane /usr/lib/kelvane/kelvane /usr/share/applications/kelvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/kelvane.svg \
  /usr/share/icons/hicolor/48x48/apps/kelvane.png /usr/share/doc/kelvane/copyright \
  /usr/share/doc/kelvane/changelog.Debian.gz /usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml \
  /usr/share/kelvane/samples/plain.txt /usr/share/lintian/overrides/kelvane \
  /usr/lib/python3/dist-packages/kelvane/__init__.py /usr/share/doc/python3-kelvane/copyright; do
  [ -e "$f" ] || fail "$f is missing"
done
# The web page is in the window's package when the build makes it
# (scripts/web-test.sh configures the default build so, before this runs in CI).
if grep -qx 'KELVANE_BUILD_WEB:BOOL=ON' build/default/CMakeCache.txt; then
  [ -f /usr/share/kelvane/web/index.html ] || fail "the web page is missing"
  echo "the window's package holds the web page"
fi
for page in kelvane-seg kelvane-dask kelvane-slurm; do
  dpkg -L kelvane-seg | grep -qx "/usr/share/man/man1/$page.1.gz" || fail "kelvane-seg has no man page $page(1)"
  man -w "$page" >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man finds no $page(1)"
done
dpkg -L kelvane | grep -qx /usr/share/man/man1/kelvane.1.gz || fail "kelvane has no man page"
[ "$(command -v kelvane-seg)" = /usr/bin/kelvane-seg ] || fail "kelvane-seg is not on PATH"

echo "== kelvane-seg --version"
printed=$(kelvane-seg --version)
echo "$printed"
[ "$printed" = "kelvane-seg $version" ] || fail "unexpected version: $printed"
zcat /usr/share/man/man1/kelvane-seg.1.gz | head -n 1 | grep -qF "\"Kelvane $version\"" ||
  fail "the man page's header is not this version"

echo "== The cluster tools"
# scripts/dask-test.sh and scripts/slurm-test.sh run them on real clusters;
# installed, they are those scripts, on PATH.
cmp /usr/bin/kelvane-dask scripts/kelvane-dask || fail "/usr/bin/kelvane-dask is not scripts/kelvane-dask"
cmp /usr/bin/kelvane-slurm scripts/kelvane-slurm.sh || fail "/usr/bin/kelvane-slurm is not scripts/kelvane-slurm.sh"
status=0
usage=$(kelvane-slurm 2>&1) || status=$?
[ "$status" -eq 2 ] && grep -q 'kelvane-slurm' <<<"$usage" ||
  fail "kelvane-slurm without files: status $status, $usage"
echo "kelvane-dask and kelvane-slurm are installed and on PATH"

echo "== The Python module under /usr/bin/python3"
# postinst compiled the bytecode; an import writes none the package would leave behind.
ls /usr/lib/python3/dist-packages/kelvane/__pycache__/__init__.*.pyc >/dev/null ||
  fail "the module's bytecode was not compiled on installation"
(cd "$tmp" && env -u PYTHONPATH -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -) <<'PYTHON' || fail "the module"
import kelvane
assert kelvane.__file__ == "/usr/lib/python3/dist-packages/kelvane/__init__.py", kelvane.__file__
seg = kelvane.Segmenter("/usr/share/kelvane/abbrev.ini")
assert seg.split("Dr. Watson came. He sat down.") == ["Dr. Watson came.", "He sat down."]
print(seg.split_file("/usr/share/kelvane/samples/abbreviations.txt", output="module.seg"))
PYTHON
cmp "$tmp/module.seg" "$tmp/expected.seg" || fail "the installed module's result differs from kelvane-seg's"
echo "kelvane $version imports and writes kelvane-seg's bytes"

echo "== AppStream metadata and desktop entry"
# --no-net: CI is offline, so the screenshot's address is not fetched.
appstreamcli validate --no-net --pedantic /usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml ||
  fail "appstreamcli rejects the metadata"
desktop-file-validate /usr/share/applications/kelvane.desktop || fail "desktop-file-validate"
for p in "${packages[@]}"; do
  zcat "/usr/share/doc/$p/changelog.Debian.gz" | head -n 1 | grep -qF "kelvane ($version-1)" ||
    fail "$p's changelog's newest entry is not this version"
done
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
[ "$(complete_words kelvane-seg --rules '' | tr '\n' ' ')" = "parts extended " ] || fail "completion of --rules"
[ "$(complete_words kelvane-seg --paragraphs = b)" = "blank" ] || fail "completion of --paragraphs=b"
mkdir "$tmp/complete/seg"
[ "$(complete_words kelvane-seg --output-dir s)" = "seg" ] || fail "completion of --output-dir"
echo "completes options, -e's, --rules' and --paragraphs' names, -j's numbers, folders and file names"

echo "== A sample segmented by the installed kelvane-seg with the shipped list"
cp /usr/share/kelvane/samples/abbreviations.txt "$tmp/"
(cd "$tmp" && kelvane-seg -a /usr/share/kelvane/abbrev.ini abbreviations.txt)
head -n 3 "$tmp/abbreviations.seg"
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

echo "== Removing the packages"
remove
trap 'rm -rf "$tmp"' EXIT
for f in /usr/bin/kelvane-seg /usr/bin/kelvane /usr/bin/kelvane-dask /usr/lib/kelvane /usr/share/kelvane \
  /usr/lib/python3/dist-packages/kelvane; do
  [ ! -e "$f" ] || fail "$f is still there after the packages' removal"
done
echo "Package test passed."

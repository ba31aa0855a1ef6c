#!/usr/bin/env bash
# Installs the Debian packages that one or more purposes need, when any is
# missing:
#   scripts/deps.sh PURPOSE...
#   build    compile kelvane-seg (the engine and the CLI)
#   window   compile and run the window (Qt, RE2, the fonts of its layout)
#   test     build and run the tests, the sanitizer and fuzz builds, the
#            benchmark's build and the formatting check
#   python   build and test the Python module
#   package  build the Debian packages and check them
#   cluster  run kelvane-seg on a Dask cluster and as a Slurm job array
#   web      build and test the web page in Chromium and Firefox; also
#            unpacks RE2's Debian source into build/deps/re2 (the page's
#            filter is the window's RE2, compiled to WebAssembly)
#   bench    run the benchmark
#   screenshot  take the pictures of the README and docs/ under Xvfb
# Runs apt-get as root, or through sudo.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/deps.sh PURPOSE... (build window test python package cluster web bench screenshot)" >&2
  exit 2
fi

packages=()
want_re2_source=0
for purpose in "$@"; do
  case "$purpose" in
    # dpkg-buildflags (dpkg-dev) gives release builds Debian's hardening flags.
    build) packages+=(cmake g++ make pkg-config dpkg-dev) ;;
    # qt6-l10n-tools' lrelease builds the window's Chinese captions in.
    window) packages+=(qt6-base-dev qt6-l10n-tools libre2-dev fonts-dejavu-core fonts-wine
                       fonts-liberation2) ;;
    # clang's sanitizer and fuzzer libraries are only recommended by clang-14.
    # locales and libc-l10n give the zh_CN.GBK locale the window's GBK test
    # makes, and the C library's Chinese messages; xvfb and xauth an X
    # server for the small-screen test of the real window, openbox a window
    # manager there; qt6-translations-l10n Qt's own Chinese words.
    # parallel runs the docs' recipe for many files.
    test) packages+=(libgtest-dev libgmock-dev libre2-dev libbenchmark-dev libicu-dev clang
                     libclang-rt-14-dev clang-format locales libc-l10n xvfb xauth openbox
                     qt6-translations-l10n parallel) ;;
    # python3-nltk: the NLTK tokenizer is tested through NLTK itself.
    python) packages+=(python3-dev pybind11-dev python3-pytest python3-nltk) ;;
    # mmdebstrap makes the bare system the packages are tried on.
    package) packages+=(dpkg-dev file xz-utils lintian appstream desktop-file-utils
                        bash-completion man-db mmdebstrap) ;;
    cluster) packages+=(python3-distributed slurm-wlm munge) ;;
    # emscripten brings the node modules its scripts need (node-acorn);
    # make-prose.py makes the test's large text. A Node.js from elsewhere
    # brings its own npm, which Debian's would replace. RE2's tables are
    # made from Debian's Unicode data, as Debian's libre2 is.
    web)
      packages+=(emscripten chromium firefox-esr nodejs python3 python3-six unicode-data perl
                 dpkg-dev xz-utils)
      command -v npm >/dev/null || packages+=(npm)
      want_re2_source=1
      ;;
    bench) packages+=(libbenchmark-dev libicu-dev xz-utils python3) ;;
    screenshot) packages+=(xvfb xauth xdotool imagemagick) ;;
    *)
      echo "scripts/deps.sh: unknown purpose '$purpose'" >&2
      exit 2
      ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=0

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# RE2's source as Debian ships it, of the version the window links with
# (libre2-dev), for the page's build: apt-get source from the same archive
# as the packages, whose deb-src lines are added beside its deb lines.
if [ "$want_re2_source" = 1 ]; then
  dest="$(cd "$(dirname "$0")/.." && pwd)/build/deps/re2"
  version=$(dpkg-query -W -f='${source:Version}' libre2-dev 2>/dev/null || true)
  if [ -z "$version" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libre2-dev
    version=$(dpkg-query -W -f='${source:Version}' libre2-dev)
  fi
  if [ "$(cat "$dest/.version" 2>/dev/null)" != "$version" ]; then
    src=/etc/apt/sources.list.d/kelvane-deb-src
    if [ ! -e "$src.sources" ]; then
      for f in /etc/apt/sources.list.d/*.sources; do
        if [ -e "$f" ] && [ "$f" != "$src.sources" ]; then
          sed 's/^Types: deb$/Types: deb-src/' "$f"
          echo
        fi
      done | $sudo tee "$src.sources" >/dev/null
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -e "$f" ] && [ "$f" != "$src.list" ]; then sed -n 's/^deb /deb-src /p' "$f"; fi
      done | $sudo tee "$src.list" >/dev/null
      $sudo apt-get update -qq
    elif [ "$updated" = 0 ]; then
      $sudo apt-get update -qq
    fi
    work=$(mktemp -d)
    chmod 755 "$work"  # apt's download user writes there
    (cd "$work" && apt-get source -qq --download-only "re2=$version" >/dev/null &&
     dpkg-source -x --no-check ./*.dsc re2 >/dev/null)
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    mv "$work/re2" "$dest"
    echo "$version" > "$dest/.version"
    rm -rf "$work"
  fi
fi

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
#   web      build and test the web page
#   bench    run the benchmark
#   screenshot  take the pictures of the README and docs/ under Xvfb
# Runs apt-get as root, or through sudo.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/deps.sh PURPOSE... (build window test python package cluster web bench screenshot)" >&2
  exit 2
fi

packages=()
for purpose in "$@"; do
  case "$purpose" in
    # dpkg-buildflags (dpkg-dev) gives release builds Debian's hardening flags.
    build) packages+=(cmake g++ make pkg-config dpkg-dev) ;;
    window) packages+=(qt6-base-dev libre2-dev fonts-dejavu-core fonts-wine fonts-liberation2) ;;
    # clang's sanitizer and fuzzer libraries are only recommended by clang-14.
    test) packages+=(libgtest-dev libgmock-dev libre2-dev libbenchmark-dev libicu-dev clang
                     libclang-rt-14-dev clang-format) ;;
    python) packages+=(python3-dev pybind11-dev python3-pytest) ;;
    # mmdebstrap makes the bare system the packages are tried on.
    package) packages+=(dpkg-dev file xz-utils lintian appstream desktop-file-utils
                        bash-completion man-db mmdebstrap) ;;
    cluster) packages+=(python3-distributed slurm-wlm munge) ;;
    # emscripten brings the node modules its scripts need (node-acorn);
    # make-prose.py makes the test's large text. A Node.js from elsewhere
    # brings its own npm, which Debian's would replace.
    web)
      packages+=(emscripten chromium nodejs python3)
      command -v npm >/dev/null || packages+=(npm)
      ;;
    bench) packages+=(libbenchmark-dev libicu-dev xz-utils python3) ;;
    screenshot) packages+=(xvfb xauth xdotool imagemagick) ;;
    *)
      echo "scripts/deps.sh: unknown purpose '$purpose'" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

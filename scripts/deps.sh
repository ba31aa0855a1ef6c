#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kelvane need, when
# any is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ clang make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libre2-dev libicu-dev
  qt6-base-dev fonts-dejavu-core fonts-wine fonts-liberation2
  clang-format dpkg-dev file xz-utils
  lintian appstream desktop-file-utils bash-completion
  python3-distributed slurm-wlm munge
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

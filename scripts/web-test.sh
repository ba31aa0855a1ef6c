#!/usr/bin/env bash
# Builds the web page (preset web) and tests it in Debian's headless Chromium
# and then in its Firefox ESR, driven by puppeteer-core from
# web/package-lock.json: every result against
# kelvane-seg's bytes, the list's preview, the filter, a 50 MB text, no
# network after the load. Also configures the default build to build the
# page and install it with the window, for the packages. The screenshot goes
# to KELVANE_WEB_SCREENSHOT when set (docs/web.png for docs/web.md).
set -euo pipefail
cd "$(dirname "$0")/.."
# The default build it configures needs the window, test and python purposes too.
scripts/deps.sh build window test python web

jobs=$(nproc)
# The lock file's versions and nothing else; puppeteer-core fetches no browser.
(cd web && npm ci --no-audit --no-fund --loglevel=error)

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
echo "== the page: build/web/web/page/, zipped in build/web/web/kelvane-web-*.zip"

cmake --preset default -DKELVANE_BUILD_WEB=ON >/dev/null
cmake --build --preset default -j "$jobs" --target kelvane-seg

export KELVANE_SEG=$PWD/build/default/cli/kelvane-seg KELVANE_WEB_PAGE=$PWD/build/web/web/page
echo "== Chromium"
node --test web/tests/
# Firefox ESR too, over WebDriver BiDi; its screenshot beside Chromium's,
# never in docs/.
echo "== Firefox ESR"
env -u KELVANE_WEB_SCREENSHOT KELVANE_BROWSER=firefox node --test web/tests/

#!/bin/sh
# The live view in a real browser, from CTest: Debian's chromium driven headless by
# playwright-core (tests/browser/node_modules, from `npm ci` here; never a browser of its
# own). Exits 77, which CTest counts as skipped, saying why, when one of them is missing.
#   run.sh SERVER BOT [SCREENSHOT]
here=$(dirname "$0")
skip() { echo "SKIPPED: $*"; exit 77; }
command -v node >/dev/null || skip "no node on PATH (Debian: apt-get install nodejs npm)"
command -v chromium >/dev/null || skip "no chromium on PATH (Debian: apt-get install chromium)"
[ -f "$here/node_modules/playwright-core/package.json" ] ||
    skip "playwright-core is not installed (run: npm ci --prefix $here)"
exec node "$here/live_view_test.mjs" "$@"

#!/usr/bin/env bash
# Runs the real-browser tests of the page against the built program.
# VYR_BUILD_DIR names the build folder (default: build/ at the top of the
# checkout); the tests start its vyr-library on temporary libraries.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

export VYR_BUILD_DIR="${VYR_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}"
if [ ! -x "$VYR_BUILD_DIR/vyr-library" ]; then
  echo "tests/web: $VYR_BUILD_DIR/vyr-library is missing; build first" >&2
  exit 1
fi
if [ ! -x "${VYR_CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "tests/web: Chromium is missing (scripts/deps test installs it)" >&2
  exit 1
fi

# Every save the program makes also checks its kept entry texts against the
# whole config written anew, and stops the program when an edit was missed.
export VYR_CHECK_SAVES=1

# The tests drive the system's Chromium: Playwright must never fetch a browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -f node_modules/playwright-core/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# One file at a time, each in its own run. These tests drive a real browser
# against a real program, so a machine busy with something else can make one
# miss a deadline: a file that fails is run once more on its own, and only a
# file that fails twice fails the suite. Both runs' output stays in the log,
# and a file that passed only the second time is named at the end.
failed=()
flaky=()
for file in ./*.test.mjs; do
  if node --test "$file"; then continue; fi
  echo "tests/web: $file failed; running it once more"
  if node --test "$file"; then
    flaky+=("$file")
  else
    failed+=("$file")
  fi
done
[ ${#flaky[@]} -eq 0 ] || echo "tests/web: passed only when run again: ${flaky[*]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "tests/web: failed twice: ${failed[*]}"
  exit 1
fi
echo "tests/web: all files passed"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled sample stores
# (the real store folder in ../shared/fixtures/oe-identity): prints the folder tree and the
# messages of every store with the dump tool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
bash scripts/build.sh build release dbxdump >/dev/null
stores="${1:-$root/../shared/fixtures/oe-identity}"
status=0
for f in "$stores"/*.dbx; do
  echo "== $(basename "$f")"
  build/tools/dbxdump/dbxdump "$f" || status=1
done
exit $status

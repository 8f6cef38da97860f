#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled real store folder
# (../shared/fixtures/oe-identity): archives all its folders as mail files with the ready profile
# "Mail files", then prints a short summary and the path of the archive index.
#   scripts/sample.sh [ARCHIVE_DIR]     (default: build/sample-archive)
# The program's own files (settings, profiles, contacts) go to build/sample-data, so nothing
# touches your configuration. The store files are only read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
if ! bash scripts/build.sh build release corvana >/dev/null 2>&1; then
  bash scripts/build.sh build release corvana  # again, to show why it failed
  exit 1
fi
archive="${1:-$root/build/sample-archive}"
stores="$root/../shared/fixtures/oe-identity"
build/corvana -headless -data "$root/build/sample-data" \
  -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$archive"
echo "Files in the archive: $(find "$archive" -type f -name '*.eml' | wc -l) mail file(s) under $archive"

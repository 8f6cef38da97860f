#!/usr/bin/env bash
# Renders the windows under Xvfb on generated stores and on the real identity of the fixtures,
# into build/screenshots/*.png: the main window (tree and grid, a selected thread, three folders
# at once, a newsgroup, Cyrillic subjects, a dark palette), the grid's context menu, the splash.
# Also the option checklist panel in all its item states, the extension filters dialog and the
# profile options editor (each list expanded, pending changes, the "Save mail as..." page).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
missing=()
for p in xvfb xauth; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash scripts/build.sh build release screenshots corvana
out="$root/build/screenshots"
mkdir -p "$out"
xdg="$root/build/screenshots-home"
export XDG_CONFIG_HOME="$xdg/config" XDG_DATA_HOME="$xdg/share" \
       XDG_CACHE_HOME="$xdg/cache" XDG_RUNTIME_DIR="$xdg/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" \
  build/tools/screenshots/screenshots "$out" tests/data/gui/sample.desc \
  "$root/../shared/fixtures" "$root/build/htdocs"
# The main window as a first start places it: on a 1024 x 768 screen, on 1920 x 1080, and on
# 1920 x 1080 at a scale of 2 (960 x 540 logical pixels); each shot beside the whole screen.
for screen in "1024x768:1" "1920x1080:1" "1920x1080:2"; do
  size="${screen%%:*}"; scale="${screen##*:}"
  tag="$size"; [ "$scale" = 1 ] || tag="$size-scale$scale"
  rm -rf "$out/work"
  CORVANA_SHOT_SCREEN="$tag" QT_SCALE_FACTOR="$scale" xvfb-run -a -s "-screen 0 ${size}x24" \
    build/tools/screenshots/screenshots "$out" tests/data/gui/sample.desc \
    "$root/../shared/fixtures" "$root/build/htdocs"
done

#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a packager and a desktop see: the
# desktop entry (desktop-file-validate), the metainfo (appstreamcli validate), the man page (man
# -l, every key of --help on it), the icons, the licence; then runs the installed program with
# HOME and the XDG folders in a temporary folder: settings in XDG config, nothing written beside
# the program or in XDG data, the start page found by the installed windows (offscreen), and a
# page folder gone is said. With --deb, also builds the Debian package and checks its contents
# and dependencies.
# Usage: installcheck.sh BUILD_DIR SHARED_DIR [--deb]
set -uo pipefail
build="$(cd "$1" && pwd)"; shared="$2"; deb="${3:-}"
work="$(mktemp -d /tmp/corvana-install-XXXXXX)"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
passed=0; failed=0
check() {  # check NAME COMMAND...
  local name="$1"; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $name"; failed=$((failed + 1)); fi
}
has() { grep -qF -- "$2" "$1"; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
check "cmake --install" [ -x "$prefix/bin/corvana" ]
id=org.corvana.Corvana
share="$prefix/share"
check "desktop entry valid" desktop-file-validate "$share/applications/$id.desktop"
check "metainfo valid" appstreamcli validate --no-net --explain "$share/metainfo/$id.metainfo.xml"
check "MIME package in place" has "$share/mime/packages/$id.xml" 'type="application/x-outlook-express-dbx"'
check "desktop entry names the type and the icon by theme" \
  has "$share/applications/$id.desktop" "MimeType=application/x-outlook-express-dbx;"
check "desktop entry icon" has "$share/applications/$id.desktop" "Icon=$id"
for size in 16 22 24 32 48 64 128 256; do
  check "icon ${size}px" bash -c "file '$share/icons/hicolor/${size}x${size}/apps/$id.png' | grep -q '$size x $size'"
done
check "scalable icon" has "$share/icons/hicolor/scalable/apps/$id.svg" "<svg"
check "licence" has "$share/doc/corvana/LICENSE" "GPL-3.0-or-later"
check "metainfo licences" has "$share/metainfo/$id.metainfo.xml" "<metadata_license>CC0-1.0</metadata_license>"
version="$("$prefix/bin/corvana" --version | awk '{print $2}')"
check "metainfo release is this version ($version)" has "$share/metainfo/$id.metainfo.xml" "<release version=\"$version\""
check "start page installed" [ -f "$share/corvana/Default.htm" -a -f "$share/corvana/Help/index.htm" ]

# The man page: formats without warnings, and lists every key --help lists.
man1="$share/man/man1/corvana.1"
MANWIDTH=100 man --warnings -l "$man1" >"$work/man.txt" 2>"$work/man.err"
check "man -l formats the page" [ -s "$work/man.txt" ]
check "man -l without warnings" [ ! -s "$work/man.err" ]
[ -s "$work/man.err" ] && cat "$work/man.err"
"$prefix/bin/corvana" --help | grep -Eo '^  -[a-z]+' | sed 's/^  //' >"$work/keys"
check "--help lists keys" [ "$(wc -l <"$work/keys")" -ge 19 ]
while read -r key; do
  check "man page has $key" grep -qE "^ +$key( |$)" "$work/man.txt"
done <"$work/keys"
for section in "EXIT STATUS" FILES ENVIRONMENT; do
  check "man page section $section" grep -q "^$section" "$work/man.txt"
done
check "man page says where NTUSER.DAT lies" grep -q "Users/NAME/NTUSER.DAT" "$work/man.txt"

# The installed program, with a home of its own.
home="$work/home"
mkdir -p "$home"
runenv=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config"
  XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
  XDG_RUNTIME_DIR="$work/run" XDG_DATA_DIRS="$work/no-system" TZ=UTC LC_ALL=C)
mkdir -m 700 "$work/run"
ls -A "$prefix/bin" >"$work/bin.before"
"${runenv[@]}" "$prefix/bin/corvana" -headless -ff "$shared/fixtures/oe-identity/Folders.dbx" \
  -asf -a -p "Mail files" -root "$work/archive" >"$work/headless.out" 2>"$work/headless.err"
check "installed program archives (status $?)" has "$work/headless.out" "Archive index: "
check "settings in XDG config" [ -f "$home/config/corvana/corvana.ini" -a -f "$home/config/corvana/profiles.qvp" ]
ls -A "$prefix/bin" >"$work/bin.after"
check "nothing written beside the program" cmp -s "$work/bin.before" "$work/bin.after"
check "nothing written in XDG data" [ ! -e "$home/data" ]
if "$build/corvana" --help >/dev/null 2>&1 && grep -q "CORVANA_GUI:BOOL=ON" "$build/CMakeCache.txt"; then
  # The windows, offscreen: an unattended run with nothing to archive ends by itself.
  "${runenv[@]}" QT_QPA_PLATFORM=offscreen timeout 120 "$prefix/bin/corvana" -nosplash -ax \
    >"$work/windows.out" 2>"$work/windows.err"
  check "installed windows start and end (status 4)" [ "$?" -eq 4 ]
  check "installed windows find the start page" bash -c "! grep -q 'were not found' '$work/windows.err'"
  # A windowed start of the installed program (ended after a few seconds) retires the user-level
  # entry an earlier version wrote, and writes nothing under XDG data itself.
  mkdir -p "$home/data/applications" "$home/data/mime/packages"
  printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Version=1.0' 'Name=Corvana' \
    'GenericName=Mail Archiver' 'Comment=Browse and archive the mail of Outlook Express stores (.dbx)' \
    "TryExec=$work/old/corvana" "Exec=$work/old/corvana %f" "Icon=$home/data/icons/corvana.svg" \
    'Terminal=false' 'Categories=Office;Email;' 'MimeType=application/x-outlook-express-dbx;' \
    >"$home/data/applications/corvana.desktop"
  printf '%s\n' '[Desktop Entry]' 'Name=Mine' >"$home/data/applications/mine.desktop"
  "${runenv[@]}" QT_QPA_PLATFORM=offscreen timeout -s TERM 8 "$prefix/bin/corvana" -nosplash \
    >"$work/windows3.out" 2>"$work/windows3.err"
  check "installed windows: the earlier user entry retired" [ ! -e "$home/data/applications/corvana.desktop" ]
  check "installed windows: the user's own entry kept" [ -f "$home/data/applications/mine.desktop" ]
  rm "$home/data/applications/mine.desktop"
  # (the desktop's cache of the applications folder is brought up to date by its own tool)
  check "installed windows: nothing else under XDG data" \
    [ -z "$(find "$home/data" -type f ! -name mimeinfo.cache | head -1)" ]
  mv "$share/corvana" "$share/corvana.away"
  "${runenv[@]}" QT_QPA_PLATFORM=offscreen timeout 120 "$prefix/bin/corvana" -nosplash -ax \
    >"$work/windows2.out" 2>"$work/windows2.err"
  check "a missing page folder is said" has "$work/windows2.err" "were not found in $share/corvana/"
  mv "$share/corvana.away" "$share/corvana"
fi

if [ "$deb" = "--deb" ]; then
  (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1)
  pkg="$(ls "$work"/deb/corvana_*.deb 2>/dev/null | head -1)"
  check "cpack -G DEB" [ -n "$pkg" ]
  if [ -n "$pkg" ]; then
    dpkg-deb -f "$pkg" Depends >"$work/depends"
    for dep in libqt6webenginewidgets6 libqt6widgets6 libpng16-16 libhivex0 qt6-qpa-plugins; do
      check "package depends on $dep" has "$work/depends" "$dep"
    done
    dpkg-deb -c "$pkg" >"$work/contents"
    for f in ./usr/bin/corvana ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
      ./usr/share/man/man1/corvana.1 ./usr/share/corvana/Default.htm ./usr/share/doc/corvana/copyright; do
      check "package holds $f" grep -q " $f\$" "$work/contents"
    done
  fi
fi
echo "install check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Drives the corvana program's shell: the command line (unknown keys, keys without their value,
# --help, --version, a bare store path beside other keys), what an archive run prints (this
# run's index, nothing selected, singulars, line breaks), the exit statuses (nothing selected,
# a question nobody can answer, SIGTERM and a second signal, a file-size limit) and damaged
# files of the data folder (profiles and contacts kept aside, never written over).
# Usage: shell_e2e.sh BUILD_DIR SHARED_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
# run NAME DATA ARGS...: runs corvana with the data folder DATA, keeps stdout/stderr and status.
run() {
  local name="$1" data="$2"; shift 2
  "$corvana" -data "$work/$data" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
}
rc() { cat "$work/$1.rc"; }

# ---- stores: a folder list with Inbox (1 message) and Work (2), a lone store -------------------
msg() {  # msg SUBJECT DAY
  printf '[message]\ntext = "From: a@example.com\\r\\nSubject: %s\\r\\nDate: Mon, 0%s Mar 2004 10:00:00 +0000\\r\\n\\r\\nbody\\r\\n"\nsubject = "%s"\nreceived = 2004-03-0%s 10:00:00\nflags = 0x81\n' \
    "$1" "$2" "$1" "$2"
}
{
  printf '[store]\nfile = Folders.dbx\nkind = folders\n'
  printf '[folder]\nid = 1\nparent = 0\nname = Local Folders\nflags = 1\naccount-type = 3\n'
  printf '[folder]\nid = 2\nparent = 1\nname = Inbox\nfile = Inbox.dbx\nflags = 1\nmessages = 1\naccount-type = 3\n'
  printf '[folder]\nid = 3\nparent = 1\nname = Work\nfile = Work.dbx\nflags = 1\nmessages = 2\naccount-type = 3\n'
  printf '[store]\nfile = Inbox.dbx\nfolder-name = Inbox\n'
  msg "In one" 1
  printf '[store]\nfile = Work.dbx\nfolder-name = Work\n'
  msg "Work one" 2
  msg "Work two" 3
} >"$work/stores.txt"
mkdir -p "$work/stores"
"$dbxgen" -o "$work/stores" "$work/stores.txt" >/dev/null || { echo "dbxgen failed"; exit 1; }
stores="$work/stores"
mkdir -p "$work/alone"; cp "$stores/Work.dbx" "$work/alone/"

# ---- --help, --version, unknown keys, keys without their value ----------------------------------
run help d-help --help
check "--help: exit 0" [ "$(rc help)" = 0 ]
for key in -ff -i -mf -fps -a -ax -asf -p -dp -rm -headless -root -data -reg -drive --help --version; do
  check "--help: a line for $key" grep -qE "^  $key( |$)" "$work/help.out"
done
run version d-help --version
check "--version: exit 0" [ "$(rc version)" = 0 ]
check "--version: the version" grep -qE '^corvana [0-9]+\.[0-9]+\.[0-9]+$' "$work/version.out"
for key in -afs -zz; do
  run unknown d-keys -ff "$stores/Folders.dbx" "$key" -a -p "Mail files"
  check "$key: exit 1 (got $(rc unknown))" [ "$(rc unknown)" = 1 ]
  check "$key: named" grep -qF "Unknown key $key" "$work/unknown.err"
  check "$key: usage shown" grep -q '^Usage: corvana' "$work/unknown.err"
done
for key in -root -data -reg -drive -p; do
  # The key last, so that no other word can be taken for its value.
  "$corvana" -ff "$stores/Folders.dbx" -a "$key" >"$work/novalue.out" 2>"$work/novalue.err"
  status=$?
  check "$key without a value: exit 1 (got $status)" [ "$status" = 1 ]
  check "$key without a value: said" grep -qF "The key $key needs a value" "$work/novalue.err"
done
check "refused keys: nothing archived, no data folder made" [ ! -e "$work/d-keys" ]

# ---- a bare store path beside keys is the store opened and archived -------------------------------
run remember d-bare -ff "$stores/Folders.dbx" -mf Inbox -a -p "Mail files" -root "$work/bare-first"
check "bare path: first run (exit $(rc remember))" [ "$(rc remember)" = 0 ]
run bare d-bare "$work/alone/Work.dbx" -a -p "Mail files" -root "$work/bare"
check "bare path: exit 0 (got $(rc bare))" [ "$(rc bare)" = 0 ]
check "bare path: the given store archived" [ "$(find "$work/bare" -name '*Work*.eml' | wc -l)" = 2 ]
check "bare path: not the remembered one" [ "$(find "$work/bare" -name '*In one*' | wc -l)" = 0 ]
run bare2 d-bare -a "$work/alone/Work.dbx" -p "Mail files" -root "$work/bare2"
check "bare path after -a: the given store" [ "$(find "$work/bare2" -name '*Work*.eml' | wc -l)" = 2 ]
run barelist d-barelist "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/barelist"
check "bare folder list: exit 0 (got $(rc barelist))" [ "$(rc barelist)" = 0 ]
check "bare folder list: its folders archived" [ "$(find "$work/barelist" -name '*.eml' | wc -l)" = 3 ]
run baremissing d-bare "$work/alone/None.dbx" -a -p "Mail files" -root "$work/bare3"
check "missing bare path: exit 1 (got $(rc baremissing))" [ "$(rc baremissing)" = 1 ]
check "missing bare path: named" grep -qF "Message file \"$work/alone/None.dbx\" has not been found !" "$work/baremissing.err"
check "missing bare path: nothing archived" [ ! -e "$work/bare3" ]

# ---- nothing selected; the index line names this run's root --------------------------------------
run first d-root -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/root-a"
check "root a: index printed once" [ "$(grep -cxF "Archive index: $work/root-a/archiveindex.html" "$work/first.out")" = 1 ]
check "summary: singulars and plurals" grep -q '^3 mails handled, 3 new files' "$work/first.out"
run nosel d-root -ff "$stores/Folders.dbx" -a -p "Mail files" -root "$work/root-b"
check "nothing selected: exit 4 (got $(rc nosel))" [ "$(rc nosel)" = 4 ]
check "nothing selected: says what to add" grep -q 'Nothing was selected to archive.*-asf.*-mf NAME' "$work/nosel.err"
check "nothing selected: no index of a remembered root" [ -z "$(grep 'Archive index' "$work/nosel.out")" ]
run second d-root -ff "$stores/Folders.dbx" -mf Inbox -a -p "Mail files" -root "$work/root-c"
check "root c: this run's index" grep -qxF "Archive index: $work/root-c/archiveindex.html" "$work/second.out"
check "one message: singular" grep -q '^1 mail handled, 1 new file (' "$work/second.out"
run overview d-root -headless -ff "$stores/Folders.dbx"
check "overview: 1 message" grep -qF '[Inbox.dbx, 1 message]' "$work/overview.out"
check "overview: 2 messages" grep -qF '[Work.dbx, 2 messages]' "$work/overview.out"

# ---- a question nobody can answer: exit 2, not the cancel status -----------------------------------
run dp d-dp -ff "$stores/Folders.dbx" -asf -a -dp -root "$work/dp"
check "-dp without folder profiles: exit 2 (got $(rc dp))" [ "$(rc dp)" = 2 ]
check "-dp: not reported as cancelled" [ -z "$(grep -x 'Cancelled' "$work/dp.err")" ]

# ---- messages keep their line breaks -----------------------------------------------------------------
run badp d-badp -ff "$stores/Folders.dbx" -a -p "Nope"
check "start failure: first line" grep -qx 'Corvana could not start normally' "$work/badp.err"
check "start failure: second line" grep -qx 'It will now close without saving changes' "$work/badp.err"

# ---- damaged files of the data folder ------------------------------------------------------------
mkdir -p "$work/d-damaged"
printf 'PK\003\004 this is not a profiles file' >"$work/d-damaged/profiles.qvp"
cp "$work/d-damaged/profiles.qvp" "$work/profiles.orig"
printf '\001\000\000\000' >"$work/d-damaged/AddressBook.adb"
truncate -s 200M "$work/d-damaged/AddressBook.adb"   # a file of zeros after its version
start=$(date +%s%N)
run damaged d-damaged -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/damaged"
took=$(( ($(date +%s%N) - start) / 1000000 ))
check "damaged files: the run goes on (exit $(rc damaged))" [ "$(rc damaged)" = 0 ]
check "damaged files: archived" [ "$(find "$work/damaged" -name '*.eml' | wc -l)" = 3 ]
check "damaged contacts refused quickly (${took} ms)" [ "$took" -lt 5000 ]
check "damaged profiles: warning names both files" \
  grep -qF "\"$work/d-damaged/profiles.qvp\" is damaged" "$work/damaged.err"
check "damaged profiles: kept aside" cmp -s "$work/profiles.orig" "$work/d-damaged/profiles.qvp.damaged"
check "damaged profiles: warning names the kept file" grep -qF "$work/d-damaged/profiles.qvp.damaged" "$work/damaged.err"
check "damaged contacts: warning names both files" \
  grep -qF "contact file \"$work/d-damaged/AddressBook.adb\" is damaged" "$work/damaged.err"
check "damaged contacts: kept aside" grep -qF "\"$work/d-damaged/AddressBook.adb.damaged\"" "$work/damaged.err"
check "damaged contacts: kept whole" [ "$(stat -c %s "$work/d-damaged/AddressBook.adb.damaged")" = $((200 << 20)) ]
check "new files written at close" [ -s "$work/d-damaged/profiles.qvp" -a -f "$work/d-damaged/AddressBook.adb" ]
run again d-damaged -q -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/damaged"
check "next start: no warning" [ ! -s "$work/again.err" ]

# ---- signals ----------------------------------------------------------------------------------------
make_big_store  # $work/big/Big.dbx
# signal_run NAME SIGNALS...: starts a run of the big store, sends the signals once 20 files are
# written, and keeps the status and the number of files.
signal_run() {
  local name="$1"; shift
  "$corvana" -data "$work/d-sig" -mf "$work/big/Big.dbx" -a -p "Mail files" -root "$work/$name" \
    >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  for _ in $(seq 1 500); do
    [ "$(find "$work/$name" -name '*.eml' 2>/dev/null | head -20 | wc -l)" -ge 20 ] && break
    sleep 0.02
  done
  for s in "$@"; do kill "-$s" "$pid"; done
  wait "$pid"; echo $? >"$work/$name.rc"
}
signal_run term TERM
check "SIGTERM: exit 130 (got $(rc term))" [ "$(rc term)" = 130 ]
check "SIGTERM: stopped early" [ "$(find "$work/term" -name '*.eml' | wc -l)" -lt 4000 ]
check "SIGTERM: said" grep -qx 'Cancelled' "$work/term.err"
signal_run twice TERM INT
check "two signals: exit 130 (got $(rc twice))" [ "$(rc twice)" = 130 ]

# ---- a file-size limit: a write error, not the end of the process ----------------------------------
big="$(head -c 9000 /dev/zero | tr '\0' x)"
printf '[store]\nfile = Large.dbx\n[message]\ntext = "From: a@example.com\\r\\nSubject: large\\r\\n\\r\\n%s"\nflags = 0x81\n' \
  "$big" >"$work/large.txt"
mkdir -p "$work/large"; "$dbxgen" -o "$work/large" "$work/large.txt" >/dev/null
(ulimit -f 4; exec "$corvana" -data "$work/d-fsz" -mf "$work/large/Large.dbx" -a -p "Mail files" \
  -root "$work/fsz" >"$work/fsz.out" 2>"$work/fsz.err"); fsz=$?
check "file-size limit: a write error, exit 3 (got $fsz)" [ "$fsz" = 3 ]
check "file-size limit: no mail file" [ "$(find "$work/fsz" -name '*.eml' | wc -l)" = 0 ]

# A data folder that cannot be made: no report page outlives the run, so no path to one is
# printed and the entries are said on the terminal.
: >"$work/plainfile"; mkdir -p "$work/rofsz"; : >"$work/rofsz/Inbox"
run rodata plainfile/data -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/rofsz"
check "read-only data folder: exit 3 (got $(rc rodata))" [ "$(rc rodata)" = 3 ]
check "read-only data folder: no vanished report named" grep -qx 'Errors were reported: (no report page could be kept)' "$work/rodata.out"
check "read-only data folder: the entries said" grep -q '^Error report: Subject : In one; .*Inbox' "$work/rodata.err"

# A display that cannot be reached: the same start-up without windows, said once; an archive on
# start then runs without windows and ends as it would there.
DISPLAY=:9999 run nodisplay d-nodisplay -ff "$stores/Folders.dbx"
check "unreachable display: exit 0 (got $(rc nodisplay))" [ "$(rc nodisplay)" = 0 ]
if [ -e "$build/src/gui/libcorvana_gui.a" ]; then  # a build with windows tries the display first
  check "unreachable display: said" grep -qx 'No display could be opened: running without windows' "$work/nodisplay.err"
fi
check "unreachable display: the folders listed" grep -q '^Folders of ' "$work/nodisplay.out"
check "unreachable display: no association written" [ ! -e "$work/xdg-data/applications/corvana.desktop" ]
DISPLAY=:9999 run displayarchive d-displayarchive -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/displayarchive"
check "-a with an unreachable display: archived, exit 0 (got $(rc displayarchive))" [ "$(rc displayarchive)" = 0 ]
check "-a with an unreachable display: files written" [ -n "$(find "$work/displayarchive" -name '*.eml' -print -quit)" ]
check "-nosplash is a known key" bash -c "\"$corvana\" -headless -nosplash -data \"$work/d-nosplash\" >/dev/null 2>&1"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; exit 1
fi
echo "all shell checks passed"

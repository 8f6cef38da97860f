#!/usr/bin/env bash
# Damaged stores, one table: each row a generated store folder with one kind of damage, the run
# made on it, and what the run must end with: the exit status, the error entries (patterns the
# error report or the terminal must hold) and the files written. A damaged store is never passed
# off as empty or archived silently short; recovery brings back what it holds.
# Usage: damaged_e2e.sh BUILD_DIR SHARED_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

esc() { local s="${1//\\/\\\\}"; s="${s//\"/\\\"}"; s="${s//$'\r'/\\r}"; printf '%s' "${s//$'\n'/\\n}"; }
mail() {  # mail N: a small downloaded message
  printf 'From: Ann <ann@example.com>\r\nTo: you@example.com\r\nSubject: Mail %s\r\nDate: Mon, 0%s Mar 2004 10:00:00 +0000\r\n\r\nbody %s\r\n' "$1" "$1" "$1"
}
msg() {  # msg TEXT FLAGS [EXTRA-LINES]
  printf '[message]\ntext = "%s"\nsubject = "Mail"\nreceived = 2004-03-01 10:00:00\nflags = %s\n%s' \
    "$(esc "$1")" "$2" "${3:-}"
}
# folders FILE...: a folder list naming one folder per store file (FILE or FILE:COUNT), damaged
# by $LIST_DAMAGE when set.
folders() {
  printf '[store]\nfile = Folders.dbx\nkind = folders\n'
  [ -z "${LIST_DAMAGE:-}" ] || printf 'damage = %s\n' "$LIST_DAMAGE"
  printf '[folder]\nid = 1\nparent = 0\nname = Local Folders\nflags = 1\naccount-type = 3\n'
  local n=2 f name count
  for f in "$@"; do
    name="${f%%:*}"; count=2; [ "$name" != "$f" ] && count="${f#*:}"
    printf '[folder]\nid = %d\nparent = 1\nname = %s\nfile = %s.dbx\nflags = 1\nmessages = %s\naccount-type = 3\n' \
      $n "$name" "$name" "$count"
    n=$((n + 1))
  done
}
# store NAME [DAMAGE...]: a store of two mails.
store() {
  local name="$1"; shift
  printf '[store]\nfile = %s.dbx\n' "$name"
  for d in "$@"; do printf 'damage = %s\n' "$d"; done
  msg "$(mail 1)" 0x81; msg "$(mail 2)" 0x81
}
# A message whose header passes 6 KB: a chain of Received lines and a signature.
long_mail() {
  local i
  printf 'Return-Path: <ann@example.com>\r\n'
  for i in $(seq 1 40); do
    printf 'Received: from relay%d.example.net (relay%d.example.net [192.0.2.%d]) by mx.example.com\r\n\twith ESMTPS id %08d for <you@example.com>; Mon, 1 Mar 2004 10:00:%02d +0000\r\n' \
      "$i" "$i" "$i" "$i" $((i % 60))
  done
  printf 'DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=sel; b=%s\r\n' "$(printf 'A%.0s' $(seq 1 600))"
  printf 'From: Ann <ann@example.com>\r\nTo: you@example.com\r\nSubject: Long header %s\r\n\r\n' "$1"
  for i in $(seq 1 30); do printf 'line %d of the body of message %s\r\n' "$i" "$1"; done
}

# make ROW DESCRIPTION: writes the row's stores into $work/ROW.
make() {
  mkdir -p "$work/$1"
  printf '%s\n' "$2" >"$work/$1.txt"
  "$dbxgen" -o "$work/$1" "$work/$1.txt" >/dev/null || fail "$1: dbxgen"
}

make zeroed "$(folders Inbox Work; store Inbox wipe-header; store Work)"
make zeroedlist "$(folders Inbox; store Inbox)"
"$dbxgen" -o "$work/zeroedlist" --damage wipe-header "$work/zeroedlist.txt" >/dev/null
# (the whole description damaged: the folder list too; the Inbox is rebuilt sound below)
printf '%s\n' "$(store Inbox)" >"$work/zl-inbox.txt"; "$dbxgen" -o "$work/zeroedlist" "$work/zl-inbox.txt" >/dev/null
make kind "$(folders Inbox Work; store Inbox kind-byte:0; store Work)"
make record "$(LIST_DAMAGE=break-record:1 folders Inbox Work; store Inbox; store Work)"
make count0 "$(folders Inbox:0 Work; store Inbox; store Work)"
make upper "$(folders Inbox Work; store Inbox; store Work)"
mv "$work/upper/Inbox.dbx" "$work/upper/INBOX.DBX"; mv "$work/upper/Work.dbx" "$work/upper/work.DBX"
make used0 "$(folders Inbox; printf '[store]\nfile = Inbox.dbx\ndamage = block-used:0:0:0\n'
  msg "$(mail 1; printf 'x%.0s' $(seq 1 700))" 0x81; msg "$(mail 2)" 0x81)"
make flags "$(folders Inbox; printf '[store]\nfile = Inbox.dbx\n'; msg "$(mail 1)" 0xFC000080)"
make long "$(printf '[store]\nfile = Long.dbx\ndamage = wipe-index\n'
  for n in 1 2 3; do msg "$(long_mail $n)" 0x81; done)"
make deleted "$(printf '[store]\nfile = Deleted.dbx\n[generate]\ncount = 6\nseed = 4\ndeleted-every = 3\n')"
make cut "$(printf '[store]\nfile = Cut.dbx\ndamage = cut:52\n[generate]\ncount = 30\nseed = 5\nsize = 1500-3000\nflags = 0x1\n')"
# The index sound, one listed message's chain broken after its first block.
make broken "$(printf '[store]\nfile = Broken.dbx\ndamage = block-size:3:1:0\n[generate]\ncount = 6\nseed = 5\nsize = 1500-3000\nflags = 0x1\n')"

# run ROW ARGS...: the program on the row's folder, its own data folder; output kept.
run() {
  local row="$1"; shift
  "$corvana" -headless -data "$work/data-$row" "$@" >"$work/$row.out" 2>"$work/$row.err"
  echo $? >"$work/$row.rc"
}
# said ROW PATTERN: the row's error report, terminal output or error output holds PATTERN.
said() {
  local report="$work/data-$1/archiveerrors.html"
  grep -qF -- "$2" "$work/$1.out" "$work/$1.err" 2>/dev/null ||
    { [ -f "$report" ] && grep -qF -- "$2" "$report"; }
}
files() { find "$1" -name '*.eml' 2>/dev/null | wc -l; }
# row NAME STATUS FILES 'PATTERN|PATTERN...' (after run): checks one row of the table.
row() {
  local name="$1" status="$2" count="$3" patterns="$4" p
  local got; got="$(cat "$work/$name.rc")"
  check "$name: exit status $status (got $got)" [ "$got" = "$status" ]
  check "$name: $count files (got $(files "$work/out-$name"))" [ "$(files "$work/out-$name")" = "$count" ]
  IFS='|' read -r -a list <<<"$patterns"
  for p in "${list[@]}"; do [ -z "$p" ] || check "$name: says '$p'" said "$name" "$p"; done
}
mf=(-a -p "Mail files")

run zeroed -ff "$work/zeroed/Folders.dbx" -asf "${mf[@]}" -root "$work/out-zeroed"
row zeroed 3 2 "Folder : <font color=green>Inbox|Recover Messages, or -recover $work/zeroed/Inbox.dbx"
run zeroedstore "$work/zeroed/Inbox.dbx" "${mf[@]}" -root "$work/out-zeroedstore"
row zeroedstore 1 0 "The store is damaged|-recover $work/zeroed/Inbox.dbx"
run zeroedrec -recover "$work/zeroed/Inbox.dbx" -root "$work/out-zeroedrec"
row zeroedrec 0 2 "The index of the store cannot be read (The store is damaged: its header does not say what kind of store it is, but the file still holds message texts): every message found is listed"
check "zeroedrec: recovery does not send to recovery" bash -c "! grep -q 'or -recover' '$work/zeroedrec.out' '$work/zeroedrec.err'"
run zeroedlist -ff "$work/zeroedlist/Folders.dbx" -asf "${mf[@]}" -root "$work/out-zeroedlist"
row zeroedlist 1 0 "The store is damaged|-recover $work/zeroedlist/Folders.dbx"
run kind -ff "$work/kind/Folders.dbx" -asf "${mf[@]}" -root "$work/out-kind"
row kind 3 2 "Folder : <font color=green>Inbox|Invalid file type in DBX header ! The store is damaged"
run record -ff "$work/record/Folders.dbx" -asf "${mf[@]}" -root "$work/out-record"
row record 3 4 "A folder record of the folder list at offset|Archived without a folder record: \"$work/record/Inbox.dbx\""
check "record: the lost folder's mail under its file name" [ "$(files "$work/out-record/Inbox")" = 2 ]
run count0 -ff "$work/count0/Folders.dbx" -asf "${mf[@]}" -root "$work/out-count0"
row count0 0 4 ""
run upper -ff "$work/upper/Folders.dbx" -asf "${mf[@]}" -root "$work/out-upper"
row upper 0 4 ""
run upperbare "$work/upper/inbox.dbx" "${mf[@]}" -root "$work/out-upperbare"
row upperbare 0 2 ""
run used0 -ff "$work/used0/Folders.dbx" -asf "${mf[@]}" -root "$work/out-used0"
row used0 3 1 "Folder : <font color=green>Inbox|Store : <font color=green>$work/used0/Inbox.dbx|holds 0 bytes instead of 512"
run flags -ff "$work/flags/Folders.dbx" -asf "${mf[@]}" -root "$work/out-flags"
row flags 0 1 ""

run long -recover "$work/long/Long.dbx" -root "$work/out-long"
row long 0 3 "Found: 3, duplicates removed: 0|Dropped (no message header, or a later part of another message): "
for n in 1 2 3; do
  hit=0
  # (the description holds the text as the shell's $(...) gives it: without its last newline)
  for f in "$work/out-long"/*.eml; do cmp -s "$f" <(printf '%s' "$(long_mail $n)") && hit=1; done
  check "long: message $n byte for byte" [ "$hit" = 1 ]
done
check "long: headers past 6 KB" [ "$(long_mail 1 | sed '/^\r$/q' | wc -c)" -gt 6144 ]
if command -v python3 >/dev/null; then
  check "long: every file a mail with a From" python3 -c '
import email, sys, glob
for f in glob.glob(sys.argv[1] + "/*.eml"):
    m = email.message_from_bytes(open(f, "rb").read())
    assert m["From"] and m["Subject"].startswith("Long header"), f
' "$work/out-long"
fi

run deletedonly -recover "$work/deleted/Deleted.dbx" -root "$work/out-deletedonly"
row deletedonly 0 0 ""
run deleted -recover "$work/deleted/Deleted.dbx" -recoverall -deleted -root "$work/out-deleted"
row deleted 0 6 "Found: 6"
check "deleted: the freed ones have their From back" [ "$(grep -l '^From: ' "$work/out-deleted"/*.eml | wc -l)" = 6 ]
check "deleted: no xxxx left for From" [ -z "$(grep -l '^xxxx: ' "$work/out-deleted"/*.eml)" ]

run cut -recover "$work/cut/Cut.dbx" -root "$work/out-cut"
n_cut="$(files "$work/out-cut")"
check "cut: messages come back (got $n_cut)" [ "$n_cut" -ge 10 ]
check "cut: exit status 3 (got $(cat "$work/cut.rc"))" [ "$(cat "$work/cut.rc")" = 3 ]
check "cut: the broken one is said" said cut "saved only in part"

run broken -recover "$work/broken/Broken.dbx" -root "$work/out-broken"
row broken 3 1 "saved only in part|Saved only in part (their chains do not read to their end): 1"

[ "$failures" = 0 ] && echo "damaged_e2e: all passed" || echo "damaged_e2e: $failures failed"
[ "$failures" = 0 ]

#!/usr/bin/env bash
# Drives "-exportcontacts FILE" without windows: the opened folder list (or lone store) is scanned
# for contacts, the whole book is written in the format of FILE's extension, the book is kept
# in the data folder, and an existing FILE is never replaced.
# Usage: contacts_export.sh BUILD_DIR SHARED_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

{
  printf '[store]\nfile = Folders.dbx\nkind = folders\n'
  printf '[folder]\nid = 1\nparent = 0\nname = Local Folders\nflags = 1\naccount-type = 3\n'
  printf '[folder]\nid = 2\nparent = 1\nname = Inbox\nfile = Inbox.dbx\nflags = 1\nmessages = 1\naccount-type = 3\n'
  printf '[folder]\nid = 3\nparent = 2\nname = Sent\nfile = Sent.dbx\nflags = 1\nmessages = 1\naccount-type = 3\n'
  printf '[store]\nfile = Inbox.dbx\nfolder-name = Inbox\n'
  printf '[message]\ntext = "From: x\\r\\nSubject: hi\\r\\n\\r\\nbody\\r\\n"\nflags = 0x20081\n'
  printf 'sender-name = "Alice Ward"\nsender-address = "alice@example.com"\n'
  printf 'receiver-names = "Me Myself;Bob Stone"\nreceiver-addresses = "me@example.com;bob@example.com"\n'
  printf 'received = 2004-03-01 10:00:00\n'
  printf '[store]\nfile = Sent.dbx\nfolder-name = Sent\n'
  printf '[message]\ntext = "From: me\\r\\nSubject: re\\r\\n\\r\\nbody\\r\\n"\nflags = 0x81\n'
  printf 'sender-name = "Me Myself"\nsender-address = "me@example.com"\n'
  printf 'receiver-names = "Alice W. Ward"\nreceiver-addresses = "alice@work.example.com"\n'
  printf 'received = 2004-03-02 10:00:00\n'
} >"$work/stores.txt"
mkdir -p "$work/stores"
"$dbxgen" -o "$work/stores" "$work/stores.txt" >/dev/null || { echo "dbxgen failed"; exit 1; }

# ---- a .csv of the folder list -----------------------------------------------------------------
"$corvana" -headless -data "$work/d1" -ff "$work/stores/Folders.dbx" \
  -exportcontacts "$work/out.csv" >"$work/csv.out" 2>"$work/csv.err"
status=$?
check "csv: exit 0 (got $status; $(cat "$work/csv.err"))" [ "$status" = 0 ]
check "csv: Alice's two addresses" grep -qF 'alice@work.example.com' "$work/out.csv"
check "csv: every line ends CR LF" [ "$(grep -c $'\r$' "$work/out.csv")" = "$(wc -l <"$work/out.csv")" ]
check "csv: Bob from Inbox's recipients" grep -qF "$(printf '"Bob Stone","Bob Stone",bob@example.com\r')" "$work/out.csv"
check "csv: the sender line" grep -qF "$(printf '"Alice Ward","Alice Ward",alice@example.com\r')" "$work/out.csv"
check "csv: the sub-folder was scanned" grep -qF ',"Alice W. Ward",alice@work.example.com' "$work/out.csv"
check "csv: four lines" [ "$(wc -l <"$work/out.csv")" = 4 ]
check "csv: the book is kept in the data folder" [ -s "$work/d1/AddressBook.adb" ]

# ---- an existing file is refused and left alone -------------------------------------------------
printf 'keep me\n' >"$work/taken.csv"
"$corvana" -headless -data "$work/d2" -ff "$work/stores/Folders.dbx" \
  -exportcontacts "$work/taken.csv" >"$work/taken.out" 2>"$work/taken.err"
status=$?
check "existing: exit != 0" [ "$status" != 0 ]
check "existing: said" grep -qF "already exists" "$work/taken.out" "$work/taken.err"
check "existing: untouched" [ "$(cat "$work/taken.csv")" = "keep me" ]

# ---- a text file of a lone store: padded fields ---------------------------------------------------
"$corvana" -headless -data "$work/d3" -mf "$work/stores/Sent.dbx" \
  -exportcontacts "$work/out.txt" >"$work/txt.out" 2>"$work/txt.err"
status=$?
check "txt: exit 0 (got $status; $(cat "$work/txt.err"))" [ "$status" = 0 ]
line=$(printf 'Me Myself%91sMe Myself%91sme@example.com\r' '' '')
check "txt: padded to 100 characters" grep -qxF "$line" "$work/out.txt"
check "txt: two lines" [ "$(wc -l <"$work/out.txt")" = 2 ]

# ---- an unreadable message is skipped and said; the others are exported ----------------------------
mkdir -p "$work/cut"; cp "$work/stores/Folders.dbx" "$work/stores/Sent.dbx" "$work/cut/"
{
  printf '[store]\nfile = Inbox.dbx\nfolder-name = Inbox\ndamage = break-block:0\n'
  printf '[message]\ntext = "From: x\\r\\nSubject: hi\\r\\n\\r\\nbody\\r\\n"\nflags = 0x1\n'
  printf 'sender-name = "Lost Sender"\nsender-address = "lost@example.com"\n'
} >"$work/cut.txt"
"$dbxgen" -o "$work/cut" "$work/cut.txt" >/dev/null || fail "cut: dbxgen"
"$corvana" -headless -data "$work/d4" -ff "$work/cut/Folders.dbx" \
  -exportcontacts "$work/cut.csv" >"$work/cut.out" 2>"$work/cut.err"
status=$?
check "unreadable: exit 3 (got $status)" [ "$status" = 3 ]
check "unreadable: said, with its store" grep -qF "could not read 1 message (the first in \"$work/cut/Inbox.dbx\")" "$work/cut.out" "$work/cut.err"
check "unreadable: the others exported" grep -qF 'alice@work.example.com' "$work/cut.csv"
check "unreadable: not the lost one" [ -z "$(grep -F 'lost@example.com' "$work/cut.csv")" ]

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "contacts_export: all checks passed"

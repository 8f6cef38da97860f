#!/usr/bin/env bash
# Drives the corvana program itself: archives generated stores and the real store folder with
# each ready profile and checks the files written (names, contents, dates), the index pages and
# icons, that a second run adds nothing, that the stores are never changed, and the exit
# statuses of errors and cancellation; roots outside ASCII or holding '\', the user's own files,
# links and FIFOs in the archive, store copies of two sources and on a full file system, missing
# and damaged stores among several folders, and MSN stores.
# Usage: archive_e2e.sh BUILD_DIR SHARED_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
# run NAME ARGS...: runs corvana with its own data folder, keeps stdout/stderr and the status.
run() {
  local name="$1"; shift
  "$corvana" -data "$work/data-$name" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
}
rc() { cat "$work/$1.rc"; }
epoch() { date -u -d "$1" +%s; }
mtime() { stat -c %Y "$1"; }

# ---- stores ------------------------------------------------------------------------------------
mail1=$'From: Ann <ann@example.com>\r\nTo: you@example.com\r\nSubject: Hello world\r\nDate: Mon, 01 Mar 2004 10:00:00 +0000\r\n\r\nFirst line\r\nSecond line\r\n'
mail2=$'From: Bob <bob@example.com>\r\nTo: you@example.com\r\nSubject: Report attached\r\nDate: Tue, 02 Mar 2004 11:30:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b1"\r\n\r\n--b1\r\nContent-Type: multipart/alternative; boundary="b2"\r\n\r\n--b2\r\nContent-Type: text/plain\r\n\r\nSee the report.\r\n--b2\r\nContent-Type: text/html\r\n\r\n<html><body><p>See the <b>report</b>.</p></body></html>\r\n--b2--\r\n--b1\r\nContent-Type: application/octet-stream; name="report.bin"\r\nContent-Disposition: attachment; filename="report.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECYmluYXJ5/w==\r\n--b1--\r\n'
mail3=$'From: Eve <eve@example.com>\r\nTo: you@example.com\r\nSubject: ../../escape <x>:*?\r\nDate: Wed, 03 Mar 2004 12:00:00 +0000\r\n\r\nhostile name\r\n'
mail4=$'From: Dan <dan@example.com>\r\nSubject: Not downloaded\r\nDate: Thu, 04 Mar 2004 12:00:00 +0000\r\n\r\nheaders only\r\n'
esc() { local s="${1//\\/\\\\}"; s="${s//\"/\\\"}"; s="${s//$'\r'/\\r}"; printf '%s' "${s//$'\n'/\\n}"; }
msg() {  # msg TEXT RECEIVED FLAGS: the subject field is taken from the text
  local subject; subject="$(printf '%s' "$1" | sed -n 's/^Subject: \(.*\)\r$/\1/p')"
  printf '[message]\ntext = "%s"\nsubject = "%s"\nreceived = %s\nflags = %s\n' \
    "$(esc "$1")" "$(esc "$subject")" "$2" "$3"
}
{
  printf '[store]\nfile = Folders.dbx\nkind = folders\n'
  printf '[folder]\nid = 1\nparent = 0\nname = Local Folders\nflags = 1\naccount-type = 3\n'
  printf '[folder]\nid = 2\nparent = 1\nname = Inbox\nfile = Inbox.dbx\nflags = 1\nmessages = 4\nspecial = 1\naccount-type = 3\n'
  printf '[folder]\nid = 3\nparent = 1\nname = Work\nfile = Work.dbx\nflags = 1\nmessages = 2\naccount-type = 3\n'
  printf '[store]\nfile = Inbox.dbx\nfolder-name = Inbox\nspecial-folder = 1\n'
  msg "$mail1" "2004-03-01 10:00:00" 0x81
  msg "$mail2" "2004-03-02 11:30:00" 0x4081
  msg "$mail3" "2004-03-03 12:00:00" 0x81
  msg "$mail4" "2004-03-04 12:00:00" 0x80   # not downloaded: no file
  printf '[store]\nfile = Work.dbx\nfolder-name = Work\n'
  for i in 1 2; do
    msg $'From: Ann <ann@example.com>\r\nSubject: Work item '$i$'\r\nDate: Mon, 0'$i$' Jan 2005 09:00:0'$i$' +0000\r\n\r\nwork '$i$'\r\n' "2005-01-0$i 09:00:00" 0x81
  done
} >"$work/stores.txt"
mkdir -p "$work/stores"
"$dbxgen" -o "$work/stores" "$work/stores.txt" >/dev/null || { echo "dbxgen failed"; exit 1; }
stores="$work/stores"
sum_before="$(cd "$stores" && md5sum *.dbx)"

# ---- Mail files: raw messages, names, dates, index, second run ---------------------------------
run mail -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/mail"
check "mail files: exit status 0 (got $(rc mail))" [ "$(rc mail)" = 0 ]
f1="$work/mail/Inbox/2004_03_01 - Hello world.eml"
check "mail files: first message file" [ -f "$f1" ]
check "mail files: raw text kept" cmp -s "$f1" <(printf '%s' "$mail1")
check "mail files: stamped with the mail date" [ "$(mtime "$f1")" = "$(epoch '2004-03-01 10:00:00')" ]
check "mail files: three Inbox files (not the undownloaded one)" \
  [ "$(find "$work/mail/Inbox" -name '*.eml' | wc -l)" = 3 ]
check "mail files: hostile subject stays inside its folder" \
  [ "$(find "$work/mail" -name '*escape*' -path "$work/mail/Inbox/*" | wc -l)" = 1 ]
check "mail files: nothing outside the archive root" [ ! -e "$work/escape" ] 
check "mail files: Work files" [ "$(find "$work/mail/Work" -name '* - Work item ?.eml' | wc -l)" = 2 ]
check "mail files: stamped to the exact second" \
  [ "$(mtime "$work/mail/Work/2005_01_01 - Work item 1.eml")" = "$(epoch '2005-01-01 09:00:01')" ]
check "mail files: index page" [ -f "$work/mail/archiveindex.html" ]
check "mail files: index links the folder page" grep -q 'Inbox.html' "$work/mail/archiveindex.html"
check "mail files: folder page names a mail" grep -q 'Hello' "$work/mail/Inbox.html"
check "mail files: mail rows carry the mail badge" grep -q 'class="kind k-mail"' "$work/mail/Inbox.html"
check "mail files: the manifest lists the run's files" grep -qF 'Inbox/2004_03_01 - Hello world.eml' "$work/mail/.corvana-archive"
check "mail files: summary" grep -q '^6 mails handled, 5 new files' "$work/mail.out"
check "mail files: index path printed" grep -qF "Archive index: $work/mail/archiveindex.html" "$work/mail.out"
check "mail files: settings, profiles and contacts saved" \
  [ -f "$work/data-mail/corvana.ini" -a -f "$work/data-mail/profiles.qvp" -a -f "$work/data-mail/AddressBook.adb" ]
touch -d '2000-01-01' "$work/marker"; find "$work/mail" -type f -exec touch -r "$work/marker" -a {} +
before="$(cd "$work/mail" && find . -type f -name '*.eml' | sort | xargs -d '\n' md5sum)"
run mail -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/mail"
check "second run: exit status 0" [ "$(rc mail)" = 0 ]
check "second run: no new file" grep -q '^6 mails handled, 0 new files' "$work/mail.out"
check "second run: same files" [ "$before" = "$(cd "$work/mail" && find . -type f -name '*.eml' | sort | xargs -d '\n' md5sum)" ]

# ---- A root that cannot be written: one error, a failed status, no report of thousands --------
printf 'a file, not a folder' >"$work/notafolder"
run ro -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/notafolder/archive"
check "unwritable root: non-zero status (got $(rc ro))" [ "$(rc ro)" != 0 ]
check "unwritable root: says the folder cannot be written" grep -q 'cannot be written' "$work/ro.out" "$work/ro.err"
check "unwritable root: no 'Cannot create file' lines" [ "$(cat "$work/ro.out" "$work/ro.err" | grep -c 'Cannot create file')" = 0 ]
check "unwritable root: not reported as completed" [ "$(cat "$work/ro.out" | grep -c 'Archiving completed')" = 0 ]

# ---- Web pages: text parts as pages, attachments beside them -----------------------------------
run web -ff "$stores/Folders.dbx" -asf -a -p "Web pages" -root "$work/web"
check "web pages: exit status 0 (got $(rc web))" [ "$(rc web)" = 0 ]
check "web pages: a page per message" [ "$(find "$work/web/Inbox" -name '2004_03_0[123] - *' | wc -l)" = 3 ]
check "web pages: the html part is the page" \
  grep -rqF '<b>report</b>' "$work/web/Inbox"
att="$(find "$work/web/Inbox" -name '*report.bin' | head -1)"
check "web pages: attachment decoded" cmp -s "$att" <(printf '\x00\x01\x02binary\xff')

# ---- Attachments only: one folder per extension ------------------------------------------------
run att -ff "$stores/Folders.dbx" -asf -a -p "Attachments only" -root "$work/att"
check "attachments: exit status 0 (got $(rc att))" [ "$(rc att)" = 0 ]
check "attachments: only the attachment" [ "$(find "$work/att/Inbox" -type f | wc -l)" = 1 ]
att="$(find "$work/att/Inbox/bin" -type f | head -1)"
check "attachments: in the extension folder" [ -n "$att" ]
check "attachments: content" cmp -s "$att" <(printf '\x00\x01\x02binary\xff')

# ---- Store copies: byte copies with their dates ------------------------------------------------
touch -d '2003-07-08 09:10:13' "$stores/Inbox.dbx"   # an odd second: dates are exact
run copy -ff "$stores/Folders.dbx" -asf -a -p "Store copies" -root "$work/copy"
check "store copies: exit status 0 (got $(rc copy))" [ "$(rc copy)" = 0 ]
for f in Folders.dbx Inbox.dbx Work.dbx; do
  check "store copies: $f copied" cmp -s "$stores/$f" "$work/copy/Store copies/$f"
done
check "store copies: date kept" [ "$(mtime "$work/copy/Store copies/Inbox.dbx")" = "$(mtime "$stores/Inbox.dbx")" ]
check "stores never written" [ "$sum_before" = "$(cd "$stores" && md5sum *.dbx)" ]

# ---- The real store folder, a single folder by name, a bare store path ----------------------------
cp -r "$shared/fixtures/oe-identity" "$work/real"
real_before="$(cd "$work/real" && md5sum *.dbx)"
run real -ff "$work/real/Folders.dbx" -asf -ax -p "Mail files" -root "$work/realout"
check "real: exit status 0 (got $(rc real))" [ "$(rc real)" = 0 ]
check "real: the welcome mail" [ "$(find "$work/realout/Inbox" -name '*Welcome to Outlook Express 6.eml' | wc -l)" = 1 ]
check "real: stores never written" [ "$real_before" = "$(cd "$work/real" && md5sum *.dbx)" ]
run one -ff "$stores/Folders.dbx" -mf work -a -p "Mail files" -root "$work/one"
check "one folder: exit status 0 (got $(rc one))" [ "$(rc one)" = 0 ]
check "one folder: only Work" [ "$(find "$work/one" -name '*.eml' | wc -l)" = 2 -a ! -d "$work/one/Inbox" ]
mkdir -p "$work/alone"; cp "$stores/Work.dbx" "$work/alone/"
run bare -headless "$work/alone/Work.dbx"
check "bare path: overview exit 0" [ "$(rc bare)" = 0 ]
check "bare path: store shown" grep -q 'Open: Work.dbx - 2 messages' "$work/bare.out"

# ---- Roots: characters outside the code page, a '\' in a folder name ----------------------------
# The '\' root lies two folders down, so that a wrong reading of it stays inside the work folder.
mkdir -p "$work/deep/x"
for name in "archivé Архив" 'deep/x/a\..\..\OUT'; do
  root="$work/$name"
  run odd -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$root"
  check "root '$name': exit status 0 (got $(rc odd))" [ "$(rc odd)" = 0 ]
  check "root '$name': mail files inside" [ -f "$root/Inbox/2004_03_01 - Hello world.eml" ]
  check "root '$name': index in the same root" [ -f "$root/archiveindex.html" -a -f "$root/folder.gif" ]
  check "root '$name': index path printed" grep -qF "Archive index: $root/archiveindex.html" "$work/odd.out"
done
check "root with '\\': nothing outside the named folder" [ ! -e "$work/deep/OUT" -a ! -e "$work/deep/x/OUT" ]
# A store folder and a data folder whose names hold '\' and characters outside the code page
# are the folders named, for the store opened, the store remembered and the settings.
odd_stores="$work/stö\res"; odd_data="$work/dätä\x"
mkdir -p "$odd_stores"; cp "$stores"/*.dbx "$odd_stores/"
"$corvana" -data "$odd_data" -ff "$odd_stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/oddstores" \
  >"$work/oddstores.out" 2>"$work/oddstores.err"; odd_rc=$?
check "store folder with '\\': exit 0 (got $odd_rc)" [ "$odd_rc" = 0 ]
check "store folder with '\\': archived" [ -f "$work/oddstores/Inbox/2004_03_01 - Hello world.eml" ]
check "data folder with '\\': settings kept there" \
  [ -f "$odd_data/corvana.ini" -a -f "$odd_data/profiles.qvp" -a -f "$odd_data/AddressBook.adb" ]
"$corvana" -data "$odd_data" -asf -a -p "Mail files" -root "$work/oddstores2" >/dev/null 2>&1
check "store folder with '\\': remembered and opened again" \
  [ "$(find "$work/oddstores2/Work" -name '*.eml' | wc -l)" = 2 ]

# ---- The user's own file beside a folder --------------------------------------------------------
mkdir -p "$work/own"; printf 'my own page' >"$work/own/Inbox.html"
printf 'my own index' >"$work/own/archiveindex.html"
run own -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/own"
check "own file: exit 3 (got $(rc own))" [ "$(rc own)" = 3 ]
check "own file: left as it was" [ "$(cat "$work/own/Inbox.html")" = 'my own page' ]
check "own file: the other page written" grep -q 'Work item' "$work/own/Work.html"
report="$(sed -n 's/^Errors were reported: //p' "$work/own.out")"
check "own file: the report says why" grep -q 'Inbox.html' "$report"
check "own index file: left as it was" [ "$(cat "$work/own/archiveindex.html")" = 'my own index' ]
check "own index file: not printed as the archive index" [ -z "$(grep 'Archive index' "$work/own.out")" ]

# ---- Store copies of two store folders into one root --------------------------------------------
mkdir -p "$work/stores2"; cp "$stores"/*.dbx "$work/stores2/"
printf '[store]\nfile = Inbox.dbx\n%s\n' "$(msg "$mail3" "2004-03-03 12:00:00" 0x81)" >"$work/other.txt"
"$dbxgen" -o "$work/stores2" "$work/other.txt" >/dev/null
for round in 1 2; do
  run copyA -ff "$stores/Folders.dbx" -asf -a -p "Store copies" -root "$work/copies"
  run copyB -ff "$work/stores2/Folders.dbx" -asf -a -p "Store copies" -root "$work/copies"
done
check "two sources: exit 0 (got $(rc copyA) $(rc copyB))" [ "$(rc copyA)$(rc copyB)" = 00 ]
check "two sources: first source's copies" cmp -s "$stores/Inbox.dbx" "$work/copies/Store copies/Inbox.dbx"
check "two sources: second source's copies apart" cmp -s "$work/stores2/Inbox.dbx" "$work/copies/Store copies (2)/Inbox.dbx"
check "two sources: no third folder" [ ! -e "$work/copies/Store copies (3)" ]

# ---- A missing and a damaged store among several folders ---------------------------------------
{
  printf '[store]\nfile = Folders.dbx\nkind = folders\n'
  printf '[folder]\nid = 1\nparent = 0\nname = Local Folders\nflags = 1\naccount-type = 3\n'
  n=2; for f in Gone Broken Fine; do
    printf '[folder]\nid = %d\nparent = 1\nname = %s\nfile = %s.dbx\nflags = 1\nmessages = 1\naccount-type = 3\n' $n $f $f
    n=$((n + 1))
  done
  for f in Gone Broken Fine; do printf '[store]\nfile = %s.dbx\n%s\n' $f "$(msg "$mail1" "2004-03-01 10:00:00" 0x81)"; done
} >"$work/three.txt"
mkdir -p "$work/three"; "$dbxgen" -o "$work/three" "$work/three.txt" >/dev/null
rm "$work/three/Gone.dbx"; head -c 70000 /dev/urandom >"$work/three/Broken.dbx"
run three -ff "$work/three/Folders.dbx" -asf -a -p "Mail files" -root "$work/threeout"
check "missing and damaged stores: exit 3 (got $(rc three))" [ "$(rc three)" = 3 ]
check "missing and damaged stores: the later folder archived" [ -f "$work/threeout/Fine/2004_03_01 - Hello world.eml" ]
report="$(sed -n 's/^Errors were reported: //p' "$work/three.out")"
check "missing store named in the report" grep -qF "$work/three/Gone.dbx" "$report"
check "damaged store named in the report" grep -qF "$work/three/Broken.dbx" "$report"
check "the summary names what was skipped" grep -q 'Gone' "$work/three.out"

# ---- A symbolic link and a FIFO in the archive ---------------------------------------------------
mkdir -p "$work/sym" "$work/elsewhere"; ln -s "$work/elsewhere" "$work/sym/Inbox"
run sym -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/sym"
check "folder link: exit 3 (got $(rc sym))" [ "$(rc sym)" = 3 ]
check "folder link: nothing written through it" [ -z "$(ls -A "$work/elsewhere")" ]
check "folder link: other folders archived" [ "$(find "$work/sym/Work" -name '*.eml' | wc -l)" = 2 ]
mkdir -p "$work/fifo/Inbox"; mkfifo "$work/fifo/Inbox/2004_03_01 - Hello world.eml"
"$corvana" -data "$work/data-fifo" -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/fifo" \
  >"$work/fifo.out" 2>"$work/fifo.err" &
pid=$!; for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "FIFO at a target name: the run is blocked"; kill -KILL "$pid"; wait "$pid" 2>/dev/null
else
  wait "$pid"; fifo_rc=$?
  check "FIFO at a target name: the run ends (exit $fifo_rc)" [ "$fifo_rc" = 0 -o "$fifo_rc" = 3 ]
  check "FIFO at a target name: left as it is" [ -p "$work/fifo/Inbox/2004_03_01 - Hello world.eml" ]
  check "FIFO at a target name: the other mail archived" [ "$(find "$work/fifo/Work" -name '*.eml' | wc -l)" = 2 ]
fi

# ---- An MSN store --------------------------------------------------------------------------------
{ printf '[store]\nfile = Msn.dbx\nkind = msn-messages\n'; msg "$mail1" "2004-03-01 10:00:00" 0; msg "$mail3" "2004-03-03 12:00:00" 0; } >"$work/msn.txt"
mkdir -p "$work/msn"; "$dbxgen" -o "$work/msn" "$work/msn.txt" >/dev/null
run msn -mf "$work/msn/Msn.dbx" -a -p "Mail files" -root "$work/msnout"
check "MSN store: exit 0 (got $(rc msn))" [ "$(rc msn)" = 0 ]
check "MSN store: its messages saved" [ "$(find "$work/msnout" -name '*.eml' | wc -l)" = 2 ]
check "MSN store: raw text kept" cmp -s "$(find "$work/msnout" -name '*Hello world.eml' | head -1)" <(printf '%s' "$mail1")
# An MSN folder list: its folders have no parent numbers and no message counts.
{
  printf '[store]\nfile = Folders.dbx\nkind = msn-folders\n'
  printf '[folder]\nid = 1\nname = MSN\n[folder]\nid = 2\nname = Inbox\nfile = Msn.dbx\n'
} >"$work/msnfolders.txt"
"$dbxgen" -o "$work/msn" "$work/msnfolders.txt" >/dev/null
run msnasf -ff "$work/msn/Folders.dbx" -asf -a -p "Mail files" -root "$work/msnasf"
check "MSN folder list: exit 0 (got $(rc msnasf))" [ "$(rc msnasf)" = 0 ]
check "MSN folder list: its messages saved" [ "$(find "$work/msnasf/Inbox" -name '*.eml' | wc -l)" = 2 ]
run msnmf -ff "$work/msn/Folders.dbx" -mf Inbox -a -p "Web pages" -root "$work/msnmf"
check "MSN folder by name: its messages saved" [ "$(find "$work/msnmf/Inbox" -type f | wc -l)" = 2 ]

# ---- Errors and exit statuses -------------------------------------------------------------------
run badp -ff "$stores/Folders.dbx" -a -p "Nope"
check "unknown profile: exit 1" [ "$(rc badp)" = 1 ]
check "unknown profile: its text" grep -qF 'Profile "Nope" has not been found !' "$work/badp.err"
check "unknown profile: start-up failure text" grep -qF 'Corvana could not start normally' "$work/badp.err"
check "failed start: nothing saved" [ ! -e "$work/data-badp/corvana.ini" ]
run noprof -ff "$stores/Folders.dbx" -asf -a -root "$work/noprof"
check "no profile and nobody to ask: exit 2 (got $(rc noprof))" [ "$(rc noprof)" = 2 ]
check "no profile: says why" grep -q 'nobody can be asked' "$work/noprof.err"
run nothing -a -p "Mail files"
check "nothing open: exit 4 (got $(rc nothing))" [ "$(rc nothing)" = 4 ]
dd if=/dev/zero of="$work/pop3.dbx" bs=1k count=16 status=none
printf '\xcf\xad\x12\xfe\xc7' | dd of="$work/pop3.dbx" conv=notrunc status=none
run pop3 "$work/pop3.dbx"
check "pop3uidl: exit 1" [ "$(rc pop3)" = 1 ]
check "pop3uidl: refusal text" grep -qF 'is a POP3uidl ".dbx" file that cannot be open by this program.' "$work/pop3.err"
mkdir -p "$work/blocked"; : >"$work/blocked/Inbox"   # a file where the folder should go
run blocked -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/blocked"
check "write errors: exit 3 (got $(rc blocked))" [ "$(rc blocked)" = 3 ]
report="$(sed -n 's/^Errors were reported: //p' "$work/blocked.out")"
check "write errors: report kept" [ -f "$report" ]
check "write errors: report names the subject" grep -q 'Hello world' "$report"
check "write errors: other folders archived" [ "$(find "$work/blocked/Work" -name '*.eml' | wc -l)" = 2 ]

# ---- Cancellation -------------------------------------------------------------------------------
make_big_store  # $work/big/Big.dbx
"$corvana" -data "$work/data-big" -mf "$work/big/Big.dbx" -a -p "Mail files" -root "$work/bigout" \
  >"$work/big.out" 2>"$work/big.err" &
pid=$!
for _ in $(seq 1 200); do
  [ "$(find "$work/bigout" -name '*.eml' 2>/dev/null | head -20 | wc -l)" -ge 20 ] && break
  sleep 0.02
done
kill -INT "$pid"; wait "$pid"; big_rc=$?
written="$(find "$work/bigout" -name '*.eml' | wc -l)"
check "cancel: exit 130 (got $big_rc)" [ "$big_rc" = 130 ]
check "cancel: stopped early ($written files)" [ "$written" -lt 4000 ]

# ---- A store copy on a full file system: the previous copy stays, nothing half-written -----------
# The store opened on its own (-mf) is the one copied. A small tmpfs in a private mount namespace.
full="$work/full"; mkdir -p "$full"
if unshare -m true 2>/dev/null; then
  unshare -m bash -c '
    mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
    mkdir -p "$1/Store copies"; printf previous >"$1/Store copies/Big.dbx"
    "$2" -data "$3/data-full" -mf "$4" -a -p "Store copies" -root "$1" >"$3/full.out" 2>"$3/full.err"
    echo $? >"$3/full.rc"
    cat "$1/Store copies/Big.dbx" >"$3/full.kept"
    ls -A "$1/Store copies" >"$3/full.ls"' _ "$full" "$corvana" "$work" "$work/big/Big.dbx"
  if [ "$?" = 99 ]; then
    echo "SKIP: no tmpfs could be mounted in a private namespace"
  else
    check "full disk: exit 3 (got $(rc full))" [ "$(rc full)" = 3 ]
    check "full disk: the previous copy kept" [ "$(cat "$work/full.kept")" = previous ]
    check "full disk: no temporary file left" [ -z "$(grep -v -e '^Big.dbx$' -e '^\.corvana-store-source$' "$work/full.ls")" ]
  fi
else
  echo "SKIP: no private mount namespace (unshare -m)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; exit 1
fi
echo "all archive checks passed"

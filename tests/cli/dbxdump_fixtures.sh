#!/usr/bin/env bash
# dbxdump on the real stores of one identity: kinds, records, hierarchy, content and errors.
# Usage: bash dbxdump_fixtures.sh BUILD_DIR SHARED_DIR
set -u
dump="$1/tools/dbxdump/dbxdump"
fix="$2/fixtures/oe-identity"
export TZ=UTC LC_ALL=C
fail=0
check() {  # check DESCRIPTION PATTERN FILE
  if ! grep -qE -- "$2" "$3"; then echo "FAIL: $1 (no match for $2)"; fail=1; fi
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$dump" "$fix/Folders.dbx" >"$tmp/folders" || { echo "FAIL: Folders.dbx exit status"; fail=1; }
check "folder list kind" '^Kind: dftFolders$' "$tmp/folders"
[ "$(grep -c '^{"FolderId"' "$tmp/folders")" = 8 ] || { echo "FAIL: eight folder records"; fail=1; }
check "Inbox folder" '"FolderId":4,"ParentId":1,"Name":"Inbox","MSNText2":"","FileName":"Inbox.dbx"' "$tmp/folders"
check "Outbox folder" '"FolderId":5,"ParentId":1,"Name":"Outbox".*"FileName":"Outbox.dbx"' "$tmp/folders"
check "root folder" '"FolderId":-1,"ParentId":-1,"Name":"Outlook Express".*"AccountType":4' "$tmp/folders"
check "hierarchy" '^Hierarchy:$' "$tmp/folders"
check "nested Inbox" '^      Inbox$' "$tmp/folders"
check "Local Folders level" '^    Local Folders$' "$tmp/folders"

"$dump" "$fix/Inbox.dbx" >"$tmp/inbox" || { echo "FAIL: Inbox.dbx exit status"; fail=1; }
check "message store kind" '^Kind: dftMessages$' "$tmp/inbox"
[ "$(grep -c '^{"Index"' "$tmp/inbox")" = 1 ] || { echo "FAIL: one message record"; fail=1; }
check "subject" '"Subject":"Welcome to Outlook Express 6"' "$tmp/inbox"
check "sender" '"SenderAddress":"msoe@microsoft.com"' "$tmp/inbox"
check "content length" '"Size":10139,.*"ContentLength":10139,' "$tmp/inbox"
check "content digest" '"ContentMD5":"[0-9A-F]{32}"' "$tmp/inbox"
check "dates" '"ReceivedTime":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"' "$tmp/inbox"

"$dump" "$fix/Outbox.dbx" >"$tmp/outbox" 2>"$tmp/outbox.err" || { echo "FAIL: Outbox.dbx exit status"; fail=1; }
check "empty store kind" '^Kind: dftMessages$' "$tmp/outbox"
[ "$(wc -l <"$tmp/outbox")" = 1 ] || { echo "FAIL: Outbox.dbx has no records"; fail=1; }
[ -s "$tmp/outbox.err" ] && { echo "FAIL: Outbox.dbx wrote errors"; fail=1; }

"$dump" "$fix/Offline.dbx" >"$tmp/offline" || { echo "FAIL: Offline.dbx exit status"; fail=1; }
check "offline kind" '^Kind: dftOffline$' "$tmp/offline"

# A damaged copy: the kind byte of the message store overwritten.
cp "$fix/Inbox.dbx" "$tmp/bad.dbx" && chmod u+w "$tmp/bad.dbx"
printf '\x11' | dd of="$tmp/bad.dbx" bs=1 seek=4 conv=notrunc status=none
if "$dump" "$tmp/bad.dbx" >/dev/null 2>"$tmp/bad.err"; then echo "FAIL: damaged store exit status"; fail=1; fi
check "damaged store error" '^Invalid file type in DBX header !$' "$tmp/bad.err"
if "$dump" "$tmp/missing.dbx" >/dev/null 2>"$tmp/missing.err"; then echo "FAIL: missing file exit status"; fail=1; fi
check "missing file error" '^Cannot open file ' "$tmp/missing.err"

[ "$fail" = 0 ] && echo "dbxdump fixtures: ok"
exit "$fail"

#!/usr/bin/env bash
# Drives "corvana -recover": the messages of a store whose index is destroyed come back as
# 0.eml, 1.eml, ... in -root (past the names already there), deleted messages with -deleted,
# nothing from a whole store unless -recoverall; exit 1 without -root or a store, 3 when some
# messages could not be saved.
# Usage: recover_e2e.sh BUILD_DIR SHARED_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
run() {  # run NAME ARGS...
  local name="$1"; shift
  "$corvana" -data "$work/data" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
}
rc() { cat "$work/$1.rc"; }
emls() { find "$1" -maxdepth 1 -name '*.eml' | wc -l; }

cat >"$work/stores.txt" <<'D'
[store]
file = Whole.dbx
[generate]
count = 5
seed = 3
[store]
file = Damaged.dbx
damage = wipe-index
[generate]
count = 5
seed = 3
[store]
file = Deleted.dbx
[generate]
count = 6
seed = 4
deleted-every = 3
D
mkdir -p "$work/stores"
"$dbxgen" -o "$work/stores" "$work/stores.txt" >/dev/null || { echo "dbxgen failed"; exit 1; }
s="$work/stores"

# A destroyed index: every message back, the store's own open would refuse it.
run damaged -recover "$s/Damaged.dbx" -root "$work/out1"
check "damaged: exit 0 (got $(rc damaged))" [ "$(rc damaged)" = 0 ]
check "damaged: five files" [ "$(emls "$work/out1")" = 5 ]
for n in 0 1 2 3 4; do
  check "damaged: $n.eml is a message" grep -q '^From: ' "$work/out1/$n.eml"
done
check "damaged: summary" grep -q 'Found: 5, duplicates removed: 0, saved: 5, skipped: 0' "$work/damaged.out"
check "damaged: the index is named" grep -q 'index of the store cannot be read' "$work/damaged.out"

# The same messages as -recoverall of the whole store, in the same order and bytes.
run whole -recover "$s/Whole.dbx" -recoverall -root "$work/out2"
check "recoverall: exit 0" [ "$(rc whole)" = 0 ]
check "recoverall: the same texts" diff -r "$work/out1" "$work/out2"

# A whole store with the valid mails ignored: nothing to save, and that is all done.
run valid -recover "$s/Whole.dbx" -root "$work/out3"
check "ignore valid: exit 0" [ "$(rc valid)" = 0 ]
check "ignore valid: no file" [ "$(emls "$work/out3" 2>/dev/null || echo 0)" = 0 ]

# Names continue past those in the folder, which stay untouched.
mkdir -p "$work/out4"; echo mine >"$work/out4/0.eml"
run again -recover "$s/Damaged.dbx" -root "$work/out4"
check "existing 0.eml: exit 0" [ "$(rc again)" = 0 ]
check "existing 0.eml: kept" [ "$(cat "$work/out4/0.eml")" = mine ]
check "existing 0.eml: 1..5 written" [ -f "$work/out4/5.eml" ] && [ ! -e "$work/out4/6.eml" ]
check "existing 0.eml: same bytes" cmp "$work/out1/0.eml" "$work/out4/1.eml"

# Deleted messages only with -deleted.
run nodel -recover "$s/Deleted.dbx" -root "$work/out5"
check "deleted, normal mode: nothing" [ "$(emls "$work/out5" 2>/dev/null || echo 0)" = 0 ]
run del -recover "$s/Deleted.dbx" -deleted -root "$work/out6"
check "deleted: exit 0" [ "$(rc del)" = 0 ]
check "deleted: two files" [ "$(emls "$work/out6")" = 2 ]
check "deleted: the freed text" grep -q '^Subject: ' "$work/out6/0.eml"

# Failures: no -root, no store, a -root that cannot be a folder.
run noroot -recover "$s/Damaged.dbx"
check "no -root: exit 1 (got $(rc noroot))" [ "$(rc noroot)" = 1 ]
check "no -root: says so" grep -q -- '-root' "$work/noroot.err"
run nostore -recover "$s/Missing.dbx" -root "$work/out7"
check "no store: exit 1 (got $(rc nostore))" [ "$(rc nostore)" = 1 ]
echo file >"$work/notadir"
run unsaved -recover "$s/Damaged.dbx" -root "$work/notadir"
check "root is a file: exit 3 (got $(rc unsaved))" [ "$(rc unsaved)" = 3 ]
if [ "$(id -u)" != 0 ]; then
  mkdir -p "$work/ro"; chmod 500 "$work/ro"
  run readonly -recover "$s/Damaged.dbx" -root "$work/ro"
  check "read-only root: exit 3 (got $(rc readonly))" [ "$(rc readonly)" = 3 ]
  check "read-only root: skipped counted" grep -q 'saved: 0, skipped: 5' "$work/readonly.out"
  chmod 700 "$work/ro"
fi

[ "$failures" = 0 ] && echo "recover_e2e: all passed" || echo "recover_e2e: $failures failed"
[ "$failures" = 0 ]

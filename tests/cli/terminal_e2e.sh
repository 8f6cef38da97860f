#!/usr/bin/env bash
# How the program talks on a terminal, as a table: what goes to standard output (results: the
# folder tree, the summary, "Archive index: ...") and what to standard error (progress,
# notices, errors), -q, -V, the nearest key suggested for a wrong one, a registry named by -reg
# that cannot be read (an error naming it, exit 1), the causes of error
# entries (20, then "... and N more"), then a cancel ("Cancelled", never "Archiving
# completed") and broken pipes on standard output and standard error (exit 130, files whole).
# Usage: terminal_e2e.sh BUILD_DIR SHARED_DIR
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
stores="$work/stores"; mkdir -p "$stores"; cp "$shared/fixtures/oe-identity/"*.dbx "$stores/"
# A store of 25 messages whose folder is blocked by a file: 25 error entries.
{
  printf '[store]\nfile = Many.dbx\nfolder-name = Many\n'
  for i in $(seq 1 25); do
    printf '[message]\ntext = "From: a@example.com\\r\\nSubject: Many %d\\r\\n\\r\\nbody %d\\r\\n"\nsubject = "Many %d"\nflags = 0x81\n' "$i" "$i" "$i"
  done
} >"$work/many.txt"
"$dbxgen" -o "$stores" "$work/many.txt" >/dev/null
mkdir -p "$work/blocked"; : >"$work/blocked/Many"
ellipsis=$'\xE2\x80\xA6'
# A registry hive cut short after its signature: the identities cannot be read from it.
mkdir -p "$work/bad"; { printf 'regf'; head -c 8188 /dev/zero; } >"$work/bad/NTUSER.DAT"

# NAME | STATUS | STDOUT HAS | STDOUT LACKS | STDERR HAS | STDERR LACKS | ARGUMENTS
# (patterns for grep -E; "" checks nothing; "." as LACKS means the stream is empty)
progress='^\[ *[0-9]+%\]'
cases=(
  "overview|0|^Folders of .*Folders.dbx:|$progress|||-headless -ff $stores/Folders.dbx"
  "archive|0|^Archive index: |$progress|$progress|Archive index|-ff $stores/Folders.dbx -asf -a -p Mail_files -root $work/a1"
  "summary on stdout|0|mails? handled, [0-9]+ new files?||Archiving completed|handled|-ff $stores/Folders.dbx -asf -a -p Mail_files -root $work/a2"
  "-q|0|^Archive index: |||.|-q -ff $stores/Folders.dbx -asf -a -p Mail_files -root $work/a3"
  "-q keeps errors|3|^Errors were reported: /||^Error report: .*Not a directory|$progress|-q -mf $stores/Many.dbx -a -p Mail_files -root $work/blocked"
  "error causes|3|^Errors were reported: /|Error report|^$ellipsis and 5 more, in /.*archiveerrors.html$|^Errors were reported|-mf $stores/Many.dbx -a -p Mail_files -root $work/blocked"
  "no profile, nobody to ask|2|||^A profile must be chosen|Archiving completed|-ff $stores/Folders.dbx -asf -a -root $work/a4"
  "-V|0|^corvana [0-9]+\.[0-9]+\.[0-9]+$|||.|-V"
  "--version|0|^corvana [0-9]+\.[0-9]+\.[0-9]+$|||.|--version"
  "--help|0|^  -q +without windows|Unknown||.|--help"
  "nearest key|1||.|^Unknown key -asff \(did you mean -asf\?\)$||-ff $stores/Folders.dbx -asff -a"
  "nearest long key|1||.|^Unknown key -hedless \(did you mean -headless\?\)$||-hedless"
  "no key near|1||.|^Unknown key -zzzz$|did you mean|-zzzz"
  "missing value|1||.|^The key -root needs a value \(DIR\)$||-a -root"
  "damaged hive|1||.|^The registry hive \".*/bad/NTUSER.DAT\" is damaged: ||-headless -reg $work/bad/NTUSER.DAT"
  "missing registry|1||.|^The registry file \".*/nowhere/NTUSER.DAT\" cannot be read$||-headless -reg $work/nowhere/NTUSER.DAT"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name status out_has out_lacks err_has err_lacks args <<<"$row"
  read -ra argv <<<"$args"
  argv=("${argv[@]//Mail_files/Mail files}")
  "$corvana" -data "$work/data" "${argv[@]}" >"$work/out" 2>"$work/err"
  rc=$?
  check "$name: exit $status (got $rc)" [ "$rc" = "$status" ]
  [ -z "$out_has" ] || check "$name: stdout has /$out_has/" grep -qE -- "$out_has" "$work/out"
  [ -z "$err_has" ] || check "$name: stderr has /$err_has/" grep -qE -- "$err_has" "$work/err"
  [ -z "$out_lacks" ] || check "$name: stdout lacks /$out_lacks/" bash -c '! grep -qE -- "$1" "$2"' _ "$out_lacks" "$work/out"
  [ -z "$err_lacks" ] || check "$name: stderr lacks /$err_lacks/" bash -c '! grep -qE -- "$1" "$2"' _ "$err_lacks" "$work/err"
done
# Twenty causes are printed, each on its line.
"$corvana" -data "$work/data" -mf "$stores/Many.dbx" -a -p "Mail files" -root "$work/blocked" \
  >"$work/out" 2>"$work/err"
check "error causes: twenty lines" [ "$(grep -c '^Error report: ' "$work/err")" = 20 ]

# ---- A cancel: "Cancelled", never "Archiving completed" ---------------------------------------
make_big_store  # $work/big/Big.dbx, 4,000 messages
"$corvana" -data "$work/data-big" -mf "$work/big/Big.dbx" -a -p "Mail files" -root "$work/bigout" \
  >"$work/big.out" 2>"$work/big.err" &
pid=$!
for _ in $(seq 1 200); do
  [ "$(find "$work/bigout" -name '*.eml' 2>/dev/null | head -20 | wc -l)" -ge 20 ] && break
  sleep 0.02
done
kill -INT "$pid"; wait "$pid"; rc=$?
check "cancel: exit 130 (got $rc)" [ "$rc" = 130 ]
check "cancel: says Cancelled" grep -qx 'Cancelled' "$work/big.err"
check "cancel: never 'Archiving completed'" bash -c "! grep -q 'Archiving completed' '$work/big.err' '$work/big.out'"

# ---- Broken pipes: the reader of the output is gone before the program writes ---------------------
# closed_run STREAM OUT ERR ARGS...: runs corvana with STREAM (1 or 2) a pipe whose reading end
# is closed already; prints the exit status.
closed_run() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
stream, out, err, argv = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
r, w = os.pipe()
os.close(r)
files = {1: open(out, "wb"), 2: open(err, "wb")}
files[stream].close()
streams = {1: files.get(1) if stream != 1 else w, 2: files.get(2) if stream != 2 else w}
print(subprocess.run(argv, stdout=streams[1], stderr=streams[2]).returncode)
PY
}
if command -v python3 >/dev/null; then
  rc="$(closed_run 1 "$work/p1.out" "$work/p1.err" "$corvana" -data "$work/data" -headless -ff "$stores/Folders.dbx")"
  check "stdout closed, folder tree: exit 130 (got $rc)" [ "$rc" = 130 ]
  rc="$(closed_run 1 "$work/p2.out" "$work/p2.err" "$corvana" -data "$work/data" -ff "$stores/Folders.dbx" -asf -a -p "Mail files" -root "$work/p2")"
  check "stdout closed, archive: exit 130 (got $rc)" [ "$rc" = 130 ]
  check "stdout closed, archive: the run ended, its files written" [ "$(find "$work/p2" -name '*.eml' | wc -l)" -ge 1 ]
  # Standard error closed: the first progress line fails, and the run stops like Ctrl-C.
  rc="$(closed_run 2 "$work/p3.out" "$work/p3.err" "$corvana" -data "$work/data-p3" -mf "$work/big/Big.dbx" -a -p "Mail files" -root "$work/p3")"
  mkdir -p "$work/p3"
  written="$(find "$work/p3" -name '*.eml' | wc -l)"
  check "stderr closed, archive: exit 130 (got $rc)" [ "$rc" = 130 ]
  check "stderr closed, archive: stopped early ($written files)" [ "$written" -lt 4000 ]
  bad=0
  while IFS= read -r -d '' f; do tail -c 2 "$f" | cmp -s - <(printf '\r\n') || bad=$((bad + 1)); done \
    < <(find "$work/p3" -name '*.eml' -print0)
  check "stderr closed, archive: every file whole ($bad cut)" [ "$bad" = 0 ]
  check "stderr closed, archive: no temporary file left" [ -z "$(find "$work/p3" -name '*.tmp*' -o -name '.~*' | head -1)" ]
else
  echo "python3 missing: broken pipes not tested"
fi
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "terminal: all checks passed"

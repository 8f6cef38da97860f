# What every end-to-end script of tests/cli starts with (sourced, not run): the programs of the
# build folder, a scratch folder removed at exit (kept with E2E_KEEP=DIR), a temporary folder of
# the program's own, and the failure counters.
# Sets: build shared corvana dbxgen work failures; defines fail, check and make_big_store.
build="$1"; shared="$2"
corvana="$build/corvana"; dbxgen="$build/tools/dbxgen/dbxgen"
for p in "$corvana" "$dbxgen"; do
  [ -x "$p" ] || { echo "missing program: $p"; exit 1; }
done
export TZ=UTC LC_ALL=C
work="${E2E_KEEP:-$(mktemp -d)}"; [ -n "${E2E_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT; mkdir -p "$work"
# Without windows, whatever desktop the tests are started from (a test that wants a display names
# one itself); the desktop's own files stay untouched.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$work/xdg-data" "$work/xdg-config"
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
# The program empties its temporary folder at close: give it one of its own.
mkdir -p -m 700 "$work/runtime"; export XDG_RUNTIME_DIR="$work/runtime"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what="$1"; shift; "$@" || fail "$what"; }
# make_big_store: writes $work/big/Big.dbx, 4,000 small downloaded messages (long enough a run to
# be interrupted).
make_big_store() {
  {
    printf '[store]\nfile = Big.dbx\n'
    for i in $(seq 1 4000); do
      printf '[message]\ntext = "From: a@example.com\\r\\nSubject: Bulk %d\\r\\n\\r\\nbody %d\\r\\n"\nflags = 0x81\n' "$i" "$i"
    done
  } >"$work/big.txt"
  mkdir -p "$work/big"; "$dbxgen" -o "$work/big" "$work/big.txt" >/dev/null
}

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the release build (and its
# install into a temporary prefix with the .deb, scripts/installcheck.sh), the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the job tests (those whose
# names hold "Job") under ThreadSanitizer, and the fuzz regressions.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
export TZ=UTC LC_ALL=C
jobs="${CORVANA_JOBS:-$(nproc)}"

echo "== source layout (clang-format 14)"
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
  'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 clang-format-14 --dry-run -Werror
echo "every source file follows .clang-format"

passed=0
count() {  # adds the number of tests ctest ran (all passed, or we stopped before this)
  local n; n=$(grep -Eo 'tests failed out of [0-9]+' "$1" | grep -Eo '[0-9]+$' | tail -1)
  passed=$((passed + ${n:-0}))
}

echo "== release build and tests"
bash scripts/build.sh build release
ctest --test-dir build --output-on-failure -j "$jobs" 2>&1 | tee build/ctest.log
count build/ctest.log

echo "== install into a temporary prefix, the files checked, the installed program run; the .deb"
bash scripts/installcheck.sh build "$root/../shared" --deb 2>&1 | tee build/installcheck.log
n=$(grep -Eo 'install check: [0-9]+ passed' build/installcheck.log | grep -Eo '[0-9]+' | head -1)
passed=$((passed + ${n:-0}))

echo "== sanitizer build and tests"
bash scripts/build.sh build-asan asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" 2>&1 | tee build-asan/ctest.log
count build-asan/ctest.log

echo "== ThreadSanitizer build and the job tests"
bash scripts/build.sh build-tsan tsan test_platform test_store test_archive test_shell
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "Job|MainCoreFilter|MainCoreContacts" 2>&1 | tee build-tsan/ctest.log
count build-tsan/ctest.log

if ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets: replaying seeds and regressions"
  bash scripts/build.sh build-fuzz fuzz
  fails=0; runs=0
  for src in fuzz/*.cpp; do
    name="$(basename "$src" .cpp)"
    inputs=()
    for d in "fuzz/regressions/$name" "fuzz/seeds/$name"; do
      [ -d "$d" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$d" -type f -print0)
    done
    ((${#inputs[@]})) || continue
    runs=$((runs + 1))
    if "build-fuzz/fuzz/fuzz_$name" "${inputs[@]}" >"build-fuzz/fuzz_$name.log" 2>&1; then
      echo "fuzz_$name: ${#inputs[@]} inputs replayed"
    else
      echo "fuzz_$name: FAILED"; tail -40 "build-fuzz/fuzz_$name.log"; fails=$((fails + 1))
    fi
  done
  echo "fuzz: $((runs - fails)) passed, $fails failed"
  [ "$fails" -eq 0 ]
  passed=$((passed + runs))
fi
echo "all: $passed passed, 0 failed"

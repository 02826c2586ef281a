#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, AddressSanitizer and UndefinedBehaviorSanitizer),
# replays each target's committed corpus, then fuzzes each target for a bounded time.
# Any crash, leak, timeout or sanitizer report fails the run and prints the input as hex.
#   scripts/fuzz.sh [SECONDS]    fuzzing time per target (default 60, or KESTROM_FUZZ_SECONDS)
# Needs clang-16, libclang-rt-16-dev and llvm-16 (its llvm-symbolizer names the frames).
set -euo pipefail

cd "$(dirname "$0")/.."
seconds="${1:-${KESTROM_FUZZ_SECONDS:-60}}"
jobs="$(nproc 2>/dev/null || echo 2)"
build_dir="${KESTROM_FUZZ_BUILD_DIR:-build-fuzz}"

# One entry per target: tests/fuzz/<name>_fuzz.cpp, corpus in tests/fuzz/corpus/<name>/.
TARGETS=(mcp_line records command_args)

# Faults already found whose fix is under way in other work. Each entry is
#   "<target>|<input file in the target's corpus>|<text of the report's crashing frame>".
# The replay runs such an input on its own: a crash whose report holds that text is shown as
# still open and does not fail the run (an input that no longer crashes is shown as fixed,
# and its entry should go). While fuzzing, a crash whose report holds one of its target's
# frame texts is set aside in the same way and the fuzzing goes on. Any other crash fails.
KNOWN_FAULTS=(
)

export ASAN_OPTIONS="detect_leaks=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if command -v llvm-symbolizer-16 >/dev/null 2>&1; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-16)"
fi

# The targets' own stderr lines are dropped; libFuzzer and the sanitizers still report.
FUZZ_FLAGS=(-rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -close_fd_mask=2)

hex_dump() {
  echo "input ($(stat -c %s "$1") bytes): $1"
  od -A x -t x1z -v "$1"
}

# The known-fault frame texts of a target, one per line.
known_frames() {
  local entry owner file frame
  for entry in "${KNOWN_FAULTS[@]}"; do
    IFS='|' read -r owner file frame <<<"$entry"
    [ "$owner" = "$1" ] && printf '%s\n' "$frame"
  done
  return 0
}

is_known_file() {
  local entry owner file frame
  for entry in "${KNOWN_FAULTS[@]}"; do
    IFS='|' read -r owner file frame <<<"$entry"
    [ "$owner" = "$1" ] && [ "$file" = "$2" ] && return 0
  done
  return 1
}

# True when the report in the log names one of the target's known-fault frames.
is_known_report() {
  local frames
  frames="$(known_frames "$1")"
  [ -n "$frames" ] && grep -qF -f <(printf '%s\n' "$frames") "$2"
}

# The number of inputs a fuzzing run executed, from its last status line.
executed() {
  sed -n 's/^#\([0-9][0-9]*\)[[:space:]].*/\1/p' "$1" | tail -n 1 | grep . || echo 0
}

fail_with() {
  local log="$1" input="$2"
  echo "---- fuzz failure; report:" >&2
  # From the first line of the report (sanitizer, libFuzzer or a target's own check) on.
  local from
  from="$(grep -nE 'ERROR|runtime error|deadly signal|does not read back|breaks a rule' "$log" |
    head -n 1 | cut -d: -f1)"
  grep -v '^#[0-9]' "$log" | tail -n +"${from:-1}" | head -n 50 >&2
  [ -n "$input" ] && [ -f "$input" ] && hex_dump "$input" >&2
  exit 1
}

build() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DKESTROM_FUZZ=ON -DKESTROM_TESTS=OFF >/dev/null
  local names=()
  for t in "${TARGETS[@]}"; do names+=("${t}_fuzz"); done
  cmake --build "$build_dir" -j "$jobs" --target "${names[@]}"
}

replay() {
  local target="$1" bin="$build_dir/fuzz/${1}_fuzz" corpus="tests/fuzz/corpus/$1"
  local log="$build_dir/fuzz/$target-replay.log" inputs=() f name
  for f in "$corpus"/*; do
    name="$(basename "$f")"
    if is_known_file "$target" "$name"; then
      if "$bin" "${FUZZ_FLAGS[@]}" "$f" >"$log" 2>&1; then
        echo "[fuzz] $target: known fault input $name no longer crashes; drop it from KNOWN_FAULTS"
      elif is_known_report "$target" "$log"; then
        echo "[fuzz] $target: known fault input $name still crashes (fix under way)"
      else
        fail_with "$log" "$f"
      fi
    else
      inputs+=("$f")
    fi
  done
  if ! "$bin" "${FUZZ_FLAGS[@]}" "${inputs[@]}" >"$log" 2>&1; then
    local last
    last="$(grep '^Running: ' "$log" | tail -n 1 | sed 's/^Running: //')"
    fail_with "$log" "$last"
  fi
  echo "[fuzz] $target: replayed ${#inputs[@]} corpus inputs"
}

fuzz() {
  local target="$1" bin="$build_dir/fuzz/${1}_fuzz"
  local work="$build_dir/fuzz/$target-corpus" artifacts="$build_dir/fuzz/$target-artifacts"
  local log="$build_dir/fuzz/$target-fuzz.log" known="$build_dir/fuzz/$target-known"
  rm -rf "$work" "$artifacts" "$known"
  mkdir -p "$work" "$artifacts" "$known"
  # Fuzzing grows a copy of the corpus, without the inputs of known faults.
  local f
  for f in "tests/fuzz/corpus/$target"/*; do
    is_known_file "$target" "$(basename "$f")" || cp "$f" "$work/"
  done
  local start=$SECONDS left set_aside=0 runs=0
  while true; do
    left=$((seconds - (SECONDS - start)))
    [ "$left" -gt 0 ] || break
    if "$bin" "${FUZZ_FLAGS[@]}" -max_total_time="$left" -artifact_prefix="$artifacts/" \
      "$work" >"$log" 2>&1; then
      runs=$((runs + $(executed "$log")))
      break
    fi
    runs=$((runs + $(executed "$log")))
    local input
    input="$(ls -t "$artifacts"/* 2>/dev/null | head -n 1 || true)"
    if is_known_report "$target" "$log" && [ -n "$input" ]; then
      set_aside=$((set_aside + 1))
      mv "$input" "$known/"
      # The fuzzer stops at a crash; go on with the corpus it has grown so far.
      continue
    fi
    fail_with "$log" "$input"
  done
  local elapsed=$((SECONDS - start)) note=""
  [ "$set_aside" -gt 0 ] && note=", $set_aside crashes of known faults set aside in $known"
  echo "[fuzz] $target: $runs runs in ${elapsed}s ($((runs / (elapsed > 0 ? elapsed : 1))) exec/s)," \
    "no new fault$note"
}

build
for t in "${TARGETS[@]}"; do replay "$t"; done
for t in "${TARGETS[@]}"; do fuzz "$t"; done

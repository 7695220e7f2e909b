#!/usr/bin/env bash
# Runs the command-line examples of the README, so that it stays true: every
# ```sh block right after a line "<!-- example -->" runs (with bash -e -o
# pipefail, in order, in one scratch folder holding docs/plate.dn, with the
# built program first on the PATH) and must exit 0, or N when the line says
# "<!-- example: exits N -->". A block marked "example: slurm job FILE" is a
# job script: it is run once for every task of its #SBATCH --array, its
# output to its #SBATCH --output file, as Slurm would.
#
# With "sweep" it runs only the block marked "example: sweep" (a GNU
# parallel sweep) and checks that its rows are those of running the same
# command one combination at a time, in the same order.
#
# Usage: readme_examples.sh SOURCE_DIR PROGRAM_DIR examples|sweep
set -euo pipefail
source_dir="$1"
program_dir="$2"
mode="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PATH="$program_dir:$PATH"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$work/blocks" "$work/run/docs"
cp "$source_dir/docs/plate.dn" "$work/run/docs/plate.dn"

# Each marked block as blocks/NNN.sh, its marker's words in blocks/NNN.kind.
awk -v dir="$work/blocks" '
    /^<!-- example(:.*)? -->$/ { kind = $0; sub(/^<!-- example:? */, "", kind); sub(/ *-->$/, "", kind); want = 1; next }
    want && /^```sh$/ { n++; file = sprintf("%s/%03d.sh", dir, n); printf "%s\n", kind > sprintf("%s/%03d.kind", dir, n); inside = 1; want = 0; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print > file; next }
    want && NF { print "a marker not followed by a sh block: " $0 > "/dev/stderr"; exit 1 }
' "$source_dir/README.md"

count="$(find "$work/blocks" -name '*.sh' | wc -l)"
if [ "$count" -lt 3 ]; then
    echo "only $count marked examples found in README.md" >&2
    exit 1
fi

cd "$work/run"
failures=0
run_block() { # FILE EXPECTED_STATUS [environment...]
    local file="$1" expected="$2" status=0
    shift 2
    env "$@" bash -e -o pipefail "$file" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAILED (status $status, documented $expected):" >&2
        cat "$file" >&2
        echo "--- standard error:" >&2
        tail -n 20 "$work/err" >&2
        failures=$((failures + 1))
    fi
}

if [ "$mode" = sweep ]; then
    cp docs/plate.dn plate.dn
    block="$(grep -lx 'sweep' "$work"/blocks/*.kind | sed 's/\.kind$/.sh/')"
    [ -n "$block" ] || { echo "no sweep example in README.md" >&2; exit 1; }
    run_block "$block" 0
    [ "$failures" -eq 0 ] || exit 1
    # The parallel command as one line: its template ({1}, {2}, ...) and the
    # lists after each ":::", up to a redirection.
    command="$(sed -e ':a' -e '/\\$/{N;s/\\\n//;ba}' "$block" | grep '^parallel ')"
    output="$(sed -n 's/.*>> *\([^ ]*\)$/\1/p' <<<"$command")"
    lists="${command#*:::}"
    lists="${lists%%>>*}"
    template="${command%%:::*}"
    template="$(sed -E 's/^parallel( +-[^ ]+)* +//' <<<"$template")"
    IFS=$'\n' read -r -d '' -a list_texts < <(sed 's/:::/\n/g' <<<"$lists" && printf '\0') || true
    combos=("")
    for list in "${list_texts[@]}"; do
        next=()
        for combo in "${combos[@]}"; do
            for value in $list; do next+=("$combo $value"); done
        done
        combos=("${next[@]}")
    done
    platefield --summary-header >expected.csv
    for combo in "${combos[@]}"; do
        read -r -a values <<<"$combo"
        line="$template"
        for i in "${!values[@]}"; do line="${line//\{$((i + 1))\}/${values[$i]}}"; done
        bash -e -o pipefail -c "$line" >>expected.csv
    done
    rows=$(($(wc -l <"$output") - 1))
    if [ "$rows" -ne "${#combos[@]}" ] || ! cmp -s expected.csv "$output"; then
        echo "the sweep's $rows rows differ from the ${#combos[@]} runs one at a time:" >&2
        diff expected.csv "$output" >&2 || true
        exit 1
    fi
    echo "sweep: ${#combos[@]} rows, each equal to its run alone"
    exit 0
fi

for block in "$work"/blocks/*.sh; do
    kind="$(cat "${block%.sh}.kind")"
    case "$kind" in
    "") run_block "$block" 0 ;;
    "exits "*) run_block "$block" "${kind#exits }" ;;
    sweep) run_block "$block" 0 ;;
    "slurm job "*)
        job="${kind#slurm job }"
        cp "$block" "$job"
        range="$(sed -n 's/^#SBATCH --array=\([0-9]*-[0-9]*\)$/\1/p' "$job")"
        pattern="$(sed -n 's/^#SBATCH --output=//p' "$job")"
        [ -n "$range" ] && [ -n "$pattern" ] || { echo "$job: no --array or --output" >&2; exit 1; }
        for task in $(seq "${range%-*}" "${range#*-}"); do
            run_block "$job" 0 SLURM_ARRAY_TASK_ID="$task"
            cp "$work/out" "${pattern//%a/$task}"
        done
        ;;
    *) echo "unknown example kind: $kind" >&2; exit 1 ;;
    esac
done
echo "$count examples of README.md run"
[ "$failures" -eq 0 ]

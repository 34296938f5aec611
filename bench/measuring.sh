# shellcheck shell=bash disable=SC2154
# The benchmarks' reducing and measuring, for bench/run and bench/goals:
# sourced with $bench (pomurino_bench) and $work (the run's scratch folder)
# set.

# --- Reducing ------------------------------------------------------------------

# The median of the numbers in FILE, one a line.
median() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan"; exit }
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# "lowest..highest" of FILE, with PRECISION decimals.
spread() {
  sort -g "$1" | awk -v p="${2:-1}" 'NR == 1 { lo = $1 } { hi = $1 } END {
    printf "%.*f..%.*f", p, lo, p, hi }'
}
# "median (lowest..highest)" of FILE.
summary() { printf "%.*f (%s)" "${2:-1}" "$(median "$1")" "$(spread "$1" "${2:-1}")"; }
calc() { awk "BEGIN { printf \"%.2f\", $* }"; }
at_most() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "MISSED" }'; }
below() { awk -v v="$1" -v g="$2" 'BEGIN { print (v < g) ? "met" : "MISSED" }'; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }

# Pairs each round's figure with the same round's peer: the median of the
# ratios, and their spread.
paired_ratio() {
  paste "$work/$1" "$work/$2" | awk '{ printf "%.4f\n", $1 / $2 }' >"$work/ratio"
  printf "%s (%s)" "$(calc "$(median "$work/ratio")")" "$(spread "$work/ratio" 2)"
}

# --- Measuring -----------------------------------------------------------------

# measure NAME COMMAND...: one whole process; appends its wall ms, CPU ms and
# peak resident KB to NAME.wall, NAME.cpu and NAME.rss.
measure() {
  local name=$1
  shift
  "$bench" measure "$@" >"$work/measured" 2>"$work/stderr" || {
    echo "failed: $*" >&2
    cat "$work/stderr" >&2
    exit 1
  }
  local key value
  while read -r key value; do echo "$value" >>"$work/$name.$key"; done <"$work/measured"
}

#!/usr/bin/env bash
# One table row per fuzz log of the last run (fuzz/run.sh): executions, CPU time, libFuzzer's
# coverage (edges "cov" and features "ft") when the run started from the kept corpus, at three
# quarters of the executions and at the end (a plateau shows as the same number), and the kept
# corpus afterwards.
#   fuzz/summary.sh [build-folder]   (default out-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-out-fuzz}
echo "| target | executions | CPU time (user + system) | cov / ft at the start | at ¾ | at the end | kept corpus |"
echo "|---|---|---|---|---|---|---|"
for log in "$build"/logs/fuzz_*.log; do
  case $log in *.merge.log) continue ;; esac
  target=$(basename "$log" .log)
  awk -v target="$target" -v kept="$(find "fuzz/corpus/$target" -type f 2>/dev/null | wc -l)" \
      -v keptk="$(du -sk "fuzz/corpus/$target" 2>/dev/null | cut -f1)" '
    /INITED/ { for (i = 1; i <= NF; ++i) { if ($i == "cov:") c0 = $(i+1); if ($i == "ft:") f0 = $(i+1) } }
    /^#[0-9]+/ && / cov: / {
      n = substr($1, 2) + 0; execs[++lines] = n
      for (i = 1; i <= NF; ++i) { if ($i == "cov:") cov[lines] = $(i+1); if ($i == "ft:") ft[lines] = $(i+1) }
    }
    /^stat::number_of_executed_units:/ { total = $2 }
    /^cpu_seconds:/ { user = $2; sys = $4 }
    END {
      q = 0
      for (l = 1; l <= lines; ++l) if (execs[l] <= 0.75 * total) q = l
      printf "| `%s` | %d | %s s + %s s | %s / %s | %s / %s | %s / %s | %d files, %d KiB |\n", target, total, user, sys,
        c0, f0, cov[q], ft[q], cov[lines], ft[lines], kept, keptk
    }' "$log"
done

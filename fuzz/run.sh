#!/bin/sh
# Runs each fuzz target built in BUILD for SECONDS, starting from its seed
# corpus in fuzz/corpus/<target>/. New inputs go to a scratch copy, so the
# seeds in the repository stay as they are; a finding is kept under
# BUILD/findings/ and fails the run.
#   sh fuzz/run.sh BUILD SECONDS [TARGET...]
set -eu
BUILD=$1
SECONDS_EACH=$2
shift 2
cd "$(dirname "$0")"
targets=${*:-$(ls corpus)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$BUILD/findings"
status=0
for t in $targets; do
  mkdir -p "$scratch/$t"
  cp corpus/$t/* "$scratch/$t/"
  dict=""
  [ -f $t.dict ] && dict="-dict=$t.dict"
  if "$BUILD/$t" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$BUILD/findings/$t-" $dict "$scratch/$t" >"$scratch/$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log")
    cov=$(grep -o 'cov: [0-9]*' "$scratch/$t.log" | tail -1)
    echo "$t: no finding in ${SECONDS_EACH}s, $runs runs, $cov"
  else
    tail -40 "$scratch/$t.log"
    echo "$t: FINDING, input kept in $BUILD/findings/"
    status=1
  fi
done
exit $status

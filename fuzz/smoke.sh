#!/bin/sh
# A short libFuzzer run for CTest: smoke.sh WORK_DIR FUZZER SEED_CORPUS
# New inputs and crash files go under WORK_DIR (in the build tree), which starts empty
# each time so every run is the same size; the seed corpus is only read.
set -eu
work="$1"
fuzzer="$2"
seeds="$3"
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
exec "$fuzzer" -seed=1 -runs=3000 -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
    -malloc_limit_mb=256 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"

#!/usr/bin/env bash
# The main job: the staged installation tree from the build folder given as
# the first argument.
set -euo pipefail
build=${1:?build folder}
stage="$build/stage"
echo "== staged installation tree: $stage"
find "$stage" -maxdepth 2 | sort

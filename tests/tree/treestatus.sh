#!/usr/bin/env bash
# What a test run leaves in the source tree.
#
#   treestatus.sh record SOURCE_DIR BINARY_DIR STATE_FILE   before the tests: the tree's status
#   treestatus.sh compare SOURCE_DIR BINARY_DIR STATE_FILE  after them: fails on any new entry
#
# Entries already there before the run (a developer's own edits) are not the tests' doing. The
# build folder is left out when it lies inside the tree. Outside a git work tree, or without git,
# there is nothing to compare: status 77, which CTest reports as skipped.
set -euo pipefail
mode=$1 source=$2 binary=$3 state=$4

command -v git >/dev/null 2>&1 || { echo "git is not installed: nothing to compare"; exit 77; }
# A clone owned by another user (a CI checkout) is still read.
git_() { git -c safe.directory="$source" -C "$source" "$@"; }
top=$(git_ rev-parse --show-toplevel 2>/dev/null) || { echo "$source is not a git work tree"; exit 77; }

excludes=()
case "$(realpath "$binary")/" in
"$(realpath "$top")"/*)
    rel=$(realpath --relative-to="$top" "$binary")
    excludes=(":(top,exclude)$rel")
    ;;
esac

status() {
    git_ status --porcelain=v1 --untracked-files=all --ignore-submodules -- ":/" "${excludes[@]}" | LC_ALL=C sort
}

case $mode in
record)
    status >"$state"
    ;;
compare)
    if [ ! -f "$state" ]; then
        echo "no record of the tree before the tests ($state)"
        exit 77
    fi
    new=$(status | LC_ALL=C comm -13 "$state" -)
    if [ -n "$new" ]; then
        echo "The tests left these files in the source tree ($top):"
        echo "$new"
        exit 1
    fi
    echo "the source tree is as it was before the tests"
    ;;
*)
    echo "usage: $0 record|compare SOURCE_DIR BINARY_DIR STATE_FILE" >&2
    exit 2
    ;;
esac

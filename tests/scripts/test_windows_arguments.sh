#!/usr/bin/env bash
# scripts/test-windows keeps its own exclusions whatever TIDEWELL_CTEST_ARGS
# holds (ctest keeps only the last -E): test_windows_arguments.sh SCRIPT
set -u
set -f  # the expected parts below are split into words, never globbed
script="$1"
failures=0

# The -E that the run would be given, and everything else, for the given args.
arguments() {
    TIDEWELL_CTEST_ARGS="$1" "$script" --ctest-arguments
}

check() {
    local given="$1" wanted_in_exclude="$2" wanted_other="$3" out excludes exclude
    out="$(arguments "$given")"
    excludes="$(grep -c -x -- '-E' <<<"$out")"
    exclude="$(grep -A1 -x -- '-E' <<<"$out" | tail -n 1)"
    if [ "$excludes" != 1 ]; then
        echo "FAIL [$given]: $excludes -E options"
        failures=$((failures + 1))
    fi
    # Our own exclusions and the caller's, in one expression.
    for part in 'MultiLangDefaults\.' $wanted_in_exclude; do
        if ! grep -qF -- "$part" <<<"$exclude"; then
            echo "FAIL [$given]: '$part' not excluded: $exclude"
            failures=$((failures + 1))
        fi
    done
    for part in $wanted_other; do
        if ! grep -qx -- "$part" <<<"$out"; then
            echo "FAIL [$given]: '$part' not passed on"
            failures=$((failures + 1))
        fi
    done
}

check "" "" ""
check "-L threads" "" "-L threads"
check "-E Slow" "|Slow" ""
check "-E A.* -R B --exclude-regex=C --exclude-regex D -j2" "|A.* |C |D" "-R B -j2"
exit $((failures > 0))

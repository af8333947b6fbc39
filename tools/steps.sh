# Sourced by the demo and the test scripts: one line per step, its whole
# output kept in a log that is shown (its end) and named only when the step
# fails. STEP_OWNER names the script in the failure line.
step() {
    local what=$1 log=$2 start=$SECONDS
    shift 2
    printf '%s… ' "$what"
    if "$@" >"$log" 2>&1 </dev/null; then
        printf 'done (%d s)\n' $((SECONDS - start))
    else
        printf 'failed\n'
        tail -n 40 "$log" >&2
        echo "${STEP_OWNER:-step}: $what failed; the whole log is $log" >&2
        exit 1
    fi
}

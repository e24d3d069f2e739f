#!/usr/bin/env bash
# Runs the example host in a temporary folder of its own, then twice in a row on one storage folder
# (the second run finds the accounts and the network's state of the first), and checks the exit
# status and the summary line of each run.
set -u

# run ARGUMENTS...: one run of the host; fails unless every step passed.
run() {
  local output status summary
  output=$("$host" "$@" 2>&1)
  status=$?
  printf '%s\n' "$output"
  summary=$(printf '%s\n' "$output" | grep '^Summary: ')
  if [[ $status -ne 0 ]]; then echo "host_app $* exited with $status"; return 1; fi
  if [[ ! "$summary" =~ ^Summary:\ ([0-9]+)\ of\ ([0-9]+)\ steps\ passed$ ]] || [[ ${BASH_REMATCH[1]} != "${BASH_REMATCH[2]}" ]]; then
    echo "unexpected summary of host_app $*: '$summary'"
    return 1
  fi
}

host="$1"
storage=$(mktemp -d)
trap 'rm -rf "$storage"' EXIT
run || exit 1
run --storage "$storage" || exit 1
run --storage "$storage" || exit 1

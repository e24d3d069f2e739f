#!/usr/bin/env bash
# Runs the example host and checks its exit status and its summary line.
set -u
output=$("$1" 2>&1)
status=$?
printf '%s\n' "$output"
summary=$(printf '%s\n' "$output" | grep '^Summary: ')
if [[ $status -ne 0 ]]; then echo "host_app exited with $status"; exit 1; fi
if [[ ! "$summary" =~ ^Summary:\ ([0-9]+)\ of\ ([0-9]+)\ steps\ passed$ ]] || [[ ${BASH_REMATCH[1]} != "${BASH_REMATCH[2]}" ]]; then
  echo "unexpected summary: '$summary'"
  exit 1
fi

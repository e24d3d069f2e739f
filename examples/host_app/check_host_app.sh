#!/usr/bin/env bash
# Runs the example host and checks its exit status, its summary line, and the screen pictures it
# says it saved: each a PNG file, among them both accounts' liveness screens.
set -u
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
output=$("$1" --pictures "$pictures" 2>&1)
status=$?
printf '%s\n' "$output"
summary=$(printf '%s\n' "$output" | grep '^Summary: ')
if [[ $status -ne 0 ]]; then echo "host_app exited with $status"; exit 1; fi
if [[ ! "$summary" =~ ^Summary:\ ([0-9]+)\ of\ ([0-9]+)\ steps\ passed$ ]] || [[ ${BASH_REMATCH[1]} != "${BASH_REMATCH[2]}" ]]; then
  echo "unexpected summary: '$summary'"
  exit 1
fi
saved=$(printf '%s\n' "$output" | sed -n 's/^   picture: //p')
for file in $saved; do
  if [[ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]]; then
    echo "not a PNG picture: $file"
    exit 1
  fi
done
for screen in alice-liveness-check alice-liveness-camera-done bob-liveness-check bob-liveness-camera-done; do
  if ! printf '%s\n' "$saved" | grep -q -- "-$screen.png\$"; then echo "no picture of $screen"; exit 1; fi
done

#!/usr/bin/env bash
# Runs the example host in a temporary folder of its own, then twice in a row on one storage folder
# (the second run finds the accounts and the network's state of the first), and checks the exit
# status and the summary line of each run, and the screen pictures each says it saved: PNG files,
# among them, on the first run, every screen of both accounts' liveness checks and of the passport
# check. The console never shows the example passport's document number, dates or MRZ key.
set -u

# run ARGUMENTS...: one run of the host; fails unless every step passed, every picture is a PNG and
# the console holds none of the passport's data. Leaves the console in `output` and the pictures'
# paths in `saved`.
run() {
  local status summary file secret
  output=$("$host" --pictures "$pictures" "$@" 2>&1)
  status=$?
  printf '%s\n' "$output"
  summary=$(printf '%s\n' "$output" | grep '^Summary: ')
  if [[ $status -ne 0 ]]; then echo "host_app $* exited with $status"; return 1; fi
  if [[ ! "$summary" =~ ^Summary:\ ([0-9]+)\ of\ ([0-9]+)\ steps\ passed$ ]] || [[ ${BASH_REMATCH[1]} != "${BASH_REMATCH[2]}" ]]; then
    echo "unexpected summary of host_app $*: '$summary'"
    return 1
  fi
  for secret in L898902C3 740812 320415 L898902C3674081223204153; do
    if printf '%s\n' "$output" | grep -qw -- "$secret"; then
      echo "host_app $* shows the passport's $secret on the console"
      return 1
    fi
  done
  saved=$(printf '%s\n' "$output" | sed -n 's/^   picture: //p')
  for file in $saved; do
    if [[ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]]; then
      echo "not a PNG picture: $file"
      return 1
    fi
  done
}

host="$1"
storage=$(mktemp -d)
pictures=$(mktemp -d)
trap 'rm -rf "$storage" "$pictures"' EXIT
run || exit 1
# The passport check's lines are there, with the typed data and the key masked.
for line in '*********: ****** : ******' 'Mrz key: ************************'; do
  if ! printf '%s\n' "$output" | grep -qxF -- "$line"; then echo "no line '$line'"; exit 1; fi
done
for screen in alice-liveness-check alice-liveness-camera-done bob-liveness-check bob-liveness-camera-done \
  alice-passport-liveness-check alice-passport-select-your-document alice-passport-enter-your-passport-details \
  alice-passport-reading-the-passport-chip; do
  if ! printf '%s\n' "$saved" | grep -q -- "-$screen.png\$"; then echo "no picture of $screen"; exit 1; fi
done
run --storage "$storage" || exit 1
run --storage "$storage" || exit 1

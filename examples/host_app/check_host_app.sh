#!/usr/bin/env bash
# Runs the example host in a temporary folder of its own and, at the same time, twice in a row on one
# storage folder (the second of these finds the accounts and the network's state of the first), and
# checks the exit status and the summary line of each run, and the screen pictures each says it
# saved: PNG files, among them, on the run in a temporary folder, every screen of both accounts'
# liveness checks and of the passport check. The console never shows the example passport's document
# number, dates or MRZ key.
set -u

# run NAME ARGUMENTS...: one run of the host, with a picture folder of its own; fails unless every
# step passed, every picture is a PNG and the console holds none of the passport's data. Its output
# goes to NAME.log, its pictures' paths to NAME.saved.
run() {
  local name=$1 status summary file secret
  shift
  "$host" --pictures "$work/$name-pictures" "$@" >"$work/$name.log" 2>&1
  status=$?
  summary=$(grep '^Summary: ' "$work/$name.log")
  if [[ $status -ne 0 ]]; then echo "host_app $* exited with $status"; return 1; fi
  if [[ ! "$summary" =~ ^Summary:\ ([0-9]+)\ of\ ([0-9]+)\ steps\ passed$ ]] || [[ ${BASH_REMATCH[1]} != "${BASH_REMATCH[2]}" ]]; then
    echo "unexpected summary of host_app $*: '$summary'"
    return 1
  fi
  for secret in L898902C3 740812 320415 L898902C3674081223204153; do
    if grep -qw -- "$secret" "$work/$name.log"; then
      echo "host_app $* shows the passport's $secret on the console"
      return 1
    fi
  done
  sed -n 's/^   picture: //p' "$work/$name.log" >"$work/$name.saved"
  while read -r file; do
    if [[ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]]; then
      echo "not a PNG picture: $file"
      return 1
    fi
  done <"$work/$name.saved"
}

host="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/storage"
run temporary >"$work/temporary.result" 2>&1 &
temporary=$!
run stored --storage "$work/storage" >"$work/stored.result" 2>&1 &&
  run restarted --storage "$work/storage" >>"$work/stored.result" 2>&1
stored_status=$?
wait "$temporary"
temporary_status=$?
for name in temporary stored restarted; do
  if [[ -f "$work/$name.log" ]]; then
    echo "== host_app run '$name'"
    cat "$work/$name.log"
  fi
done
cat "$work/temporary.result" "$work/stored.result"
[[ $temporary_status -eq 0 && $stored_status -eq 0 ]] || exit 1
# The passport check's lines are there, with the typed data and the key masked.
for line in '*********: ****** : ******' 'Mrz key: ************************'; do
  if ! grep -qxF -- "$line" "$work/temporary.log"; then echo "no line '$line'"; exit 1; fi
done
for screen in alice-liveness-check alice-liveness-camera-done bob-liveness-check bob-liveness-camera-done \
  alice-passport-liveness-check alice-passport-select-your-document alice-passport-enter-your-passport-details \
  alice-passport-reading-the-passport-chip; do
  if ! grep -q -- "-$screen.png\$" "$work/temporary.saved"; then echo "no picture of $screen"; exit 1; fi
done

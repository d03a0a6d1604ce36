#!/usr/bin/env bash
# Builds the desktop program and starts it on a fresh copy of the bundled
# sample study area (build/release/sample-area), so that what is saved while
# trying it stays out of the source tree. Without a display it runs the batch
# tool on that copy instead, so the walkthrough's model steps can be seen on
# any machine.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrive_ensure_packages

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DOMBRIVE_BENCH=OFF
cmake --build build/release -j "$(nproc)"
root="$(pwd)"
area="$root/build/release/sample-area"
mkdir -p "$area"
# The sample's own files, as committed; anything saved there earlier stays.
cp examples/sample/*.dat examples/sample/sample.OMB "$area/"
cd "$area"
if [ -x "$root/build/release/app/ombrive" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    exec "$root/build/release/app/ombrive"
fi

batch="$root/build/release/batch/ombrive-batch"
out="$root/build/release/sample-run"
mkdir -p "$out"
echo
echo "No display available (or no desktop program built): running the batch tool on the sample."
echo "Results go to $out; the sample itself is not changed."

# One line per record of a CSV table written by "export": its label, a tab,
# and the sum of its values. The label may be quoted.
row_totals() {
    awk '{ sub(/\r$/, "") } NR > 1 {
        label = $0
        if (match(label, /^"([^"]|"")*"/)) {
            label = substr(label, 2, RLENGTH - 2); rest = substr($0, RLENGTH + 1)
            gsub(/""/, "\"", label)
        } else {
            label = $0; sub(/,.*/, "", label); rest = substr($0, length(label) + 1)
        }
        n = split(substr(rest, 2), v, ","); t = 0
        for (i = 1; i <= n; i++) t += v[i]
        printf "%s\t%.0f\n", label, t
    }' "$1"
}

echo
echo "== ombrive-batch load sample info (first lines)"
"$batch" load sample info | head -n 5

echo
echo "== ombrive-batch load sample simulate export E ...   (the model at the saved beta, for comparison)"
"$batch" load sample export E "$out/E-osservato.csv" simulate export E "$out/E-simulato.csv"

# Calibrate first, against the observed E, P and Fij: fit beta, balance W,
# report; only then press "Simula", which replaces E and P by the model's.
echo
echo "== ombrive-batch load sample fit-beta calibrate-w --until 1e-4 --max 1000 report ... simulate ... save"
"$batch" --history "$out/storia.csv" load sample \
    fit-beta \
    calibrate-w --until 1e-4 --max 1000 export W "$out/W-calibrato.csv" \
    report "$out/rapporto.html" --json "$out/rapporto.json" \
    save "$out/calibrato.OMB" \
    simulate export E "$out/E-finale.csv" \
    save "$out/risultato.OMB" | grep -v '^press=' | grep -v '^eval=' || status=$?
# 3: every step ran, but a run did not settle (its reason is on stderr).
[ "${status:-0}" -eq 0 ] || [ "${status:-0}" -eq 3 ] || exit "$status"

echo
echo "== Jobs by location (row totals of E)"
paste <(row_totals "$out/E-osservato.csv") <(row_totals "$out/E-simulato.csv" | cut -f2) \
      <(row_totals "$out/E-finale.csv" | cut -f2) |
    awk -F'\t' 'BEGIN { printf "%-28s %10s %10s %10s\n", "", "observed", "beta 0.150", "calibrated" }
                { printf "%-28s %10s %10s %10s\n", $1, $2, $3, $4; o += $2; s += $3; f += $4 }
                END { printf "%-28s %10s %10s %10s\n", "Total", o, s, f }'
echo
echo "\"observed\": E as saved in sample.OMB; \"beta 0.150\": one \"Simula\" with the saved beta;"
echo "\"calibrated\": one \"Simula\" after fit-beta and \"Calib. W\" balanced against the observed data."
echo "Files written: $out (calibrato.OMB before the Simula, risultato.OMB after it, the report"
echo "rapporto.html, every press in storia.csv)."

#!/usr/bin/env bash
# Runs the benchmarks, each against its baseline on the same data in the same run, and prints
# both rates, their ratio and the peak memory. Usage: bench/run-all.sh [build folder]
# (default: build). The CSV run has no exporter, so Orvane ends with status 1 there. CSV_LINES
# sets the size of the CSV benchmark (default 1000000); RESAMPLE_BENCH_SIZES the image sizes of the
# rectification benchmark (default "2000 8000"; "500 1000" is a quick run). The database
# benchmark needs the test server (eval "$(bash tests/support/pg-test-server.sh start)").
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN=$BUILD/bin
LINES=${CSV_LINES:-1000000}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

# Runs a command under /usr/bin/time; sets SECONDS_TAKEN and PEAK_KIB.
measure() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || true
    read -r SECONDS_TAKEN PEAK_KIB < <(tail -n 1 "$WORK/time.txt")
}

rate() { python3 -c "import sys; print(f'{int(sys.argv[1]) / max(float(sys.argv[2]), 0.001):,.0f}')" "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[2]) / max(float(sys.argv[1]), 0.001):.2f}')" "$@"; }
mib() { python3 -c "import sys; print(f'{int(sys.argv[1]) / 1024:.0f} MiB')" "$@"; }

echo "== CSV import: $LINES lines x 10 columns, Orvane against Python's csv module"
python3 - "$WORK/source.csv" "$LINES" <<'PY'
import sys
path, lines = sys.argv[1], int(sys.argv[2])
sensors = ("DMC", "UCX", "ADS")
with open(path, "w", encoding="utf-8", newline="\n") as out:
    out.write("name;sensor;remark;id;bands;offset;west;south;date;time\n")
    for i in range(lines):
        out.write(f"image_{i:07d}.tif;{sensors[i % 3]};Aufnahme Nr. {i};{i};{1 + i % 16};"
                  f"{i % 2000 - 1000};{-10 + (i % 2000) * 0.01:.6f};{40 + (i % 1000) * 0.01:.6f};"
                  f"{1 + i % 28}.{1 + i % 12}.{1990 + i % 30};{i % 24}:{i % 60}:{(i * 7) % 60}\n")
PY
cat >"$WORK/format.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte><name>name</name><optional>false</optional><datentyp><string/></datentyp></spalte>
	<spalte><name>sensor</name><optional>false</optional><datentyp><string/></datentyp></spalte>
	<spalte><name>remark</name><optional>false</optional><datentyp><string/></datentyp></spalte>
	<spalte><name>id</name><optional>false</optional><datentyp><integer><minWert>0</minWert><maxWert>2000000000</maxWert></integer></datentyp></spalte>
	<spalte><name>bands</name><optional>false</optional><datentyp><integer><minWert>1</minWert><maxWert>16</maxWert></integer></datentyp></spalte>
	<spalte><name>offset</name><optional>false</optional><datentyp><integer><minWert>-1000</minWert><maxWert>1000</maxWert></integer></datentyp></spalte>
	<spalte><name>west</name><optional>false</optional><datentyp><double><minWert>-180</minWert><maxWert>180</maxWert></double></datentyp></spalte>
	<spalte><name>south</name><optional>false</optional><datentyp><double><minWert>-90</minWert><maxWert>90</maxWert></double></datentyp></spalte>
	<spalte><name>date</name><optional>false</optional><datentyp><datum/></datentyp></spalte>
	<spalte><name>time</name><optional>false</optional><datentyp><zeit/></datentyp></spalte>
</CSVInputXML>
XML
SIZE=$(stat -c %s "$WORK/source.csv")
mkdir -p "$WORK/appdata"
measure env APPDATA="$WORK/appdata" "$BIN/Orvane" --importer=CSV \
    -dataStorageFormatFile="$WORK/format.xml" -sourceFile="$WORK/source.csv"
ORVANE_S=$SECONDS_TAKEN ORVANE_KIB=$PEAK_KIB
grep -o "[0-9]* data sets read and validated!" "$WORK/err.txt" || cat "$WORK/err.txt"
measure python3 "$ROOT/bench/csv_baseline.py" "$WORK/source.csv"
PY_S=$SECONDS_TAKEN PY_KIB=$PEAK_KIB
echo "python: $(cat "$WORK/out.txt") (accepted, rejected)"
echo "file size:  $(mib $((SIZE / 1024)))"
echo "Orvane:     $(rate "$LINES" "$ORVANE_S") records/s, ${ORVANE_S} s, peak $(mib "$ORVANE_KIB")"
echo "Python csv: $(rate "$LINES" "$PY_S") records/s, ${PY_S} s, peak $(mib "$PY_KIB")"
echo "ratio (Orvane rate / Python rate): $(ratio "$ORVANE_S" "$PY_S")"
rm -f "$WORK/source.csv"

echo
echo "== Directory listing (bench_filedir_listing; its find baseline is printed by it when present)"
"$BIN/bench_filedir_listing" || true

echo
echo "== ISO export (bench_exporter_image_manager)"
"$BIN/bench_exporter_image_manager" || true

echo
echo "== Database import (bench_importer_db; needs the test server)"
if [ -n "${ORVANE_TEST_PGHOST:-}" ] && [ -x "$BIN/bench_importer_db" ]; then
    "$BIN/bench_importer_db" || true
else
    echo "skipped: no test server (ORVANE_TEST_PGHOST unset)"
fi

echo
echo "== Rectification: resampleprocess against gdalwarp (bench_resample; RESAMPLE_BENCH_SIZES, default \"2000 8000\")"
"$BIN/bench_resample" "$BIN/imagine/bin" || true

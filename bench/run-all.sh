#!/usr/bin/env bash
# Runs the benchmarks, each against its baseline on the same data in the same run, and prints
# both rates, their ratio and the peak memory. Usage: bench/run-all.sh [build folder]
# (default: build). CSV_LINES, ISO_RECORDS, DB_ROWS, QUVA_RECORDS and VORLE_RECORDS set the sizes
# (defaults 1000000, 50000, 1000000, 100000 and 1000), TOLB_ROWS and TOLB_FILES those of the
# historic-map import (10000 and 50000) and TOLB_ROUNDS its rounds (5); RESAMPLE_BENCH_SIZES the image sizes of the
# rectification benchmark (default "2000 8000"; "500 1000" is a quick run), RESAMPLE_JP2_BENCH_SIZES
# those of the rectification to JPEG 2000 (default "4000 8000"), AUTOSYNC_BENCH_SIZES
# those of the automatic synchronisation (default "2000 4000") and COMPRESSION_BENCH_SIZES those
# of the JPEG 2000 compression (default "4096 8192 16384", COMPRESSION_ALL_CORES_SIZES those of its
# all-cores run, default "4096 16384"); VIEWER_BENCH_SIZE the large image of
# the image view (default 20000); DALV_BENCH_SIZE the PAN image of the satellite production
# workflow (default 4000) and KREF_BENCH_SIZE the radar image of the 8-bit model (default 8000);
# SUBSET_BENCH_SIZE the input of the image subset (default 8000), IMAGING_BENCH_SIZES those of the
# stretch and of the opening (default "8192 16384") and PANSHARPEN_BENCH_SIZE the panchromatic
# image of the pan-sharpening (default 8000).
# SCRIPTHOST_RECORDS, BATCH_RECORDS and BATCH_PROGRAM_RUNS set the records of the script host and
# of the batch-command exporter (100000, 100000 and 500), BENCH_ROUNDS their rounds (5).
# STARTUP_BENCH_ROUNDS the interleaved rounds of the start-up benchmark (default 21).
# The CSV and database runs have no
# exporter, so Orvane ends with status 1 there. The database benchmark starts and stops its own
# throw-away PostgreSQL server (on loopback, in a temporary folder), unless ORVANE_TEST_PG*
# describe a running one.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN=$BUILD/bin
LINES=${CSV_LINES:-1000000}
ISO_RECORDS=${ISO_RECORDS:-50000}
DB_ROWS=${DB_ROWS:-1000000}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-run-all.XXXXXX")
STARTED_PG=""
cleanup() {
    rm -rf "$WORK"
    if [ -n "$STARTED_PG" ]; then
        bash "$ROOT/tests/support/pg-test-server.sh" stop "$STARTED_PG"
    fi
}
trap cleanup EXIT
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
echo "== Script host: ${SCRIPTHOST_RECORDS:-100000} records of a one-line script and of an empty one, against the same exec loop in python3, in turns (bench_scripthost)"
"$BIN/bench_scripthost" "${SCRIPTHOST_RECORDS:-100000}" "${BENCH_ROUNDS:-5}" || true

echo
echo "== Batch-command exporter: ${BATCH_RECORDS:-100000} records of a line-building script against a python3 exec loop, ${BATCH_PROGRAM_RUNS:-500} program starts against xargs -n 1, in turns (bench_exporter_batch)"
"$BIN/bench_exporter_batch" "${BATCH_RECORDS:-100000}" "${BENCH_ROUNDS:-5}" "${BATCH_PROGRAM_RUNS:-500}" || true

echo "== Start-up: Orvane --help against gdalinfo --version, and a File/Dir batch run over 40,000 files in 2,000 folders against find, whole processes interleaved (bench_startup; STARTUP_BENCH_ROUNDS, default 21)"
"$BIN/bench_startup" "$BIN/Orvane" "${STARTUP_BENCH_ROUNDS:-21}" || true

echo
echo "== Directory listing: 100,000 files in 5,000 folders, Orvane against find"
"$BIN/bench_filedir_listing" || true

echo
echo "== ISO export: $ISO_RECORDS documents, Orvane against a C writer (temporary file + rename)"
"$BIN/bench_exporter_image_manager" "$ISO_RECORDS" || true

echo
echo "== ISO record creator against the ISO export (bench_iso_xml_creator)"
"$BIN/bench_iso_xml_creator" || true

echo
echo "== Database import: $DB_ROWS rows x 2 columns, Orvane against psql \\copy ... to stdout"
PG_SERVER=$ROOT/tests/support/pg-test-server.sh
if [ -z "${ORVANE_TEST_PGHOST:-}" ]; then
    if server=$(bash "$PG_SERVER" start); then
        eval "$server"
        STARTED_PG=$ORVANE_TEST_PGDIR
    else
        echo "skipped: the test server did not start"
    fi
fi
if [ -n "${ORVANE_TEST_PGHOST:-}" ]; then
    # The password goes through the environment, never on a command line.
    export PGPASSWORD=$ORVANE_TEST_PGPASSWORD
    mkdir -p "$WORK/appdata"
    cat >"$WORK/db-format.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<CSVInputXML>
	<spalte><name>id</name><optional>false</optional><datentyp><integer/></datentyp></spalte>
	<spalte><name>name</name><optional>false</optional><datentyp><string/></datentyp></spalte>
</CSVInputXML>
XML
    query() { echo "SELECT g AS id, 'Karte ' || g AS name FROM generate_series(1, $1) AS g"; }
    # Orvane imports (and keeps) every row; the run has no exporter, so it ends with status 1.
    import_rows() {
        query "$1" >"$WORK/query.sql"
        measure env APPDATA="$WORK/appdata" "$BIN/Orvane" --importer=Database \
            -dataStorageFormatFile="$WORK/db-format.xml" -sourceFile="$WORK/query.sql" \
            -DBType=PostgreSQL -DBUsername="$ORVANE_TEST_PGUSER" \
            -DBConnectionString="host=$ORVANE_TEST_PGHOST port=$ORVANE_TEST_PGPORT dbname=$ORVANE_TEST_PGDATABASE"
        grep -o "[0-9]* data sets read and validated!" "$WORK/err.txt" || cat "$WORK/err.txt"
    }
    TENTH=$((DB_ROWS / 10))
    import_rows "$TENTH"
    TENTH_KIB=$PEAK_KIB
    import_rows "$DB_ROWS"
    ORVANE_S=$SECONDS_TAKEN ORVANE_KIB=$PEAK_KIB
    measure psql -X -q -h "$ORVANE_TEST_PGHOST" -p "$ORVANE_TEST_PGPORT" -U "$ORVANE_TEST_PGUSER" \
        -d "$ORVANE_TEST_PGDATABASE" -c "\\copy ($(query "$DB_ROWS")) to stdout"
    PSQL_S=$SECONDS_TAKEN PSQL_KIB=$PEAK_KIB
    echo "psql: $(wc -l <"$WORK/out.txt") lines written"
    rm -f "$WORK/out.txt"
    echo "Orvane:     $(rate "$DB_ROWS" "$ORVANE_S") rows/s, ${ORVANE_S} s, peak $(mib "$ORVANE_KIB")"
    echo "psql \\copy: $(rate "$DB_ROWS" "$PSQL_S") rows/s, ${PSQL_S} s, peak $(mib "$PSQL_KIB")"
    echo "ratio (Orvane rate / psql rate): $(ratio "$ORVANE_S" "$PSQL_S")"
    python3 -c "import sys; print(f'memory growth per stored row: {(int(sys.argv[2]) - int(sys.argv[1])) * 1024 / (int(sys.argv[4]) - int(sys.argv[3])):.0f} bytes (peak {int(sys.argv[1]) / 1024:.0f} MiB at {int(sys.argv[3]):,} rows, {int(sys.argv[2]) / 1024:.0f} MiB at {int(sys.argv[4]):,})')" \
        "$TENTH_KIB" "$ORVANE_KIB" "$TENTH" "$DB_ROWS"
    if [ -x "$BIN/bench_importer_db" ]; then
        echo "-- the importer alone, streamed (rows skipped) and stored (bench_importer_db)"
        "$BIN/bench_importer_db" "$DB_ROWS" || true
    fi
fi

echo
echo "== Aerial-photo metadata initialisation: ${QUVA_RECORDS:-100000} records against a prepared libpq loop, image mapping against find (bench_quva_metadata)"
# Uses the database server of the section above; without one only the mapping is measured.
"$BIN/bench_quva_metadata" "${QUVA_RECORDS:-100000}" || true

echo
echo "== Comparison-viewer data preparation: ${VORLE_RECORDS:-1000} records x 2 image sets x 5 stretches against a libpq loop of the same statements (bench_vorle)"
"$BIN/bench_vorle" "${VORLE_RECORDS:-1000}" || true

echo
echo "== Shape files: readShapeFile through VE_VUROR against ogr2ogr -f GeoJSON, 100,000 polygons, interleaved, medians (bench_shapefile)"
"$BIN/bench_shapefile" "$BUILD/tests/support/VE_VUROR" 100000 || true

echo
echo "== HTCondor packing: blocks of 10000, 100 and 1 records against the records written once plus one settings file per block, interleaved, medians (bench_condor_packing)"
"$BIN/bench_condor_packing" || true

echo
echo "== HTCondor monitor: one refresh of 10,000 jobs and 1,000 slots against the bare condor_q and condor_status calls, interleaved, medians (bench_condor_monitor)"
"$BIN/bench_condor_monitor" 2>/dev/null || true

echo
echo "== Historic-map import: ${TOLB_ROWS:-10000} archive rows (500 known) through psqlODBC, ${TOLB_FILES:-50000} files in 500 folders, against find plus one psql read, medians of ${TOLB_ROUNDS:-5} rounds in turn (bench_tolb_importer)"
"$BIN/bench_tolb_importer" "${TOLB_ROWS:-10000}" "${TOLB_FILES:-50000}" "${TOLB_ROUNDS:-5}" || true

echo
echo "== JPEG 2000 compression: Pyknor against gdal_translate, default settings (bench_compression; COMPRESSION_BENCH_SIZES, default \"4096 8192 16384\")"
# shellcheck disable=SC2086 # the sizes are separate arguments
"$BIN/bench_compression" ${COMPRESSION_BENCH_SIZES:-4096 8192 16384} || true
echo
echo "== JPEG 2000 compression on all cores: both sides with GDAL_NUM_THREADS=ALL_CPUS, three interleaved pairs per size, median of the pair ratios, byte identity (bench_compression --all-cores; COMPRESSION_ALL_CORES_SIZES, default \"4096 16384\")"
# shellcheck disable=SC2086 # the sizes are separate arguments
"$BIN/bench_compression" --all-cores ${COMPRESSION_ALL_CORES_SIZES:-4096 16384} || true

echo
echo "== Rectification: resampleprocess against gdalwarp (bench_resample; RESAMPLE_BENCH_SIZES, default \"2000 8000\")"
"$BIN/bench_resample" "$BIN/imagine/bin" || true

echo
echo "== Rectification to JPEG 2000: resampleprocess against gdalwarp + gdal_translate, ratio 10 (bench_resample --jp2; RESAMPLE_JP2_BENCH_SIZES, default \"4000 8000\")"
# shellcheck disable=SC2086 # the sizes are separate arguments
"$BIN/bench_resample" --jp2 "$BIN/imagine/bin" ${RESAMPLE_JP2_BENCH_SIZES:-4000 8000} || true

echo
echo "== Automatic synchronisation: autosyncImage against gdalwarp (bench_autosync; AUTOSYNC_BENCH_SIZES, default \"2000 4000\")"
# shellcheck disable=SC2086 # the sizes are separate arguments
"$BIN/bench_autosync" "$BUILD/tests/support/VE_VUROR" ${AUTOSYNC_BENCH_SIZES:-2000 4000} || true

echo
echo "== Satellite production (DALV): one QuickBird record through Orvane against the same programs through VE_VUROR (bench_dalv_workflow; DALV_BENCH_SIZE, default 4000)"
"$BIN/bench_dalv_workflow" "$BIN/Orvane" "$BUILD/tests/support/VE_VUROR" "${DALV_BENCH_SIZE:-4000}" || true

echo
echo "== Radar 8-bit model (KREF): KREF_RE_IM_2_M.pmdl against gdal_translate -scale (bench_kref_amplitude; KREF_BENCH_SIZE, default 8000)"
"$BIN/bench_kref_amplitude" "$BIN/imagine/bin/modeler" "${KREF_BENCH_SIZE:-8000}" || true

echo
echo "== Image view: bench_viewer against the same GDAL reads (VIEWER_BENCH_SIZE, default 20000; writes about 2 GB of fixtures into its scratch folder)"
"$BIN/bench_viewer" "${VIEWER_BENCH_SIZE:-20000}" || true

echo
echo "== Image subset: createSubset through the shell host against gdal_translate -srcwin, alternately, medians (bench_subset; SUBSET_BENCH_SIZE, default 8000)"
"$BIN/bench_subset" "$BIN/imagine/bin" "$BUILD/tests/support/VE_VUROR" "${SUBSET_BENCH_SIZE:-8000}" || true

echo
echo "== Image opening and stretch: the image creator against gdalinfo -approx_stats and gdal_translate -scale, alternately, medians (bench_imaging; IMAGING_BENCH_SIZES, default \"8192 16384\")"
# shellcheck disable=SC2086 # the sizes are separate arguments
"$BIN/bench_imaging" ${IMAGING_BENCH_SIZES:-8192 16384} || true

echo
echo "== Image headers: Image::open against a GDAL loop, and a 20000 x 20000 x 3 HFA header against a 100 x 100 one, alternately, medians (bench_image_header)"
if [ -x "$BIN/bench_image_header" ]; then
    "$BIN/bench_image_header" || true
fi

echo
echo "== Pan-sharpening: Brovey against gdal_pansharpen.py, alternately, medians and peak memory (bench_pansharpen; PANSHARPEN_BENCH_SIZE, default 8000)"
"$BIN/bench_pansharpen" "${PANSHARPEN_BENCH_SIZE:-8000}" || true

echo
echo "== Main window: import worker against OrvaneProject::importData, protocol view against a protocol file (bench_main_window_run)"
"$BIN/bench_main_window_run" "$LINES" 100000 || true

echo
echo "== Script editor: bench_script_editor (colours and line numbers) against a plain QTextEdit, 20,000 lines"
measure "$BIN/bench_script_editor" 20000
cat "$WORK/out.txt"
echo "peak memory (both editors in one process): $(mib "$PEAK_KIB")"

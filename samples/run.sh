#!/usr/bin/env bash
# The sample job: imports samples/images.csv and writes one ISO 19139 metadata document per
# sample image. Documents are written next to their images, so the images are copied into the
# output folder first. Arguments: build folder, output folder.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
OUT=$2
SAMPLES=$(cd "$(dirname "$0")" && pwd)

rm -f "$OUT"/images/*.xml "$OUT/protocol.txt"
mkdir -p "$OUT/images" "$OUT/appdata"
cp "$SAMPLES"/images/*.tif "$OUT/images/"

cd "$OUT"
# A private per-user folder keeps the job from changing the user's own settings.
status=0
APPDATA="$OUT/appdata" "$BUILD/bin/Orvane" \
    --importer=CSV -dataStorageFormatFile="$SAMPLES/images-format.xml" \
    -sourceFile="$SAMPLES/images.csv" \
    --exporter="ERDAS Apollo Image Manager" -exporterMappingFile="$SAMPLES/images-mapping.xml" \
    -contactPerson="Anna Berg" -contactOrganisation="Landesamt für Vermessung" \
    -contactEmail=anna.berg@example.org -contactCity=München -contactCountry=Deutschland \
    --programSettings -useExternalFileForProtocol=true \
    -filenameOfExternalProtocol="$OUT/protocol.txt" || status=$?

echo
echo "Protocol ($OUT/protocol.txt):"
cat "$OUT/protocol.txt"
echo
echo "Documents:"
ls -1 "$OUT"/images/*.xml

# Check the documents against the ISO 19139 schemas the repository carries for its tests.
SCHEMAS="$SAMPLES/../tests/data/schemas/iso19139"
if [ -d "$SCHEMAS" ] && command -v xmllint >/dev/null; then
    SCHEMAS=$(cd "$SCHEMAS" && pwd)
    XML_CATALOG_FILES="$SCHEMAS/catalog.xml" xmllint --noout --nonet \
        --schema "$SCHEMAS/schemas.isotc211.org/19139/-/gmd/1.0/gmd.xsd" "$OUT"/images/*.xml \
        2>&1 | grep -v 'Skipping import' || true
fi
exit $status

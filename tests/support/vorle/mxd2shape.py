#!/usr/bin/python3
# Stand-in for the map-document converter of the VORLE data preparation. ArcGIS map documents
# cannot be read here, so the tests write the ".mxd" as JSON:
#   {"footprint": [[x, y], ...]            a line (or {"point": [x, y]} for a point shape),
#    "passes": [{"arcs": [[[x, y], ...], ...], "polygons": [[[x, y], ...], ...],
#                "texts": [{"x": .., "y": .., "label": ".."}, ...]}, ...],
#    "fail": true                          exit status 1 without output,
#    "hold": {"marker": path, "release": path}
#                                          on the first call only (the marker does not exist
#                                          yet): creates the marker, then kills the calling run
#                                          (kill -9) or, with "release", waits up to 600 s for
#                                          that file before it goes on}
# Called as: mxd2shape.py <map document> <output path>. Writes footprint_0.shp and, per pass n,
# annotationsL_n.shp, annotationsP_n.shp and text_n.shp (only the kinds the pass lists) into the
# output path taken as a folder. Appends its argument vector as one JSON line to the file named
# by VORLE_CONVERTER_LOG, when set.
import json
import os
import signal
import sys
import time

from osgeo import ogr


def write_layer(path, geometry_type, features, label=False):
    driver = ogr.GetDriverByName("ESRI Shapefile")
    if os.path.exists(path):
        driver.DeleteDataSource(path)
    source = driver.CreateDataSource(path)
    layer = source.CreateLayer(os.path.splitext(os.path.basename(path))[0], None, geometry_type)
    if label:
        layer.CreateField(ogr.FieldDefn("Label", ogr.OFTString))
    for geometry, text in features:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(geometry)
        if label:
            feature.SetField("Label", text)
        layer.CreateFeature(feature)
    source = None


def line(points):
    geometry = ogr.Geometry(ogr.wkbLineString)
    for x, y in points:
        geometry.AddPoint_2D(float(x), float(y))
    return geometry


def polygon(points):
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in list(points) + [points[0]]:
        ring.AddPoint_2D(float(x), float(y))
    geometry = ogr.Geometry(ogr.wkbPolygon)
    geometry.AddGeometry(ring)
    return geometry


def point(x, y):
    geometry = ogr.Geometry(ogr.wkbPoint)
    geometry.AddPoint_2D(float(x), float(y))
    return geometry


def main(argv):
    log = os.environ.get("VORLE_CONVERTER_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as out:
            out.write(json.dumps(argv) + "\n")
    if len(argv) != 3:
        sys.stderr.write("usage: mxd2shape.py <map document> <output path>\n")
        return 2
    with open(argv[1], encoding="utf-8") as source:
        document = json.load(source)
    hold = document.get("hold")
    if hold and not os.path.exists(hold["marker"]):
        open(hold["marker"], "w").close()
        if "release" not in hold:
            os.kill(os.getppid(), signal.SIGKILL)
            return 1
        for _ in range(60000):
            if os.path.exists(hold["release"]):
                break
            time.sleep(0.01)
    if document.get("fail"):
        sys.stderr.write("conversion refused\n")
        return 1
    folder = argv[2]
    os.makedirs(folder, exist_ok=True)
    footprint = document["footprint"]
    if isinstance(footprint, dict):
        write_layer(os.path.join(folder, "footprint_0.shp"), ogr.wkbPoint,
                    [(point(*footprint["point"]), None)])
    else:
        write_layer(os.path.join(folder, "footprint_0.shp"), ogr.wkbLineString,
                    [(line(footprint), None)])
    for n, content in enumerate(document.get("passes", [])):
        if "arcs" in content:
            write_layer(os.path.join(folder, "annotationsL_%d.shp" % n), ogr.wkbLineString,
                        [(line(points), None) for points in content["arcs"]])
        if "polygons" in content:
            write_layer(os.path.join(folder, "annotationsP_%d.shp" % n), ogr.wkbPolygon,
                        [(polygon(points), None) for points in content["polygons"]])
        if "texts" in content:
            write_layer(os.path.join(folder, "text_%d.shp" % n), ogr.wkbPoint,
                        [(point(t["x"], t["y"]), t["label"]) for t in content["texts"]],
                        label=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

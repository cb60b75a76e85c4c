#!/usr/bin/env python3
"""Reads an ISO 19139 document with OWSLib, as catalogue servers and desktop GIS clients do, and
prints what it found as key=value lines (UTF-8; backslash and line breaks escaped as \\\\, \\n).
Keys whose value OWSLib does not find are left out. Exit status 2 when OWSLib cannot read the
document."""

import sys
import warnings

warnings.simplefilter("ignore")

from owslib.etree import etree  # noqa: E402
from owslib.iso import MD_Metadata  # noqa: E402


def emit(out, key, value):
    if value is None:
        return
    text = str(value).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
    out.append(key + "=" + text)


def main(path):
    try:
        md = MD_Metadata(etree.parse(path))
    except Exception as error:  # OWSLib raises whatever its parser raises
        sys.stderr.write("OWSLib cannot read %s: %s\n" % (path, error))
        return 2

    out = []
    emit(out, "datestamp", md.datestamp)
    for n, contact in enumerate(md.contact):
        for field in ("name", "organization", "position", "phone", "fax", "address", "city",
                      "postcode", "country", "email", "role"):
            emit(out, "contact.%d.%s" % (n, field), getattr(contact, field))

    identifications = md.identification
    if identifications is None:
        identifications = []
    elif not isinstance(identifications, list):
        identifications = [identifications]
    for ident in identifications[:1]:
        emit(out, "title", ident.title)
        emit(out, "alternatetitle", ident.alternatetitle)
        emit(out, "abstract", ident.abstract)
        for n, date in enumerate(ident.date):
            emit(out, "date.%d" % n, "%s|%s" % (date.date, date.type))
        n = 0
        for group in ident.keywords:
            for word in group["keywords"]:
                emit(out, "keyword.%d" % n, word)
                n += 1
        if ident.bbox is not None:
            emit(out, "bbox.minx", ident.bbox.minx)
            emit(out, "bbox.miny", ident.bbox.miny)
            emit(out, "bbox.maxx", ident.bbox.maxx)
            emit(out, "bbox.maxy", ident.bbox.maxy)
        emit(out, "temporal.begin", ident.temporalextent_start)
        emit(out, "temporal.end", ident.temporalextent_end)

    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: read_iso19139_owslib.py DOCUMENT\n")
        sys.exit(2)
    sys.exit(main(sys.argv[1]))

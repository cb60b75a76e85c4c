#!/usr/bin/env python3
"""Writes the About box's licence pages into a folder.

The libraries are those the program links; their versions come from the build (arguments
NAME=VERSION), their licence texts from Debian's copyright files of the installed packages.
Our own pages (agreements, style sheet) are copied from this folder.
"""
import argparse
import glob
import html
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_PAGES = ["licenseAgreement_de.html", "licenseAgreement_en.html", "styles.css"]
# Copyright files larger than this are cut to their general part (Boost's lists every file).
FULL_TEXT_LIMIT = 400 * 1024

# key, shown name, Debian packages whose copyright file holds the texts (patterns, first found
# wins), rights holders, licence name, published copy of the licence.
LIBRARIES = [
    ("qt", "Qt", ["libqt6core6*", "qt6-base-dev"], "The Qt Company Ltd. and other contributors",
     "GNU Lesser General Public License version 3", "https://www.gnu.org/licenses/lgpl-3.0.html"),
    ("gdal", "GDAL", ["libgdal[0-9]*", "libgdal-dev"], "Frank Warmerdam, Even Rouault and others",
     "MIT/X style licence", "https://gdal.org/license.html"),
    ("proj", "PROJ", ["libproj[0-9]*", "libproj-dev"], "Frank Warmerdam, Even Rouault and others",
     "MIT/X style licence", "https://proj.org/about.html#license"),
    ("openjpeg", "OpenJPEG (through GDAL)", ["libopenjp2-[0-9]*", "libopenjp2-7-dev"],
     "Université catholique de Louvain and other contributors", "BSD 2-clause licence",
     "https://opensource.org/licenses/BSD-2-Clause"),
    ("boost", "Boost (Boost.Locale)", ["libboost-locale1.*", "libboost1.*-dev"],
     "Artyom Beilis and the Boost contributors", "Boost Software License 1.0",
     "https://www.boost.org/LICENSE_1_0.txt"),
    ("icu", "ICU (through Boost.Locale)", ["libicu[0-9]*", "libicu-dev"],
     "Unicode, Inc. and others", "Unicode licence (ICU)", "https://www.unicode.org/copyright.html"),
    ("pugixml", "pugixml", ["libpugixml1*", "libpugixml-dev"], "Arseny Kapoulkine", "MIT licence",
     "https://opensource.org/licenses/MIT"),
    ("jsoncpp", "JsonCpp", ["libjsoncpp[0-9]*", "libjsoncpp-dev"],
     "Baptiste Lepilleur and the JsonCpp authors", "MIT licence",
     "https://opensource.org/licenses/MIT"),
    ("curl", "libcurl", ["libcurl4*", "libcurl4-openssl-dev"],
     "Daniel Stenberg and many contributors", "curl licence",
     "https://curl.se/docs/copyright.html"),
    ("libpq", "libpq (PostgreSQL)", ["libpq5", "libpq-dev"],
     "The PostgreSQL Global Development Group", "PostgreSQL licence",
     "https://www.postgresql.org/about/licence/"),
    ("unixodbc", "unixODBC", ["libodbc[0-9]*", "unixodbc-dev"], "Peter Harvey, Nick Gorham and others",
     "GNU Lesser General Public License version 2.1",
     "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html"),
    ("python", "Python", ["libpython{python_series}", "libpython3*"],
     "Python Software Foundation", "Python Software Foundation License",
     "https://docs.python.org/3/license.html"),
    ("pybind11", "pybind11", ["pybind11-dev"], "Wenzel Jakob and contributors",
     "BSD 3-clause licence", "https://opensource.org/licenses/BSD-3-Clause"),
]


def page_name(key):
    return "license_" + key + ".html"


def find_copyright(patterns, doc_root):
    for pattern in patterns:
        for folder in sorted(glob.glob(os.path.join(doc_root, pattern)), reverse=True):
            path = os.path.join(folder, "copyright")
            if os.path.isfile(path):
                return os.path.basename(folder), path
    return None, None


def paragraphs(text):
    current = []
    for line in text.splitlines():
        if line.strip():
            current.append(line)
        elif current:
            yield current
            current = []
    if current:
        yield current


def field(paragraph, name):
    prefix = name.lower() + ":"
    for line in paragraph:
        if line.lower().startswith(prefix):
            return line[len(prefix):].strip()
    return None


def general_part(text):
    """The header, the paragraphs for all files and the licences they name."""
    kept = []
    named = set()
    parts = list(paragraphs(text))
    for index, paragraph in enumerate(parts):
        files = field(paragraph, "Files")
        if index == 0 or (files is not None and files.split()[:1] == ["*"]):
            kept.append(paragraph)
            licence = field(paragraph, "License")
            if licence:
                named.update(word.strip("(),") for word in licence.split())
    for paragraph in parts[1:]:
        if field(paragraph, "Files") is None and field(paragraph, "License") in named:
            kept.append(paragraph)
    return "\n\n".join("\n".join(p) for p in kept) + "\n"


def common_licences(text, doc_root):
    """The texts of /usr/share/common-licenses that the copyright file refers to, in order."""
    folder = os.path.join(os.path.dirname(doc_root.rstrip("/")), "common-licenses")
    found = []
    for match in re.finditer(r"/usr/share/common-licenses/([A-Za-z0-9.+_-]+)", text):
        name = match.group(1).rstrip(".")
        path = os.path.join(folder, name)
        if name not in [n for n, _ in found] and os.path.isfile(path):
            found.append((name, path))
    return found


def write(path, content):
    with open(path, "w", encoding="utf-8") as out:
        out.write(content)


def page(title, body):
    return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n"
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\"/>\n"
            f"<title>{html.escape(title)}</title>\n</head>\n<body>\n{body}</body>\n</html>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--doc-root", default="/usr/share/doc")
    parser.add_argument("versions", nargs="*", help="key=version")
    args = parser.parse_args()
    versions = dict(item.split("=", 1) for item in args.versions)
    python_series = ".".join(versions.get("python", "3").split(".")[:2])

    os.makedirs(args.output, exist_ok=True)
    for name in OWN_PAGES:
        shutil.copyfile(os.path.join(HERE, name), os.path.join(args.output, name))

    sections = []
    for key, shown, patterns, holders, licence, url in LIBRARIES:
        patterns = [p.format(python_series=python_series) for p in patterns]
        package, path = find_copyright(patterns, args.doc_root)
        version = versions.get(key, "")
        if not version:
            print(f"make_licence_pages: no version given for {key}", file=sys.stderr)
            return 1
        if path:
            print(path)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            note = f"From the Debian package {package} (file /usr/share/doc/{package}/copyright)"
            if len(text.encode("utf-8")) > FULL_TEXT_LIMIT:
                text = general_part(text)
                note += ", its general part; the complete file lists the rights of every " \
                        "source file"
            body = (f"<h1>{html.escape(shown)} {html.escape(version)}</h1>\n"
                    f"<p>{html.escape(note)}.</p>\n<pre>{html.escape(text)}</pre>\n")
            # The full texts that Debian keeps once for all packages.
            for name, licence_path in common_licences(text, args.doc_root):
                print(licence_path)
                with open(licence_path, encoding="utf-8", errors="replace") as source:
                    body += (f"<h2>{html.escape(name)} (file {html.escape(licence_path)})</h2>\n"
                             f"<pre>{html.escape(source.read())}</pre>\n")
            body += "<p><a href=\"licensesOverview.html\">Back to the overview</a></p>\n"
        else:
            print(f"make_licence_pages: no Debian copyright file for {shown} "
                  f"({', '.join(patterns)})", file=sys.stderr)
            body = (f"<h1>{html.escape(shown)} {html.escape(version)}</h1>\n"
                    "<p>The licence text was not installed on the build machine; see the "
                    f"published copy: <a href=\"{url}\">{html.escape(url)}</a>.</p>\n")
        write(os.path.join(args.output, page_name(key)), page(shown, body))
        sections.append(
            f"<h3>{html.escape(shown)} <span class=\"version\" id=\"version-{key}\">"
            f"{html.escape(version)}</span></h3>\n"
            f"<p>{html.escape(holders)}<br/>{html.escape(licence)}<br/>\n"
            f"<a href=\"{page_name(key)}\">Licence text</a> &middot; "
            f"<a href=\"{url}\">{html.escape(url)}</a></p>\n")

    overview = ("<h2>Licence agreement of Orvane</h2>\n<p>"
                "<a href=\"licenseAgreement_de.html\">Deutsch</a> &middot; "
                "<a href=\"licenseAgreement_en.html\">English</a></p>\n"
                "<h2>Libraries used</h2>\n<p>This build of Orvane links the following libraries, "
                "in the versions shown.</p>\n" + "".join(sections))
    write(os.path.join(args.output, "licensesOverview.html"), page("Licences", overview))
    return 0


if __name__ == "__main__":
    sys.exit(main())

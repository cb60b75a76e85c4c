"""What the QUVA tool stand-ins share: each start is appended as one JSON line to the file named
by $ORVANE_STANDIN_LOG (when set), with the program's name and its arguments."""
import json
import os


def record(program, arguments):
    log = os.environ.get("ORVANE_STANDIN_LOG")
    if not log:
        return
    with open(log, "a", encoding="utf-8") as stream:
        stream.write(json.dumps({"program": program, "argv": arguments}) + "\n")


IMAGE_EXTENSIONS = (".tif", ".tiff", ".jpg", ".jp2", ".img")

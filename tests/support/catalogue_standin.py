#!/usr/bin/env python3
"""Stand-in for the catalogue service of an image catalogue server, for tests.

Start it with

    python3 catalogue_standin.py [--port 0] [--endpoint /erdas-apollo/kestova/catalogService]
                                 [--user NAME:PASSWORD ...] [--record FILE] [--tls]

It listens on 127.0.0.1 only (port 0: a free port), prints "PORT <n>" as its first line once it
accepts requests, and runs until it receives SIGTERM or SIGINT. With --tls it speaks https with
a throw-away self-signed certificate (made with the openssl tool), which no client should trust. tests/support/CatalogueStandIn.h
starts and stops it for C++ tests.

The service answers POST requests to the endpoint whose form-encoded body holds "requestData"
(the JSON request {"type", "options", "items"}) and "user". With --user, requests must carry
those Basic credentials, otherwise the answer is 401 with a Basic challenge. Answers are
{"response": "success", "responseData": ...} or {"response": "failure", "errorMessage": ...}.

- addItem: every item needs "name" and a known "type"; coverages, aggregates and granules need a
  "parent" that exists, granules a "co_file_uri". A granule without name is named after its file
  (the file name without folder and extension). The server assigns the name: the one asked for
  when it is free, otherwise the name with "_1", "_2", ... appended. responseData lists
  {"name": asked, "addedName": assigned}. One bad item refuses the whole request.
- updateItem: every item must exist (by name); its members replace the stored ones.
- deleteItem: every {"type", "name"} must exist with that type; the item and everything below it
  are removed.
- queryItem: options "classType" (the class or a class derived from it; "CatalogItem" finds
  every item, unknown types included), "profile" ("min": name, type, parent; "default": all but
  "metadata" and "userRights"; "full": all; "custom": name, type and the members of
  "profileData") and the items [{"restriction": ...}], all of which must hold:
  SimpleRestriction (eq, lt, le, gt, ge, like with % and _), LogicRestriction (and, or) and the
  SQLRestriction that selects the children of a named item:
  parent_id = (SELECT catalog_item_id FROM catalog_item WHERE name = '<name, quotes doubled>').

Control endpoints for tests (JSON bodies and answers):

- GET /_standin/requests: the service requests so far, each {"method", "path", "contentType",
  "authorization", "basicUser", "body" (raw), "form" (decoded fields), "request" (parsed
  requestData or null)}. --record FILE also appends each as one JSON line to FILE.
- GET /_standin/items: the stored items. POST /_standin/items: stores the given array of items
  as they are, without any check (so that answers can hold items of unknown types).
- POST /_standin/configure: {"mode": "normal" | "error" | "garbage" | "status" | "answer", ...}:
  "error" answers {"response": "failure", "errorMessage": <"errorMessage">}, "garbage" answers
  <"body"> (default: text that is not JSON) with status 200, "status" answers HTTP <"status">,
  "answer" answers success with <"responseData">. With "once": true the mode holds for the next
  service request only. With "requestType" (e.g. "addItem") the mode holds only for requests of
  that type; the others are served normally (and do not use up "once").
- POST /_standin/reset: forgets requests and items, back to normal mode.
"""

import argparse
import base64
import json
import re
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CLASS_PARENTS = {
    "CatalogItem": None,
    "CoverageItem": "CatalogItem",
    "AggregateItem": "CoverageItem",
    "GranuleItem": "AggregateItem",
}

PARENT_SQL = re.compile(
    r"^\s*parent_id\s*=\s*\(\s*SELECT\s+catalog_item_id\s+FROM\s+catalog_item\s+WHERE\s+name\s*=\s*"
    r"'((?:[^']|'')*)'\s*\)\s*$",
    re.IGNORECASE | re.DOTALL,
)


class Failure(Exception):
    pass


def derives_from(item_type, class_type):
    if class_type == "CatalogItem":
        return True
    while item_type is not None:
        if item_type == class_type:
            return True
        item_type = CLASS_PARENTS.get(item_type)
    return False


def file_base_name(path):
    name = re.split(r"[\\/]", path)[-1]
    return name.rsplit(".", 1)[0] if "." in name else name


def like_to_regex(pattern):
    parts = []
    for c in pattern:
        if c == "%":
            parts.append(".*")
        elif c == "_":
            parts.append(".")
        else:
            parts.append(re.escape(c))
    return re.compile("^" + "".join(parts) + "$", re.DOTALL)


def typed(value, data_type):
    if data_type == "integerValue":
        return int(value)
    if data_type == "doubleValue":
        return float(value)
    if data_type == "booleanValue":
        return bool(value)
    return str(value)


class Catalogue:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        self.requests = []
        self.mode = {"mode": "normal"}

    def find(self, name):
        for item in self.items:
            if item.get("name") == name:
                return item
        return None

    def free_name(self, name, taken):
        if self.find(name) is None and name not in taken:
            return name
        n = 1
        while self.find(f"{name}_{n}") is not None or f"{name}_{n}" in taken:
            n += 1
        return f"{name}_{n}"

    def add(self, items):
        added, stored, taken = [], [], set()
        for item in items:
            name = item.get("name")
            item_type = item.get("type")
            if item_type == "GranuleItem" and not name and isinstance(item.get("co_file_uri"), str):
                name = file_base_name(item["co_file_uri"])
            if not isinstance(name, str) or not name:
                raise Failure("Item without name.")
            if item_type not in CLASS_PARENTS:
                raise Failure(f"Item '{name}' has an unknown type '{item_type}'.")
            if item_type != "CatalogItem":
                parent = item.get("parent")
                if self.find(parent) is None and parent not in taken:
                    raise Failure(f"Parent '{parent}' of item '{name}' does not exist.")
            if item_type == "GranuleItem" and not item.get("co_file_uri"):
                raise Failure(f"Granule '{name}' has no file.")
            assigned = self.free_name(name, taken)
            taken.add(assigned)
            copy = dict(item)
            copy["name"] = assigned
            stored.append(copy)
            added.append({"name": name, "addedName": assigned})
        self.items.extend(stored)
        return added

    def update(self, items):
        for item in items:
            if self.find(item.get("name")) is None:
                raise Failure(f"Item '{item.get('name')}' does not exist.")
        for item in items:
            self.find(item["name"]).update({k: v for k, v in item.items() if k != "type"})
        return None

    def delete(self, items):
        doomed = set()
        for item in items:
            stored = self.find(item.get("name"))
            if stored is None or stored.get("type") != item.get("type"):
                raise Failure(f"{item.get('type')} '{item.get('name')}' does not exist.")
            doomed.add(stored["name"])
        grown = True
        while grown:
            grown = False
            for stored in self.items:
                if stored.get("parent") in doomed and stored["name"] not in doomed:
                    doomed.add(stored["name"])
                    grown = True
        self.items = [i for i in self.items if i.get("name") not in doomed]
        return None

    def holds(self, restriction, item):
        if not isinstance(restriction, dict):
            raise Failure("Malformed restriction.")
        kind = restriction.get("type")
        if kind == "SimpleRestriction":
            element = restriction.get("element")
            operation = restriction.get("operation")
            value = restriction.get("value") or {}
            if element not in item:
                return False
            try:
                have = typed(item[element], value.get("dataType"))
                want = typed(value.get("data"), value.get("dataType"))
            except (TypeError, ValueError):
                return False
            if operation == "eq":
                return have == want
            if operation == "lt":
                return have < want
            if operation == "le":
                return have <= want
            if operation == "gt":
                return have > want
            if operation == "ge":
                return have >= want
            if operation == "like":
                return bool(like_to_regex(str(want)).match(str(have)))
            raise Failure(f"Unknown operation '{operation}'.")
        if kind == "LogicRestriction":
            first = self.holds(restriction.get("r1"), item)
            second = self.holds(restriction.get("r2"), item)
            if restriction.get("operation") == "and":
                return first and second
            if restriction.get("operation") == "or":
                return first or second
            raise Failure(f"Unknown logic operation '{restriction.get('operation')}'.")
        if kind == "SQLRestriction":
            match = PARENT_SQL.match(restriction.get("sql") or "")
            if not match:
                raise Failure(f"Unsupported SQL restriction: {restriction.get('sql')}")
            return item.get("parent") == match.group(1).replace("''", "'")
        raise Failure(f"Unknown restriction type '{kind}'.")

    def query(self, options, entries):
        class_type = options.get("classType", "CatalogItem")
        restrictions = [e.get("restriction") if isinstance(e, dict) else None for e in entries]
        found = []
        for item in self.items:
            if not derives_from(item.get("type"), class_type):
                continue
            if all(self.holds(r, item) for r in restrictions):
                found.append(self.profiled(item, options))
        return found

    @staticmethod
    def profiled(item, options):
        profile = options.get("profile", "default")
        if profile == "full":
            return dict(item)
        if profile == "min":
            keep = {"name", "type", "parent"}
        elif profile == "custom":
            keep = {"name", "type"} | set(options.get("profileData") or [])
        else:
            return {k: v for k, v in item.items() if k not in ("metadata", "userRights")}
        return {k: v for k, v in item.items() if k in keep}

    def serve(self, request):
        kind = request.get("type")
        items = request.get("items") or []
        options = request.get("options") or {}
        if kind == "addItem":
            return self.add(items)
        if kind == "updateItem":
            return self.update(items)
        if kind == "deleteItem":
            return self.delete(items)
        if kind == "queryItem":
            return self.query(options, items)
        raise Failure(f"Unknown request type '{kind}'.")


def make_handler(catalogue, endpoint, users, record_file):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, content_type="application/json", headers=()):
            data = body.encode("utf-8") if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True

        def read_body(self):
            length = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(length) if length > 0 else b""

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            with catalogue.lock:
                if path == "/_standin/requests":
                    return self.answer(200, json.dumps(catalogue.requests))
                if path == "/_standin/items":
                    return self.answer(200, json.dumps(catalogue.items))
            self.answer(404, "not found", "text/plain")

        def do_POST(self):
            path = urllib.parse.urlsplit(self.path).path
            body = self.read_body()
            if path.startswith("/_standin/"):
                return self.control(path, body)
            if path != endpoint:
                return self.answer(404, "not found", "text/plain")
            self.service(body)

        def control(self, path, body):
            try:
                data = json.loads(body.decode("utf-8")) if body else None
            except ValueError:
                return self.answer(400, "body is not JSON", "text/plain")
            with catalogue.lock:
                if path == "/_standin/configure" and isinstance(data, dict):
                    catalogue.mode = data
                elif path == "/_standin/items" and isinstance(data, list):
                    catalogue.items.extend(data)
                elif path == "/_standin/reset":
                    catalogue.items, catalogue.requests = [], []
                    catalogue.mode = {"mode": "normal"}
                else:
                    return self.answer(400, "unknown control request", "text/plain")
            self.answer(200, "{}")

        def record(self, body):
            text = body.decode("utf-8", errors="replace")
            form = {k: v[0] for k, v in urllib.parse.parse_qs(text, keep_blank_values=True).items()}
            try:
                request = json.loads(form.get("requestData", ""))
            except ValueError:
                request = None
            authorization = self.headers.get("Authorization") or ""
            basic_user = None
            if authorization.lower().startswith("basic "):
                try:
                    decoded = base64.b64decode(authorization[6:].strip()).decode("utf-8")
                    basic_user = decoded.split(":", 1)[0]
                except ValueError:
                    basic_user = None
            entry = {
                "method": self.command,
                "path": self.path,
                "contentType": self.headers.get("Content-Type"),
                "authorization": authorization,
                "basicUser": basic_user,
                "body": text,
                "form": form,
                "request": request,
            }
            catalogue.requests.append(entry)
            if record_file:
                with open(record_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            return authorization, request

        def service(self, body):
            with catalogue.lock:
                authorization, request = self.record(body)
                if users and authorization not in users:
                    return self.answer(401, "authorization required", "text/plain",
                                       [("WWW-Authenticate", 'Basic realm="catalogue"')])
                mode = catalogue.mode
                wanted = mode.get("requestType")
                if wanted and (not isinstance(request, dict) or request.get("type") != wanted):
                    mode = {"mode": "normal"}
                elif mode.get("once"):
                    catalogue.mode = {"mode": "normal"}
                kind = mode.get("mode", "normal")
                if kind == "error":
                    return self.reply({"response": "failure",
                                       "errorMessage": mode.get("errorMessage", "Stand-in failure")})
                if kind == "garbage":
                    return self.answer(200, mode.get("body", "<html>this is not JSON</html>"),
                                       "text/html")
                if kind == "status":
                    return self.answer(int(mode.get("status", 500)), mode.get("body", "failed"),
                                       "text/plain")
                if kind == "answer":
                    return self.reply({"response": "success",
                                       "responseData": mode.get("responseData")})
                if not isinstance(request, dict):
                    return self.reply({"response": "failure",
                                       "errorMessage": "Malformed request."})
                try:
                    data = catalogue.serve(request)
                except Failure as failure:
                    return self.reply({"response": "failure", "errorMessage": str(failure)})
                self.reply({"response": "success", "responseData": data})

        def reply(self, answer):
            self.answer(200, json.dumps(answer))

    return Handler


def main():
    parser = argparse.ArgumentParser(description="Catalogue service stand-in for tests.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--endpoint", default="/erdas-apollo/kestova/catalogService")
    parser.add_argument("--user", action="append", default=[],
                        help="NAME:PASSWORD that the service accepts as Basic credentials")
    parser.add_argument("--record", help="file to append every service request to")
    parser.add_argument("--tls", action="store_true", help="https with a self-signed certificate")
    args = parser.parse_args()

    endpoint = args.endpoint if args.endpoint.startswith("/") else "/" + args.endpoint
    users = {"Basic " + base64.b64encode(u.encode("utf-8")).decode("ascii") for u in args.user}
    server = ThreadingHTTPServer(("127.0.0.1", args.port),
                                 make_handler(Catalogue(), endpoint, users, args.record))
    server.daemon_threads = True
    if args.tls:
        with tempfile.TemporaryDirectory() as folder:
            key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A small local HTCondor pool for the tests.

The tools in bin/ (condor_submit, condor_q, condor_rm, condor_status) are thin wrappers around
this module. The pool is set up by the file that CONDOR_CONFIG names, one "KEY = value" per line:

    SPOOL = /path/to/spool          queue, execute folders, scheduler pids (required)
    SLOTS = 2                       number of execute slots (default 2)
    HOST = node.pool                host part of the slot names (default localhost)
    CALLS_LOG = /path/calls.log     each tool call and each job start appends one JSON line
                                    {"tool", "argv"} ("job" for a job)
    FIRST_CLUSTER = 1               the first cluster number handed out
    SUBMIT_WARNING = text           condor_submit writes this to stderr, yet submits (exit 0)
    QUERY_FAIL = text               condor_q and condor_status write this to stderr and exit 1
    QUERY_DELAY = seconds           condor_q and condor_status answer this late
    SERVER_TIME = seconds           fixed ServerTime of condor_q instead of the clock
    RM_DELAY = seconds              condor_rm answers this late
    HIDE = /path                    each job runs in a mount namespace of its own where an empty
                                    folder lies over this path (say, the build folder), as on a
                                    machine that does not have it (needs root)

A job that condor_submit queues is run by a detached scheduler process (its pid is recorded in
SPOOL/schedd/): in a scratch folder of its own, with the executable as condor_exec.exe and its
input files by base name (folders with their contents, as HTCondor transfers them), with the
sparse environment of a pool node. When it ends, its standard
output and error and the new files of the scratch folder go back to its initial folder (through
the output remaps), its events go to its log, and it leaves the queue; its ad is appended to
SPOOL/history as one JSON line.
"""

import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

JOB_IDLE, JOB_RUNNING, JOB_REMOVED, JOB_COMPLETED, JOB_HELD = 1, 2, 3, 4, 5


# ---------------------------------------------------------------- configuration and spool
def load_config():
    path = os.environ.get("CONDOR_CONFIG", "")
    if not path or not os.path.isfile(path):
        sys.stderr.write("ERROR: CONDOR_CONFIG does not name a configuration file\n")
        sys.exit(1)
    config = {"SLOTS": "2", "HOST": "localhost", "FIRST_CLUSTER": "1"}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            config[key.strip().upper()] = value.strip()
    config["_PATH"] = path
    spool = config.get("SPOOL", "")
    if not spool:
        sys.stderr.write("ERROR: no SPOOL in the configuration\n")
        sys.exit(1)
    for sub in ("", "jobs", "execute", "schedd"):
        os.makedirs(os.path.join(spool, sub), exist_ok=True)
    return config


def log_call(config, tool, argv):
    path = config.get("CALLS_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"tool": tool, "argv": argv}, ensure_ascii=False) + "\n")


class SpoolLock:
    def __init__(self, config):
        self.path = os.path.join(config["SPOOL"], "lock")

    def __enter__(self):
        self.file = open(self.path, "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *args):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


def job_path(config, cluster, proc):
    return os.path.join(config["SPOOL"], "jobs", "%d.%d.json" % (cluster, proc))


def load_jobs(config):
    jobs = []
    folder = os.path.join(config["SPOOL"], "jobs")
    for name in os.listdir(folder):
        if name.endswith(".json"):
            try:
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    jobs.append(json.load(f))
            except (OSError, ValueError):
                pass
    jobs.sort(key=lambda j: (j["ClusterId"], j["ProcId"]))
    return jobs


def save_job(config, job):
    path = job_path(config, job["ClusterId"], job["ProcId"])
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(job, f)
    os.replace(path + ".tmp", path)


def drop_job(config, job):
    try:
        os.remove(job_path(config, job["ClusterId"], job["ProcId"]))
    except FileNotFoundError:
        pass


def slot_ads(config):
    host = config["HOST"]
    return [{"Name": "slot%d@%s" % (i + 1, host), "Arch": "X86_64", "OpSys": "LINUX",
             "Disk": 10485760, "Memory": 2048, "State": "Unclaimed", "Activity": "Idle"}
            for i in range(int(config["SLOTS"]))]


# ---------------------------------------------------------------- ClassAd expressions
TOKEN = re.compile(r'\s*(?:(\d+\.\d*|\d+)|("(?:[^"\\]|\\.)*")|([A-Za-z_][A-Za-z_0-9.]*)|'
                   r'(=\?=|=!=|==|!=|<=|>=|&&|\|\||[()+\-*/<>!%]))')
UNDEFINED = None


def tokenize(text):
    tokens, pos = [], 0
    text = text.strip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            raise ValueError("cannot parse expression: " + text)
        pos = m.end()
        number, string, name, op = m.groups()
        if number is not None:
            tokens.append(("num", float(number) if "." in number else int(number)))
        elif string is not None:
            tokens.append(("str", string[1:-1].replace('\\"', '"')))
        elif name is not None:
            tokens.append(("name", name))
        else:
            tokens.append(("op", op))
    return tokens


class Expression:
    PRECEDENCE = [["||"], ["&&"], ["==", "!=", "=?=", "=!="], ["<", ">", "<=", ">="],
                  ["+", "-"], ["*", "/", "%"]]

    def __init__(self, text):
        self.tokens = tokenize(text)
        self.pos = 0
        self.tree = self.parse(0)
        if self.pos != len(self.tokens):
            raise ValueError("trailing text in expression: " + text)

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else (None, None)

    def parse(self, level):
        if level == len(self.PRECEDENCE):
            return self.unary()
        left = self.parse(level + 1)
        while self.peek()[0] == "op" and self.peek()[1] in self.PRECEDENCE[level]:
            op = self.tokens[self.pos][1]
            self.pos += 1
            left = ("bin", op, left, self.parse(level + 1))
        return left

    def unary(self):
        kind, value = self.peek()
        if kind == "op" and value in ("-", "!"):
            self.pos += 1
            return ("un", value, self.unary())
        if kind == "op" and value == "(":
            self.pos += 1
            inner = self.parse(0)
            if self.peek() != ("op", ")"):
                raise ValueError("missing )")
            self.pos += 1
            return inner
        if kind in ("num", "str"):
            self.pos += 1
            return ("lit", value)
        if kind == "name":
            self.pos += 1
            lowered = value.lower()
            if lowered in ("true", "false"):
                return ("lit", lowered == "true")
            if lowered == "undefined":
                return ("lit", UNDEFINED)
            return ("attr", value)
        raise ValueError("unexpected token in expression")

    def evaluate(self, ad):
        lowered = {k.lower(): v for k, v in ad.items()}
        return self._eval(self.tree, lowered)

    def _eval(self, node, ad):
        kind = node[0]
        if kind == "lit":
            return node[1]
        if kind == "attr":
            name = node[1].lower()
            for prefix in ("my.", "target."):
                if name.startswith(prefix):
                    name = name[len(prefix):]
            value = ad.get(name, UNDEFINED)
            if isinstance(value, dict) and "expr" in value:
                return Expression(value["expr"]).evaluate(ad)
            return value
        if kind == "un":
            value = self._eval(node[2], ad)
            if value is UNDEFINED:
                return UNDEFINED
            return -value if node[1] == "-" else (not value)
        op, left, right = node[1], self._eval(node[2], ad), self._eval(node[3], ad)
        if op == "=?=":
            return type(left) is type(right) and left == right
        if op == "=!=":
            return not (type(left) is type(right) and left == right)
        if op == "&&":
            if left is False or right is False:
                return False
            return UNDEFINED if UNDEFINED in (left, right) else bool(left and right)
        if op == "||":
            if left is True or right is True:
                return True
            return UNDEFINED if UNDEFINED in (left, right) else bool(left or right)
        if left is UNDEFINED or right is UNDEFINED:
            return UNDEFINED
        if isinstance(left, str) and isinstance(right, str) and op in ("==", "!="):
            equal = left.lower() == right.lower()
            return equal if op == "==" else not equal
        try:
            if op == "+":
                return left + right
            if op == "-":
                return left - right
            if op == "*":
                return left * right
            if op == "/":
                if isinstance(left, int) and isinstance(right, int):
                    return int(left / right) if right else UNDEFINED
                return left / right if right else UNDEFINED
            if op == "%":
                return left % right if right else UNDEFINED
            return {"==": left == right, "!=": left != right, "<": left < right,
                    ">": left > right, "<=": left <= right, ">=": left >= right}[op]
        except TypeError:
            return UNDEFINED


def matches(constraint, ad):
    return constraint is None or Expression(constraint).evaluate(ad) is True


def format_value(fmt, value):
    """printf-like output of one -format; an undefined value prints nothing."""
    if value is UNDEFINED:
        return ""
    def convert(m):
        directive = m.group(0)
        if directive == "%%":
            return "%"
        conversion = directive[-1]
        try:
            if conversion in "di":
                return (directive[:-1] + "d") % int(value)
            if conversion in "feg":
                return directive % float(value)
            if isinstance(value, bool):
                return directive % ("true" if value else "false")
            return directive % (value,)
        except (TypeError, ValueError):
            return ""
    return re.sub(r"%%|%[-+ 0#]*\d*(?:\.\d+)?[disfeg]", convert, fmt)


def parse_format_arguments(argv, allow_ids):
    """(formats, constraint, ids) of condor_q/condor_status arguments."""
    formats, constraints, ids, i = [], [], [], 0
    while i < len(argv):
        a = argv[i]
        if a == "-format" and i + 2 < len(argv):
            formats.append((argv[i + 1], argv[i + 2]))
            i += 3
        elif a == "-constraint" and i + 1 < len(argv):
            constraints.append(argv[i + 1])
            i += 2
        elif allow_ids and re.fullmatch(r"\d+(\.\d+)?", a):
            ids.append(a)
            i += 1
        else:
            raise ValueError("unknown argument " + a)
    constraint = " && ".join("(%s)" % c for c in constraints) if constraints else None
    return formats, constraint, ids


def id_matches(ids, job):
    if not ids:
        return True
    for i in ids:
        parts = i.split(".")
        if int(parts[0]) == job["ClusterId"] and (len(parts) == 1 or int(parts[1]) == job["ProcId"]):
            return True
    return False


def query_controls(config):
    delay = float(config.get("QUERY_DELAY", "0") or 0)
    if delay > 0:
        time.sleep(delay)
    if config.get("QUERY_FAIL"):
        sys.stderr.write(config["QUERY_FAIL"] + "\n")
        sys.exit(1)


def print_ads(ads, formats):
    out = []
    for ad in ads:
        if formats:
            for fmt, expr in formats:
                out.append(format_value(fmt, Expression(expr).evaluate(ad)))
        else:
            out.append(" ".join("%s=%s" % (k, v) for k, v in sorted(ad.items())) + "\n")
    sys.stdout.write("".join(out))


# ---------------------------------------------------------------- condor_q / condor_status
def condor_q(argv):
    config = load_config()
    log_call(config, "condor_q", argv)
    query_controls(config)
    try:
        formats, constraint, ids = parse_format_arguments(argv, True)
        server_time = int(config.get("SERVER_TIME") or time.time())
        with SpoolLock(config):
            jobs = load_jobs(config)
        ads = []
        for job in jobs:
            ad = dict(job["ad"])
            ad.update({k: job[k] for k in ("ClusterId", "ProcId", "JobStatus", "EnteredCurrentStatus")})
            if job.get("RemoteHost"):
                ad["RemoteHost"] = job["RemoteHost"]
            ad["ServerTime"] = server_time
            if id_matches(ids, job) and matches(constraint, ad):
                ads.append(ad)
        print_ads(ads, formats)
    except ValueError as error:
        sys.stderr.write("condor_q: %s\n" % error)
        sys.exit(1)


def condor_status(argv):
    config = load_config()
    log_call(config, "condor_status", argv)
    query_controls(config)
    try:
        formats, constraint, _ = parse_format_arguments(argv, False)
        with SpoolLock(config):
            jobs = load_jobs(config)
        busy = {j.get("RemoteHost") for j in jobs if j["JobStatus"] in (JOB_RUNNING, JOB_REMOVED)}
        ads = []
        for slot in slot_ads(config):
            if slot["Name"] in busy:
                slot.update(State="Claimed", Activity="Busy")
            if matches(constraint, slot):
                ads.append(slot)
        print_ads(ads, formats)
    except ValueError as error:
        sys.stderr.write("condor_status: %s\n" % error)
        sys.exit(1)


# ---------------------------------------------------------------- condor_rm
def condor_rm(argv):
    config = load_config()
    log_call(config, "condor_rm", argv)
    delay = float(config.get("RM_DELAY", "0") or 0)
    if delay > 0:
        time.sleep(delay)
    force, constraint, ids, i = False, None, [], 0
    while i < len(argv):
        if argv[i] == "-forcex":
            force = True
        elif argv[i] == "-constraint" and i + 1 < len(argv):
            constraint = argv[i + 1]
            i += 1
        elif re.fullmatch(r"\d+(\.\d+)?", argv[i]):
            ids.append(argv[i])
        else:
            sys.stderr.write("condor_rm: unknown argument %s\n" % argv[i])
            sys.exit(1)
        i += 1
    if constraint is None and not ids:
        sys.stderr.write("condor_rm: no jobs named\n")
        sys.exit(1)
    now = int(time.time())
    done = []
    with SpoolLock(config):
        for job in load_jobs(config):
            ad = dict(job["ad"], ClusterId=job["ClusterId"], ProcId=job["ProcId"],
                      JobStatus=job["JobStatus"])
            if not id_matches(ids, job) or (constraint and not matches(constraint, ad)):
                continue
            if force:
                if job["JobStatus"] != JOB_REMOVED:
                    continue
                drop_job(config, job)
            elif job["JobStatus"] in (JOB_IDLE, JOB_HELD):
                write_event(job, "009", "Job was aborted.\n\tvia condor_rm\n")
                drop_job(config, job)
            elif job["JobStatus"] == JOB_RUNNING:
                job["JobStatus"] = JOB_REMOVED
                job["EnteredCurrentStatus"] = now
                save_job(config, job)
            elif job["JobStatus"] != JOB_REMOVED:
                continue
            done.append(job)
    what = "forced removal" if force else "removal"
    if not done:
        target = "constraint (%s)" % constraint if constraint else " ".join(ids)
        sys.stderr.write("Couldn't find/remove all jobs matching %s\n" % target)
        sys.exit(1)
    if constraint:
        print("All jobs matching constraint (%s) have been marked for %s" % (constraint, what))
    else:
        for job in done:
            print("Job %d.%d marked for %s" % (job["ClusterId"], job["ProcId"], what))


# ---------------------------------------------------------------- condor_submit
def expand(text, macros, depth=0):
    def replace(m):
        name = m.group(1).lower()
        if name in macros:
            return expand(str(macros[name]), macros, depth + 1) if depth < 10 else ""
        return m.group(0)
    return re.sub(r"\$\(([A-Za-z_][A-Za-z_0-9]*)\)", replace, text)


def split_arguments(value):
    """The Arguments value by HTCondor's rules: in the quoted form "" is a quote, blanks separate
    arguments and single quotes group; otherwise blanks separate."""
    value = value.strip()
    if not (len(value) >= 2 and value[0] == '"' and value[-1] == '"'):
        return value.split()
    text = value[1:-1]
    args, current, has, i, quoted = [], "", False, 0, False
    while i < len(text):
        c = text[i]
        if c == '"' and i + 1 < len(text) and text[i + 1] == '"':
            current, has, i = current + '"', True, i + 2
            continue
        if c == "'":
            if quoted and i + 1 < len(text) and text[i + 1] == "'":
                current, i = current + "'", i + 2
                continue
            quoted, has, i = not quoted, True, i + 1
            continue
        if c in " \t" and not quoted:
            if has:
                args.append(current)
            current, has, i = "", False, i + 1
            continue
        current, has, i = current + c, True, i + 1
    if has:
        args.append(current)
    return args


def parse_remaps(value):
    value = value.strip()
    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
        value = value[1:-1]
    remaps = {}
    for entry in value.split(";"):
        if "=" in entry:
            source, target = entry.split("=", 1)
            remaps[source.strip()] = target.strip()
    return remaps


def read_description(path):
    """(commands, attributes, queue count) of a submit description."""
    commands, attributes, queue = [], [], None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r"(?i)queue(?:\s+(\d+))?", line)
            if m:
                queue = int(m.group(1) or 1)
                break
            if "=" not in line:
                raise ValueError("%s: line %d: syntax error: %s" % (path, number, line))
            key, value = line.split("=", 1)
            key, value = key.strip(), value.strip()
            if key.startswith("+"):
                attributes.append((key[1:], value))
            else:
                commands.append((key.lower(), value))
    if queue is None:
        raise ValueError("%s: no Queue statement" % path)
    return commands, attributes, queue


def attribute_value(text):
    text = text.strip()
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return text[1:-1]
    if text.lower() in ("true", "false"):
        return text.lower() == "true"
    return {"expr": text}


def write_event(job, code, body):
    log = job.get("Log")
    if not log:
        return
    stamp = time.strftime("%m/%d %H:%M:%S")
    try:
        with open(log, "a", encoding="utf-8") as f:
            f.write("%s (%03d.%03d.000) %s %s...\n" % (code, job["ClusterId"], job["ProcId"],
                                                        stamp, body))
    except OSError:
        pass


def condor_submit(argv):
    config = load_config()
    log_call(config, "condor_submit", argv)
    if len(argv) != 1:
        sys.stderr.write("Usage: condor_submit <submit description>\n")
        sys.exit(1)
    try:
        commands, attributes, queue = read_description(argv[0])
    except (OSError, ValueError) as error:
        sys.stderr.write("ERROR: %s\n" % error)
        sys.exit(1)
    if config.get("SUBMIT_WARNING"):
        sys.stderr.write(config["SUBMIT_WARNING"] + "\n")

    with SpoolLock(config):
        counter = os.path.join(config["SPOOL"], "next_cluster")
        cluster = int(open(counter).read()) if os.path.exists(counter) else int(config["FIRST_CLUSTER"])
        with open(counter, "w") as f:
            f.write(str(cluster + 1))
        now = int(time.time())
        jobs = []
        for proc in range(queue):
            macros = {"process": proc, "procid": proc, "cluster": cluster, "clusterid": cluster}
            values = {}
            for key, value in commands:
                values[key] = expand(value, macros)
                macros[key] = values[key]
            iwd = values.get("initialdir", os.getcwd())
            def absolute(p):
                return p if os.path.isabs(p) else os.path.join(iwd, p)
            executable = absolute(values.get("executable", ""))
            if not os.path.isdir(iwd) or not os.access(executable, os.X_OK):
                sys.stderr.write("ERROR: Executable file %s does not exist\n" % executable)
                sys.exit(1)
            ad = {}
            for key, value in attributes:
                ad[key] = attribute_value(expand(value, macros))
            inputs = [absolute(p.strip()) for p in values.get("transfer_input_files", "").split(",")
                      if p.strip()]
            job = {"ClusterId": cluster, "ProcId": proc, "JobStatus": JOB_IDLE,
                   "EnteredCurrentStatus": now, "QDate": now, "ad": ad, "Iwd": iwd,
                   "Cmd": executable, "Args": split_arguments(values.get("arguments", "")),
                   "Output": absolute(values["output"]) if "output" in values else None,
                   "Error": absolute(values["error"]) if "error" in values else None,
                   "Log": absolute(values["log"]) if "log" in values else None,
                   "Inputs": inputs,
                   "Remaps": parse_remaps(values.get("transfer_output_remaps", "")),
                   "Requirements": values.get("requirements")}
            jobs.append(job)
        for job in jobs:
            save_job(config, job)
            write_event(job, "000", "Job submitted from host: <127.0.0.1:9618>\n")
    print("Submitting job(s)" + "." * queue)
    print("%d job(s) submitted to cluster %d." % (queue, cluster))
    sys.stdout.flush()
    start_scheduler(config)


def start_scheduler(config):
    env = dict(os.environ)
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "schedd"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, close_fds=True, start_new_session=True)
    with open(os.path.join(config["SPOOL"], "schedd", str(process.pid)), "w") as f:
        f.write(str(process.pid))


# ---------------------------------------------------------------- the scheduler
def node_environment(scratch, slot):
    # What a pool node gives a job: no HOME, APPDATA or XDG folders.
    return {"PATH": "/usr/local/bin:/usr/bin:/bin", "_CONDOR_SCRATCH_DIR": scratch,
            "_CONDOR_SLOT": slot, "TMPDIR": scratch, "TMP": scratch, "TEMP": scratch,
            "BATCH_SYSTEM": "HTCondor"}


def start_job(config, job):
    """Prepares the scratch folder and starts the job; None when it must go on hold."""
    scratch = os.path.join(config["SPOOL"], "execute", "dir_%d.%d_%d" % (
        job["ClusterId"], job["ProcId"], os.getpid()))
    os.makedirs(scratch)
    try:
        shutil.copy2(job["Cmd"], os.path.join(scratch, "condor_exec.exe"))
        for source in job["Inputs"]:
            target = os.path.join(scratch, os.path.basename(source.rstrip("/")))
            if os.path.isdir(source):
                shutil.copytree(source, target, symlinks=True)
            else:
                shutil.copy2(source, target)
    except OSError as error:
        shutil.rmtree(scratch, ignore_errors=True)
        return None, "Error from starter: %s" % error
    before = set(os.listdir(scratch))
    log_call(config, "job", job["Args"])
    stdout = open(os.path.join(scratch, "_condor_stdout"), "wb")
    stderr = open(os.path.join(scratch, "_condor_stderr"), "wb")
    command = [os.path.join(scratch, "condor_exec.exe")] + job["Args"]
    if config.get("HIDE"):
        command = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                   'mount -t tmpfs -o mode=0755 orvane-hidden "$0" && exec "$@"',
                   config["HIDE"]] + command
    process = subprocess.Popen(command,
                               cwd=scratch, env=node_environment(scratch, job["RemoteHost"]),
                               stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                               close_fds=True, start_new_session=True)
    stdout.close()
    stderr.close()
    return {"process": process, "scratch": scratch, "before": before, "job": job,
            "termed": False}, None


def finish_job(config, running, removed):
    job, scratch = running["job"], running["scratch"]
    status = running["process"].returncode
    if not removed:
        iwd = job["Iwd"]
        for name, target in (("_condor_stdout", job["Output"]), ("_condor_stderr", job["Error"])):
            if target:
                try:
                    shutil.copyfile(os.path.join(scratch, name), target)
                except OSError:
                    pass
        for name in sorted(os.listdir(scratch)):
            path = os.path.join(scratch, name)
            if name in running["before"] or name.startswith("_condor_") or not os.path.isfile(path):
                continue
            target = job["Remaps"].get(name, name)
            target = target if os.path.isabs(target) else os.path.join(iwd, target)
            try:
                shutil.copyfile(path, target)
            except OSError:
                pass
        write_event(job, "005", "Job terminated.\n\t(1) Normal termination (return value %d)\n"
                    % (status if status is not None and status >= 0 else 1))
    else:
        write_event(job, "009", "Job was aborted.\n\tvia condor_rm\n")
    shutil.rmtree(scratch, ignore_errors=True)


def requirements_met(job, slot):
    requirement = job.get("Requirements")
    if not requirement:
        return True
    try:
        return Expression(requirement).evaluate(slot) is True
    except ValueError:
        return False


def schedd():
    config = load_config()
    pid_file = os.path.join(config["SPOOL"], "schedd", str(os.getpid()))
    mine = {}
    try:
        while True:
            finished = []
            with SpoolLock(config):
                jobs = load_jobs(config)
                by_id = {(j["ClusterId"], j["ProcId"]): j for j in jobs}
                # Removal: a removed job is asked to end; one dropped from the queue is killed.
                for key, running in list(mine.items()):
                    job = by_id.get(key)
                    if running["process"].poll() is not None:
                        finished.append((running, job is None or job["JobStatus"] == JOB_REMOVED))
                        del mine[key]
                    elif job is None:
                        os.killpg(running["process"].pid, signal.SIGKILL)
                    elif job["JobStatus"] == JOB_REMOVED and not running["termed"]:
                        os.killpg(running["process"].pid, signal.SIGTERM)
                        running["termed"] = True
                slots = slot_ads(config)
                busy = {j.get("RemoteHost") for j in load_jobs(config)
                        if j["JobStatus"] in (JOB_RUNNING, JOB_REMOVED)}
                free = [s for s in slots if s["Name"] not in busy]
                waiting = False
                for job in load_jobs(config):
                    if job["JobStatus"] != JOB_IDLE:
                        continue
                    slot = next((s for s in free if requirements_met(job, s)), None)
                    if slot is None:
                        waiting = waiting or any(requirements_met(job, s) for s in slots)
                        continue
                    free.remove(slot)
                    job.update(JobStatus=JOB_RUNNING, RemoteHost=slot["Name"],
                               EnteredCurrentStatus=int(time.time()))
                    running, reason = start_job(config, job)
                    if running is None:
                        job.update(JobStatus=JOB_HELD, HoldReason=reason, RemoteHost=None,
                                   EnteredCurrentStatus=int(time.time()))
                        job["ad"]["HoldReason"] = reason
                        write_event(job, "012", "Job was held.\n\t%s\n" % reason)
                    else:
                        write_event(job, "001", "Job executing on host: <127.0.0.1:9618>\n")
                        job["pid"] = running["process"].pid
                        mine[(job["ClusterId"], job["ProcId"])] = running
                    save_job(config, job)
            # The outputs are back before the job leaves the queue.
            for running, removed in finished:
                finish_job(config, running, removed)
                with SpoolLock(config):
                    drop_job(config, running["job"])
                    with open(os.path.join(config["SPOOL"], "history"), "a", encoding="utf-8") as f:
                        f.write(json.dumps(running["job"], ensure_ascii=False) + "\n")
            if not mine and not waiting:
                break
            time.sleep(0.05)
    finally:
        # condor_submit records the pid once the scheduler has started; a scheduler that ends
        # before that must not leave the record behind, or a later look would take whatever
        # process gets the pid next for a scheduler.
        deadline = time.monotonic() + 60
        while not os.path.exists(pid_file) and time.monotonic() < deadline:
            time.sleep(0.01)
        try:
            os.remove(pid_file)
        except OSError:
            pass


TOOLS = {"condor_submit": condor_submit, "condor_q": condor_q, "condor_rm": condor_rm,
         "condor_status": condor_status}


def main(tool, argv):
    if tool == "schedd":
        schedd()
    else:
        TOOLS[tool](argv)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])

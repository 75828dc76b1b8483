#!/usr/bin/env python3
"""lumoloader-cli --json and --log-dir against lumoloader-sim, checked against
the schema in docs/:

  json_lines_test.py LUMOLOADER-CLI LUMOLOADER-SIM FIRMWARE SCHEMA

- an update that completes, an update that fails, a --verify and a --read:
  every line valid, start first and result last with the process's exit
  status, the log texts exactly the plain log of the same run (a firmware
  path holding a quote, a backslash and non-ASCII letters), no progress on
  stderr, and the --log-dir files equal to that log and to those lines;
- two ports at once, one instrument good and one failing: every line
  carries its port, a start and a result per port, then the whole command's
  result without a port; each port's --log-dir files hold that port's log
  and lines only;
- each failure of the state table: its result's state word (where the run
  left the instrument), the runs side by side;
- Ctrl+C during programming: the result says aborted, exit 130; killed
  there instead, the log files hold every line written until then;
- usage errors, CLI11's and those of several ports among them: one result
  line, exit 2, and a --log-dir that cannot be written refused before any
  port opens.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import jsonschema

CLI, SIM, FIRMWARE, SCHEMA = (os.path.abspath(a) for a in sys.argv[1:5])
with open(SCHEMA, encoding="utf-8") as f:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(f))
WORK = tempfile.mkdtemp(prefix="lumo-json-")
ENV = dict(os.environ, XDG_CONFIG_HOME=os.path.join(WORK, "config"),
           LUMOLOADER_PORTS="/nonexistent/lumo-tty")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


class Sim:
    def __init__(self, *args):
        self.process = subprocess.Popen([SIM, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.path = self.process.stdout.readline().decode().strip()
        assert self.path, "the sim printed no port"

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


def run_cli(args):
    done = subprocess.run([CLI, *args], env=ENV, capture_output=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


def parse_lines(out, what):
    """The objects of `out`, each line checked against the schema."""
    objects = []
    text = out.decode("utf-8")  # invalid UTF-8 fails here
    check(text.endswith("\n"), what + ": stdout ends in a newline")
    for line in text.splitlines():
        try:
            obj = json.loads(line)
            VALIDATOR.validate(obj)
        except (ValueError, jsonschema.ValidationError) as error:
            check(False, "%s: %r: %s" % (what, line, error))
            continue
        objects.append(obj)
        if obj["event"] == "progress":
            check(obj["done"] <= obj["total"] or obj["total"] == 0 and obj["done"] == 0,
                  what + ": done within total: " + line)
    return objects


def plain_rows(out):
    """The plain log's rows, without the summary a completed update prints
    below it (a blank row, then "Summary: ...")."""
    rows = out.decode("utf-8").split("\n")[:-1]
    if len(rows) >= 2 and rows[-2] == "" and rows[-1].startswith("Summary: "):
        rows = rows[:-2]
    return rows


def compare_run(what, sim_args, mode_args, expected_exit, stages):
    """The same command twice, against a fresh sim each: plain, then with
    --json --log-dir."""
    logs = os.path.join(WORK, what + "-logs")
    os.mkdir(logs)
    sim = Sim(*sim_args)
    status, plain, _ = run_cli(["--port", sim.path, *mode_args])
    sim.stop()
    check(status == expected_exit, "%s: plain exit %d" % (what, status))
    plain = plain_rows(plain.replace(sim.path.encode(), b"PORT"))

    sim = Sim(*sim_args)
    status, out, err = run_cli(["--json", "--log-dir", logs, "--port", sim.path, *mode_args])
    sim.stop()
    objects = parse_lines(out, what)
    check(status == expected_exit, "%s: exit %d" % (what, status))
    check(objects and objects[0]["event"] == "start", what + ": start first")
    check(objects and objects[-1]["event"] == "result" and objects[-1]["exit"] == status,
          what + ": result last, with the exit status")
    check(sum(o["event"] in ("start", "result") for o in objects) == 2,
          what + ": one start, one result")
    check(b"progress:" not in err and b"percent:" not in err,
          what + ": no progress on stderr: " + err.decode(errors="replace"))
    seen = {o["stage"] for o in objects if o["event"] == "progress"}
    check(stages <= seen, "%s: stages %s among %s" % (what, stages, seen))

    texts = [o["text"] for o in objects if o["event"] == "log"]
    rows = "\r\n".join(texts).replace(sim.path, "PORT").split("\r\n")
    check(rows == plain, "%s: the log texts are the plain log:\n%s\n%s" % (what, rows, plain))

    names = sorted(os.listdir(logs))
    port = sim.path.replace("/", "_")
    if check(len(names) == 2 and names[0].startswith(port + "_") and names[0].endswith(".jsonl")
             and names[1] == names[0][:-1 - len("jsonl")] + ".txt",
             "%s: the log files %s" % (what, names)):
        with open(os.path.join(logs, names[1]), "rb") as f:
            check(f.read() == "".join(t + "\r\n" for t in texts).encode(),
                  what + ": the .txt file is the log as the window saves it")
        with open(os.path.join(logs, names[0]), "rb") as f:
            check(f.read() == out, what + ": the .jsonl file is stdout")
    return objects


# A firmware path with a quote, a backslash and non-ASCII letters.
folder = os.path.join(WORK, 'Flüge "neu"')
os.mkdir(folder)
firmware = os.path.join(folder, "Grüße\\Süd.hex")
shutil.copy(FIRMWARE, firmware)

good = compare_run("update", [], [firmware], 0, {"programming", "resources"})
check(good and good[0]["file"] == firmware, "update: start names the file")
check(good and good[-1]["outcome"] == "completed" and good[-1]["state"] == "completed",
      "update: completed")
bad = compare_run("mismatch", ["--mismatch-address", "000200"], [firmware], 1, {"programming"})
check(bad and bad[-1]["outcome"] == "failed" and bad[-1]["state"] == "programming",
      "mismatch: failed, in programming mode")
check(any(o["event"] == "log" and o["severity"] == "error" for o in bad),
      "mismatch: error lines")
compare_run("verify", ["--load", FIRMWARE], ["--verify", firmware], 0, {"comparing"})
compare_run("read", [], ["--read", os.path.join(WORK, "copy.hex")], 0, {"reading"})

# Where each failure leaves the instrument, as its result says.
invalid = os.path.join(WORK, "invalid.hex")
with open(invalid, "w") as f:
    f.write(":0400000001020304F3\r\n:00000001FF\r\n")
state_cases = [
    ("invalid file", [], [invalid], "untouched"),
    ("other device", ["--identity", "1234"], [firmware], "unchanged"),
    ("verify differs", [], ["--verify", firmware], "unchanged"),
    ("firmware mute after restart", ["--fw-mute"], [firmware], "firmware-written"),
    ("resource write unanswered", ["--fw-silent-from", "3"], [firmware],
     "resources-partly-written"),
    ("reset unanswered", ["--fw-silent-from", "50"], [firmware], "reset-unconfirmed"),
]
runs = []
for what, sim_args, args, state in state_cases:
    sim = Sim(*sim_args)
    runs.append((what, state, sim, subprocess.Popen(
        [CLI, "--json", "--port", sim.path, *args], env=ENV, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL)))
for what, state, sim, cli in runs:
    out, _ = cli.communicate(timeout=120)
    sim.stop()
    objects = parse_lines(out, what)
    check(cli.returncode == 1 and objects and objects[-1]["event"] == "result"
          and objects[-1].get("state") == state,
          "%s: exit %d, state %s: %s" % (what, cli.returncode, state, objects[-1:]))

# Two ports at once: one instrument good, one failing.
logs = os.path.join(WORK, "several-logs")
os.mkdir(logs)
sims = [Sim(), Sim("--mismatch-address", "000200")]
ports = [sim.path for sim in sims]
status, out, err = run_cli(["--json", "--log-dir", logs, "--port", ports[0], "--port", ports[1],
                            firmware])
for sim in sims:
    sim.stop()
objects = parse_lines(out, "several")
check(status == 1, "several: exit %d" % status)
check(b"progress:" not in err and b"percent:" not in err and b"Outcome" not in err + out,
      "several: no progress on stderr, no table: " + err.decode(errors="replace"))
whole = objects[-1] if objects else {}
check(whole.get("event") == "result" and "port" not in whole and whole.get("exit") == status
      and whole.get("outcome") == "failed" and "state" not in whole,
      "several: the last result is the command's: %s" % whole)
check(all("port" in o for o in objects[:-1]), "several: every other line names its port")
names = sorted(os.listdir(logs))
for port, outcome in zip(ports, ["completed", "failed"]):
    own = [o for o in objects[:-1] if o.get("port") == port]
    events = [o["event"] for o in own]
    check(events[:1] == ["start"] and events.count("start") == 1, "several %s: start first" % port)
    check(events[-1:] == ["result"] and events.count("result") == 1
          and own[-1]["outcome"] == outcome, "several %s: its result last, %s" % (port, outcome))
    texts = [o["text"] for o in own if o["event"] == "log"]
    stem = port.replace("/", "_") + "_"
    files = [n for n in names if n.startswith(stem)]
    if check(len(files) == 2 and files[0].endswith(".jsonl") and files[1].endswith(".txt"),
             "several %s: its log files %s" % (port, names)):
        with open(os.path.join(logs, files[1]), "rb") as f:
            check(f.read() == "".join(t + "\r\n" for t in texts).encode(),
                  "several %s: the .txt file is its log" % port)
        with open(os.path.join(logs, files[0]), "rb") as f:
            check(f.read().decode().splitlines()
                  == [l for l in out.decode().splitlines() if json.loads(l).get("port") == port],
                  "several %s: the .jsonl file is its lines" % port)
check(len(names) == 4, "several: two files a port: %s" % names)

# Ctrl+C during programming.
sim = Sim("--baud", "9600")
cli = subprocess.Popen([CLI, "--json", "--port", sim.path, firmware], env=ENV,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
lines = []
for line in cli.stdout:
    lines.append(line)
    if b'"stage":"programming"' in line:
        cli.send_signal(signal.SIGINT)
        break
rest, _ = cli.communicate(timeout=60)
sim.stop()
objects = parse_lines(b"".join(lines) + rest, "Ctrl+C")
check(cli.returncode == 130, "Ctrl+C: exit %d" % cli.returncode)
check(objects and objects[-1]["outcome"] == "aborted" and objects[-1]["exit"] == 130
      and objects[-1]["state"] == "programming", "Ctrl+C: the result says aborted, programming")

# Killed during programming: the log files hold every line written so far.
logs = os.path.join(WORK, "killed-logs")
os.mkdir(logs)
sim = Sim("--baud", "9600")
cli = subprocess.Popen([CLI, "--json", "--log-dir", logs, "--port", sim.path, firmware], env=ENV,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
lines = []
for line in cli.stdout:
    lines.append(line)
    if b'"stage":"programming"' in line:
        cli.kill()
        break
lines += cli.stdout.readlines()
cli.wait(60)
sim.stop()
texts = [json.loads(line)["text"] for line in lines if b'"event":"log"' in line]
names = sorted(os.listdir(logs))
# Each line goes to stdout, then to the files: the kill may fall in between.
if check(len(names) == 2, "killed: the log files %s" % names):
    with open(os.path.join(logs, names[0]), "rb") as f:
        check(f.read() in (b"".join(lines), b"".join(lines[:-1])),
              "killed: the .jsonl file holds every line so far")
    with open(os.path.join(logs, names[1]), "rb") as f:
        check(f.read() in ("".join(t + "\r\n" for t in texts[:n]).encode()
                           for n in (len(texts), len(texts) - 1)),
              "killed: the .txt file holds the log so far")

# Usage errors: one line, exit 2.
nowhere = os.path.join(WORK, "no-such-folder")
for args in (["--json"],
             ["--json", "--no-such-option", firmware],
             ["--json", "--inspect", firmware, "--port", "COM5"],
             ["--json", "--baud", "fast", firmware],
             ["--json", "--log-dir", nowhere, "--port", "/nonexistent/tty", firmware],
             ["--json", "--port", "Autosearch", "--port", "/nonexistent/tty", firmware],
             ["--json", "--port", "/nonexistent/tty", "--port", "/nonexistent/tty", firmware],
             ["--json", "--port", "/nonexistent/a", "--port", "/nonexistent/b",
              "--read", os.path.join(WORK, "copy.hex")],
             ["--json", "--wait", "--port", "Autosearch", firmware]):
    status, out, err = run_cli(args)
    objects = parse_lines(out, " ".join(args))
    check(status == 2 and len(objects) == 1 and objects[0]["event"] == "result"
          and objects[0]["exit"] == 2 and objects[0]["text"],
          "%s: one usage result: %r" % (args, out))
    check(err, "%s: the message on stderr too" % args)
status, out, err = run_cli(["--json", "--log-dir", nowhere, "--port", "/nonexistent/tty", firmware])
check(b"no-such-folder: it does not exist; nothing was done" in err
      and b"Try to connect" not in out, "--log-dir refused before the port: %r" % err)

shutil.rmtree(WORK)
if failures:
    sys.exit(1)
print("ok")

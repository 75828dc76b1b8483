#!/usr/bin/env python3
"""Runs every command the documentation shows, as a user would type it.

  doc_commands.py [--list] [--file NAME] REPOSITORY   (--file: that file's blocks only)

The commands are the lines of the ```sh blocks of README.md and docs/*.md
(a line ending in a backslash goes on on the next). Left out, as the line's
own comment says: those that need a real instrument, Windows itself, root
changes to the host (adduser, apt install) or the Windows Qt build. Each
block runs in one bash from the repository's folder, line after line (so an
export or a background job of one line holds for the next), and a line that
fails fails the block; a command already run from an earlier block is not
run again. As root, a leading "sudo " is dropped where sudo is missing.

A command that opens the window (scripts/demo --window, with or without
xvfb-run) is closed as a person would: once the window is shown, Close is
clicked until the program ends. A display is started for a command that
needs one (an Xvfb of the test's own), as a desktop has one.

Ends with "N passed, N failed".
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

NOT_RUN = re.compile(r"needs (a )?real instruments?|root changes|Windows Qt build|"
                     r"Windows itself")
BLOCK_TIMEOUT = 90 * 60
CLOSE = (478, 14)  # the window's Close, in its own coordinates


def blocks(repository):
    """[(file, [command, ...]), ...] in reading order."""
    files = ["README.md"] + sorted(os.path.join("docs", f)
                                    for f in os.listdir(os.path.join(repository, "docs"))
                                    if f.endswith(".md"))
    found = []
    for name in files:
        with open(os.path.join(repository, name), encoding="utf-8") as f:
            lines = f.read().split("\n")
        inside, commands, pending = False, [], ""
        for line in lines:
            if line.startswith("```"):
                if inside:
                    found.append((name, commands))
                inside, commands, pending = line.strip() == "```sh" and not inside, [], ""
                continue
            if not inside:
                continue
            if line.endswith("\\"):
                pending += line + "\n"
                continue
            command, pending = pending + line, ""
            if command.strip() and not command.lstrip().startswith("#"):
                commands.append(command)
    return found


def runnable(command):
    return not NOT_RUN.search(command)


def without_comment(command):
    return re.sub(r"\s+#[^'\"]*$", "", command)


def as_typed(command):
    if os.geteuid() == 0 and command.startswith("sudo ") and not shutil.which("sudo"):
        return command[len("sudo "):]
    return command


class Display:
    """An Xvfb of the test's own, started when first needed."""

    def __init__(self):
        self.process = None
        self.name = None

    def get(self):
        if self.process is None:
            read_end, write_end = os.pipe()
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                self.name = ":" + f.readline().strip()
        return self.name

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait()


def session_windows(session):
    """The pids of the programs named lumoloader in that session."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if name == "lumoloader" and int(fields[3]) == session:
            pids.append(int(entry))
    return pids


def close_windows(session, done):
    """Clicks Close on each window the session shows, until the session ends."""
    while not done.is_set():
        for pid in session_windows(session):
            try:
                with open("/proc/%d/environ" % pid, "rb") as f:
                    environment = dict(item.split(b"=", 1) for item in f.read().split(b"\0")
                                       if b"=" in item)
            except OSError:
                continue
            env = dict(os.environ, DISPLAY=environment.get(b"DISPLAY", b"").decode())
            if b"XAUTHORITY" in environment:
                env["XAUTHORITY"] = environment[b"XAUTHORITY"].decode()
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    "^Lumoloader$"], env=env, capture_output=True, text=True)
            for window in found.stdout.split():
                subprocess.run(["xdotool", "mousemove", "--window", window, str(CLOSE[0]),
                                str(CLOSE[1]), "click", "1"], env=env, capture_output=True)
        done.wait(0.5)


def run_block(repository, commands, display):
    script = ["set -o pipefail", "cd " + repository]
    for number, command in enumerate(commands):
        script.append(command + "\n" +
                      "status=$?; ((status == 0)) || { echo \"doc: FAILED (exit status $status): "
                      "command %d\" >&2; exit 1; }" % number)
    env = dict(os.environ)
    if any("--window" in c for c in commands) and "DISPLAY" not in env:
        env["DISPLAY"] = display.get()
    # The output into a file: a background job the block starts may hold it
    # open after the block ended.
    with tempfile.TemporaryFile("w+") as out:
        process = subprocess.Popen(["bash", "-c", "\n".join(script)], env=env,
                                   start_new_session=True, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT)
        done = threading.Event()
        closer = threading.Thread(target=close_windows, args=(process.pid, done), daemon=True)
        closer.start()
        timed_out = False
        try:
            process.wait(timeout=BLOCK_TIMEOUT)
        except subprocess.TimeoutExpired:
            timed_out = True
        finally:
            done.set()
            closer.join()
            # What the block left running (a background job it did not stop).
            try:
                os.killpg(process.pid, signal.SIGKILL if timed_out else signal.SIGTERM)
            except ProcessLookupError:
                pass
            process.wait()
        out.seek(0)
        output = out.read()
    if timed_out:
        output += "\ndoc: the block did not end within %d s" % BLOCK_TIMEOUT
    return process.returncode == 0 and not timed_out, output


def main():
    args = sys.argv[1:]
    listing = "--list" in args
    only = args[args.index("--file") + 1] if "--file" in args else None
    repository = os.path.abspath(args[-1])
    display = Display()
    passed = failed = 0
    seen = set()
    try:
        for name, commands in blocks(repository):
            if only and name != only:
                continue
            run = []
            for command in commands:
                if not runnable(command):
                    print("doc: %s: not run (%s): %s" % (name, NOT_RUN.search(command).group(0),
                                                         command), flush=True)
                elif without_comment(as_typed(command)) in seen:
                    print("doc: %s: ran before: %s" % (name, command), flush=True)
                else:
                    run.append(as_typed(command))
            if not run:
                continue
            seen.update(without_comment(c) for c in run)
            shown = " / ".join(c.replace("\n", " ") for c in run)
            if listing:
                print("doc: %s: would run: %s" % (name, shown))
                continue
            print("doc: %s: running: %s" % (name, shown), flush=True)
            started = time.monotonic()
            ok, output = run_block(repository, run, display)
            if ok:
                passed += len(run)
                print("doc: ok (%.0f s)" % (time.monotonic() - started), flush=True)
            else:
                # The commands before the one that failed passed; those after
                # it were not reached and count as failed too.
                stopped = re.search(r"doc: FAILED \(exit status \d+\): command (\d+)", output)
                before = int(stopped.group(1)) if stopped else 0
                passed += before
                failed += len(run) - before
                print(output[-6000:], flush=True)
                print("doc: FAILED: %s" % run[before].replace("\n", " "), flush=True)
    finally:
        display.stop()
    if not listing:
        print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

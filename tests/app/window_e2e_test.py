#!/usr/bin/env python3
"""The real lumoloader under Xvfb, driven with real input events (xdotool).

  window_e2e_test.py LUMOLOADER LUMOLOADER-SIM FIRMWARE

1. A whole update against lumoloader-sim: Start is clicked, the file is typed
   into the file dialog, and during the restart wait another window is laid
   over the log and taken away again: the log must be painted back (a window
   that waits without painting keeps the other window's leftovers). Close at
   the end ends the program, and the instrument got its reset.
2. A search over ports that never answer: Abort ends it, and Close then ends
   the program.
3. Abort clicked in the restart wait, then in the resource stage (the
   instrument leaves a record unanswered): the log, saved through the Menu,
   ends with "Operation aborted..." and the line that says where the
   instrument stands; no reset went out.
What was painted is read from Xvfb's frame buffer file (-fbdir); where a run
is, from the trace of the wire (LUMOLOADER_TRACE). Time-outs are generous:
the machine may be loaded.
"""
import os
import pty
import signal
import struct
import subprocess
import sys
import tempfile
import time

LUMOLOADER, SIM, FIRMWARE = (os.path.abspath(a) for a in sys.argv[1:4])
SLACK = int(os.environ.get("LUMO_E2E_SLACK", "60"))  # seconds for anything that should take one

# Window geometry (the window's own coordinates).
START = (450, 83)
ABORT = (477, 256)
CLOSE = (477, 14)
MENU = (430, 14)
# The command menu opens at the mouse; its first item, Save log, lies just
# below and right of it.
FIRST_MENU_ITEM = (20, 10)
LOG = (201, 108, 280, 156)  # x, y, width, height: the log's text and the progress row
ABORT_LABEL = (457, 248, 40, 16)


SCREEN_FILE = None

ABORTED = "Operation aborted..."
# Where the instrument stands: after verify-OK, and in the resource stage.
RESTART_STATE = "The new firmware is written; the resources were not checked. Run the update again."
RESOURCES_STATE = ("The new firmware is written and the resources are partly rewritten (the "
                   "instrument may already report the new version). Run the update again with "
                   "\"Force full firmware update\".")


def fail(message):
    print("FAIL:", message, flush=True)
    # LUMO_E2E_SCREEN=path keeps the screen (an XWD file) as it was.
    if SCREEN_FILE and os.environ.get("LUMO_E2E_SCREEN"):
        with open(SCREEN_FILE, "rb") as f, open(os.environ["LUMO_E2E_SCREEN"], "wb") as out:
            out.write(f.read())
    sys.exit(1)


def wait_until(condition, seconds, what, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(step)


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class FrameBuffer:
    """Xvfb's screen as an XWD file, read anew on each call."""

    def __init__(self, path):
        self.path = path

    def region(self, x, y, width, height):
        with open(self.path, "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, bits, line, ncolors = fields[0], fields[11], fields[12], fields[19]
        if bits != 32:
            fail("unexpected frame buffer depth %d" % bits)
        start = header_size + ncolors * 12
        rows = []
        for row in range(y, y + height):
            offset = start + row * line + x * 4
            rows.append(data[offset:offset + width * 4])
        return b"".join(rows)


class Session:
    def __init__(self, work):
        self.work = work
        self.processes = []
        read_end, write_end = os.pipe()
        fbdir = os.path.join(work, "fb")
        os.mkdir(fbdir)
        self.xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                "800x600x24", "-fbdir", fbdir, "-nolisten", "tcp"],
                               pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            fail("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, HOME=work,
                        XDG_CONFIG_HOME=os.path.join(work, "config"),
                        LUMOLOADER_VERSIONS_URL="http://127.0.0.1:1/velmira.inf")
        self.env.pop("QT_QPA_PLATFORM", None)
        os.makedirs(os.path.join(work, "Documents"), exist_ok=True)
        self.screen = FrameBuffer(os.path.join(fbdir, "Xvfb_screen0"))
        global SCREEN_FILE
        SCREEN_FILE = self.screen.path

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=SLACK)
        return result.stdout.strip()

    def start_window(self, ports, trace=None):
        env = dict(self.env, LUMOLOADER_PORTS=":".join(ports))
        if trace:
            env["LUMOLOADER_TRACE"] = trace
        self.window_process = self.spawn([LUMOLOADER], env=env)
        found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^Lumoloader$")
        self.window = found.split()[0]
        geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=") for line in geometry.splitlines())
        self.origin = (int(values["X"]), int(values["Y"]))
        # The start-up check fails at once (nothing listens); give it a moment.
        time.sleep(1)

    def click(self, at):
        self.xdotool("mousemove", "--sync", str(self.origin[0] + at[0]),
                     str(self.origin[1] + at[1]), "click", "1")
        # The pointer is drawn into the screen: out of the way of what is read.
        self.xdotool("mousemove", "--sync", "0", "0")

    def log_area(self):
        x, y, width, height = LOG
        return self.screen.region(self.origin[0] + x, self.origin[1] + y, width, height)

    def choose_file(self, path):
        # The file dialog takes the keyboard once it is up.
        dialog = self.xdotool("search", "--sync", "--onlyvisible", "--name",
                              "Open velmira firmware file").split()[0]
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "20", path)
        self.xdotool("key", "Return")

    def saved_log(self, path):
        """The window's log, saved through Menu and Save log once the run has
        ended (Save log does nothing while a run lasts): its lines."""
        def try_save():
            # The Menu label, clicked as a person would; the pointer stays
            # there, since the menu opens at it.
            self.xdotool("mousemove", "--sync", str(self.origin[0] + MENU[0]),
                         str(self.origin[1] + MENU[1]), "click", "1")
            time.sleep(0.5)
            self.xdotool("mousemove_relative", "--sync", str(FIRST_MENU_ITEM[0]),
                         str(FIRST_MENU_ITEM[1]), "click", "1")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                found = self.xdotool("search", "--onlyvisible", "--name", "Save Lumoloader log")
                if found:
                    return found.split()[0]
                time.sleep(0.1)
            self.xdotool("key", "Escape")
            return None

        dialog = wait_until(try_save, 4 * SLACK, "Save log never opened its dialog", step=1)
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "20", path)
        self.xdotool("key", "Return")
        wait_until(lambda: os.path.exists(path), SLACK, "the log was not saved")
        time.sleep(0.3)
        with open(path, encoding="utf-8", errors="replace", newline="") as f:
            return f.read().splitlines()

    def close_window(self):
        deadline = time.monotonic() + 2 * SLACK
        while self.window_process.poll() is None:
            if time.monotonic() > deadline:
                fail("Close did not end the program")
            self.click(CLOSE)
            try:
                self.window_process.wait(3)
            except subprocess.TimeoutExpired:
                pass

    def wait_exit(self, what):
        try:
            self.window_process.wait(SLACK)
        except subprocess.TimeoutExpired:
            fail(what)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def whole_update(session):
    transcript = os.path.join(session.work, "transcript.txt")
    # Paced like a serial line, so programming shows for a while.
    sim = session.spawn([SIM, "--baud", "57600", "--transcript", transcript],
                        stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    if not port:
        fail("lumoloader-sim did not start")
    session.start_window([port])
    session.click(START)
    session.choose_file(FIRMWARE)

    # Programming changes the window all the time; the restart wait is the
    # first time after that when the log stays as it is for a while.
    deadline = time.monotonic() + 4 * SLACK
    last, changes, still_since = session.log_area(), 0, time.monotonic()
    while True:
        if time.monotonic() > deadline:
            fail("the run never reached the restart wait")
        time.sleep(0.05)
        now = session.log_area()
        if now != last:
            last, changes, still_since = now, changes + 1, time.monotonic()
        elif changes >= 5 and time.monotonic() - still_since > 0.6:
            break

    # Another window over the log, then gone: the log must come back.
    cover = session.spawn(["xmessage", "-geometry", "330x180+%d+%d" % (
        session.origin[0] + LOG[0] - 20, session.origin[1] + LOG[1] - 20),
        "-bg", "black", "-fg", "black", "x" * 60], env=session.env)
    session.xdotool("search", "--sync", "--onlyvisible", "--class", "Xmessage")
    time.sleep(0.2)
    covered = session.log_area()
    cover.kill()
    cover.wait()
    if covered == last:
        fail("the covering window did not show")
    # Within what is left of the three seconds.
    deadline = time.monotonic() + 1.2
    while session.log_area() != last:
        if time.monotonic() > deadline:
            fail("the log was not painted again during the restart wait")
        time.sleep(0.05)

    # The run goes on to its end: the instrument is reset, then Close ends it.
    deadline = time.monotonic() + 4 * SLACK
    still = 0
    while still < 60:  # three seconds without change after the closing lines
        if time.monotonic() > deadline:
            fail("the run did not end")
        time.sleep(0.05)
        now = session.log_area()
        still = still + 1 if now == last else 0
        last = now
    # Close is refused while the run lasts; once it has ended, Close ends it.
    deadline = time.monotonic() + 4 * SLACK
    while session.window_process.poll() is None:
        if time.monotonic() > deadline:
            fail("Close did not end the program after the run")
        session.click(CLOSE)
        try:
            session.window_process.wait(5)
        except subprocess.TimeoutExpired:
            pass
    sim.send_signal(signal.SIGTERM)
    sim.wait(SLACK)
    with open(transcript) as f:
        if "PVLMRST" not in f.read():
            fail("the instrument was never reset")


def abort_search(session):
    # Ports that are open but never answer: each try waits out its time-out,
    # so the search would take minutes.
    silent = [pty.openpty() for _ in range(30)]
    session.start_window([os.ttyname(slave) for _, slave in silent])
    session.click(START)
    session.choose_file(FIRMWARE)
    x, y, width, height = ABORT_LABEL
    abort_label = lambda: session.screen.region(session.origin[0] + x, session.origin[1] + y,
                                                width, height)
    shown = lambda: len(set(abort_label()[i:i + 4] for i in range(0, width * height * 4, 4))) > 1
    deadline = time.monotonic() + SLACK
    while not shown():
        if time.monotonic() > deadline:
            fail("Abort was not offered during the search")
        time.sleep(0.1)
    time.sleep(1)
    session.click(ABORT)
    # The click lands when the search next looks (after the port it tries).
    deadline = time.monotonic() + SLACK
    while shown():
        if time.monotonic() > deadline:
            fail("Abort did not end the search")
        time.sleep(0.1)
    session.click(CLOSE)
    session.wait_exit("Close did nothing after the search was aborted")
    for master, slave in silent:
        os.close(master)
        os.close(slave)


def abort_in_a_wait(session, name, sim_options, reached, state):
    """Abort clicked as soon as the trace shows that the run has `reached` the
    wait (the waits last 3 s); the saved log ends with the aborted line and
    `state`, and no reset went out."""
    trace = os.path.join(session.work, name + "-wire.txt")
    transcript = os.path.join(session.work, name + "-transcript.txt")
    sim = session.spawn([SIM, "--transcript", transcript, *sim_options],
                        stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    if not port:
        fail("lumoloader-sim did not start")
    session.start_window([port], trace=trace)
    session.click(START)
    session.choose_file(FIRMWARE)
    wait_until(lambda: reached(read_text(trace)), 4 * SLACK, name + ": the wait never came")
    session.click(ABORT)
    lines = session.saved_log(os.path.join(session.work, name + "-log.txt"))
    if lines[-2:] != [ABORTED, state]:
        fail("%s: the log does not end with the aborted and the state line: %s" %
             (name, lines[-6:]))
    session.close_window()
    sim.send_signal(signal.SIGTERM)
    sim.wait(SLACK)
    if "PVLMRST" in read_text(transcript):
        fail(name + ": the instrument was reset after the Abort")


def in_restart_wait(trace):
    # The verify-OK request has had its reply.
    verify_ok = trace.find("| verify-OK")
    return verify_ok >= 0 and " <- " in trace[verify_ok:]


def in_resource_stage(trace):
    # The second record went out; the instrument answers it never.
    return trace.count("$PVLMWMM") >= 2


def main():
    with tempfile.TemporaryDirectory() as work:
        session = Session(work)
        try:
            whole_update(session)
            abort_search(session)
            abort_in_a_wait(session, "restart-wait", [], in_restart_wait, RESTART_STATE)
            abort_in_a_wait(session, "resource-stage", ["--fw-silent-from", "3"],
                            in_resource_stage, RESOURCES_STATE)
        finally:
            session.close()
    print("ok")


if __name__ == "__main__":
    main()

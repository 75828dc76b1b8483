#!/usr/bin/env python3
"""The real lumoloader under Xvfb, driven with real input events (xdotool).

  window_e2e_test.py LUMOLOADER LUMOLOADER-SIM FIRMWARE XDND-DROP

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
4. Files dropped on the window through XDND (XDND-DROP plays the file
   manager): a text file is refused, the firmware file runs the whole update
   with no file dialog. Then the size grip is dragged: the window grows and
   its log shows more lines.
5. The start-up check against a server that takes the connection and never
   answers: Start opens the file dialog within a few seconds, long before the
   request's own time-out.
What was painted is read from Xvfb's frame buffer file (-fbdir); where a run
is, from the trace of the wire (LUMOLOADER_TRACE). Time-outs are generous:
the machine may be loaded.
"""
import os
import pty
import socket
import threading
import signal
import struct
import subprocess
import sys
import tempfile
import time

LUMOLOADER, SIM, FIRMWARE, XDND_DROP = (os.path.abspath(a) for a in sys.argv[1:5])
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
LOG_TEXT = (202, 108, 270, 128)  # the log's text alone, left of its scroll bar
WINDOW_SIZE = (504, 312)
ABORT_LABEL = (457, 248, 40, 16)


SCREEN_FILE = None

ABORTED = "Operation aborted..."
# Where the instrument stands: after verify-OK, and in the resource stage.
RESTART_STATE = ("The new firmware is written; the resources were not checked. Set the "
                 "instrument into programming mode, then run the update again.")
RESOURCES_STATE = ("The new firmware is written and the resources are partly rewritten (the "
                   "instrument may already report the new version). Set the instrument into "
                   "programming mode, then run the update again with "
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

    def start_sim(self, *args):
        """lumoloader-sim with `args`, and the port it prints first."""
        sim = self.spawn([SIM, *args], stdout=subprocess.PIPE, text=True)
        port = sim.stdout.readline().strip()
        if not port:
            fail("lumoloader-sim did not start")
        return sim, port

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=SLACK)
        return result.stdout.strip()

    def start_window(self, ports, settle=True, **env_extra):
        env = dict(self.env, LUMOLOADER_PORTS=":".join(ports), **env_extra)
        self.window_process = self.spawn([LUMOLOADER], env=env)
        found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^Lumoloader$")
        self.window = found.split()[0]
        self.origin, self.size = self.geometry()
        # The start-up check fails at once (nothing listens); give it a moment.
        if settle:
            time.sleep(1)

    def geometry(self):
        values = dict(line.split("=") for line in
                      self.xdotool("getwindowgeometry", "--shell", self.window).splitlines())
        return (int(values["X"]), int(values["Y"])), (int(values["WIDTH"]), int(values["HEIGHT"]))

    def dialog_shown(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                 "Open velmira firmware file"], env=self.env,
                                capture_output=True, text=True, timeout=SLACK)
        return result.stdout.strip() != ""

    def drop(self, path, at):
        """Drops `path` on the window at `at`, as a file manager would."""
        result = subprocess.run([XDND_DROP, self.window, str(at[0]), str(at[1]),
                                 "file://" + path], env=self.env, capture_output=True,
                                text=True, timeout=2 * SLACK)
        return result.returncode, result.stdout.strip() + result.stderr.strip()

    def log_lines_shown(self):
        """How many lines of text the log shows: runs of pixel rows with ink."""
        x, y, width, height = LOG_TEXT
        height += self.size[1] - WINDOW_SIZE[1]
        width += self.size[0] - WINDOW_SIZE[0]
        pixels = self.screen.region(self.origin[0] + x, self.origin[1] + y, width, height)
        lines, inked_before = 0, False
        for row in range(height):
            data = pixels[row * width * 4:(row + 1) * width * 4]
            # Text is dark on white: any channel well below white.
            inked = any(data[i] < 0x90 for i in range(0, len(data), 4))
            if inked and not inked_before:
                lines += 1
            inked_before = inked
        return lines

    def wait_still(self, what, seconds=3.0):
        """Waits until the log area has not changed for `seconds`."""
        deadline = time.monotonic() + 4 * SLACK
        last, since = self.log_area(), time.monotonic()
        while time.monotonic() - since < seconds:
            if time.monotonic() > deadline:
                fail(what)
            time.sleep(0.05)
            now = self.log_area()
            if now != last:
                last, since = now, time.monotonic()

    def click(self, at):
        self.xdotool("mousemove", "--sync", str(self.origin[0] + at[0]),
                     str(self.origin[1] + at[1]), "click", "1")
        # The pointer is drawn into the screen: out of the way of what is read.
        self.xdotool("mousemove", "--sync", "0", "0")

    def log_area(self):
        x, y, width, height = LOG
        return self.screen.region(self.origin[0] + x, self.origin[1] + y, width, height)

    def log_text_area(self):
        x, y, width, height = LOG_TEXT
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

    def close_window(self, what="Close did not end the program"):
        deadline = time.monotonic() + 4 * SLACK
        while self.window_process.poll() is None:
            if time.monotonic() > deadline:
                fail(what)
            # Close keeps to the top right corner of a grown window.
            self.click((CLOSE[0] + self.size[0] - WINDOW_SIZE[0], CLOSE[1]))
            try:
                self.window_process.wait(5)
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
    sim, port = session.start_sim("--baud", "57600", "--transcript", transcript)
    session.start_window([port])
    session.click(START)
    session.choose_file(FIRMWARE)

    # Programming changes the window all the time; the restart wait is the
    # first time after that when the log's text stays as it is for a while
    # (the progress row below it counts the wait down).
    deadline = time.monotonic() + 4 * SLACK
    last, changes, still_since = session.log_text_area(), 0, time.monotonic()
    while True:
        if time.monotonic() > deadline:
            fail("the run never reached the restart wait")
        time.sleep(0.05)
        now = session.log_text_area()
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
    covered = session.log_text_area()
    cover.kill()
    cover.wait()
    if covered == last:
        fail("the covering window did not show")
    # Within what is left of the three seconds.
    deadline = time.monotonic() + 1.2
    while session.log_text_area() != last:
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
        # Close keeps to the top right corner of a grown window.
        session.click((CLOSE[0] + session.size[0] - WINDOW_SIZE[0], CLOSE[1]))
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
    sim, port = session.start_sim("--transcript", transcript, *sim_options)
    session.start_window([port], LUMOLOADER_TRACE=trace)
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


def abort_in_restart_wait(session):
    abort_in_a_wait(session, "restart-wait", [], in_restart_wait, RESTART_STATE)


def abort_in_resource_stage(session):
    abort_in_a_wait(session, "resource-stage", ["--fw-silent-from", "3"], in_resource_stage,
                    RESOURCES_STATE)


def firmware_then_programming_mode(session):
    """An instrument switched on normally, set into programming mode while
    the window waits: the log names it and its firmware's version, gives the
    two hint lines, waits on that port, and the update then completes by
    itself."""
    transcript = os.path.join(session.work, "firmware-transcript.txt")
    # The search's identity request waits 7 s, then the firmware is asked;
    # the pilot's keys take effect 12 s after the port was first opened.
    sim, port = session.start_sim("--firmware", "--programming-after", "12",
                                  "--transcript", transcript)
    session.start_window([port])
    session.click(START)
    session.choose_file(FIRMWARE)
    lines = session.saved_log(os.path.join(session.work, "firmware-log.txt"))
    told = ["The Lumo on %s runs its firmware (version 3.2-15); it must be in programming mode "
            "to be updated." % port,
            "Please verify connection cable and set the instrument into firmware programming mode.",
            "To recover the instrument from communication error occurred during firmware "
            "updating, press up and down arrows for four seconds and retry.",
            "Waiting for the instrument in programming mode on %s..." % port,
            "The instrument answers on %s." % port]
    at = lines.index(told[0]) if told[0] in lines else -1
    if at < 0 or lines[at:at + len(told)] != told:
        fail("firmware: the log does not name the instrument and wait: %s" % lines)
    if lines[-1:] != ["Now you can close Lumoloader."]:
        fail("firmware: the update did not complete after the wait: %s" % lines[-6:])
    session.close_window()
    sim.send_signal(signal.SIGTERM)
    sim.wait(SLACK)
    sentences = [l[l.index("$"):] for l in read_text(transcript).splitlines()
                 if l.startswith("firmware ") and "$" in l]
    if not sentences or not sentences[0].startswith("$PVLMVID*"):
        fail("firmware: the first sentence was not the identify sentence: %s" % sentences[:3])


def drop_and_grow(session):
    transcript = os.path.join(session.work, "drop-transcript.txt")
    sim, port = session.start_sim("--baud", "115200", "--transcript", transcript)
    session.start_window([port])
    over_log = (300, 170)

    notes = os.path.join(session.work, "notes.txt")
    with open(notes, "w") as f:
        f.write("not firmware\n")
    status, said = session.drop(notes, over_log)
    if status != 1:
        fail("a dropped text file was not refused (%d: %s)" % (status, said))

    session.wait_still("the refusal's line was not painted", seconds=1)
    before_drop = session.log_area()
    status, said = session.drop(FIRMWARE, over_log)
    if status != 0:
        fail("the dropped firmware file was not taken (%d: %s)" % (status, said))
    # The run is under way (its log replaces the old one) and no dialog
    # asked for the file.
    wait_until(lambda: session.log_area() != before_drop, SLACK, "the dropped file started no run",
               step=0.05)
    if session.dialog_shown():
        fail("a file dialog opened for a dropped file")
    # Longer than the restart wait, the one pause of a run without change.
    session.wait_still("the run of the dropped file did not end", seconds=6)

    # The log is longer than the window shows; the grip makes room for more.
    before = session.log_lines_shown()
    grip = (session.origin[0] + session.size[0] - 6, session.origin[1] + session.size[1] - 6)
    session.xdotool("mousemove", "--sync", str(grip[0]), str(grip[1]))
    session.xdotool("mousedown", "1")
    for step in range(1, 11):
        session.xdotool("mousemove", "--sync", str(grip[0] + 18 * step), str(grip[1] + 16 * step))
    session.xdotool("mouseup", "1")
    session.xdotool("mousemove", "--sync", "0", "0")
    deadline = time.monotonic() + SLACK
    while session.geometry()[1][1] < WINDOW_SIZE[1] + 120:
        if time.monotonic() > deadline:
            fail("dragging the size grip did not grow the window: %s" % (session.geometry(),))
        time.sleep(0.1)
    session.origin, session.size = session.geometry()
    time.sleep(0.5)  # painted at the new size
    after = session.log_lines_shown()
    if after < before + 5:
        fail("the grown log shows %d lines, %d before" % (after, before))
    print("grown to %dx%d: the log shows %d lines, %d before" % (*session.size, after, before),
          flush=True)

    session.close_window("Close did not end the program after the dropped file's run")
    sim.send_signal(signal.SIGTERM)
    sim.wait(SLACK)
    with open(transcript) as f:
        if "PVLMRST" not in f.read():
            fail("the run of the dropped file did not reach the reset")
    with open(os.path.join(session.work, "config", "Lumoloader", "Lumoloader.cfg")) as f:
        saved = f.read()
    if "WindowSize=%dx%d" % session.size not in saved:
        fail("the window's size was not saved: " + saved)


def stalled_check(session):
    # Takes every connection and never answers.
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    held = []
    threading.Thread(target=lambda: [held.append(server.accept()) for _ in range(8)],
                     daemon=True).start()
    url = "http://127.0.0.1:%d/velmira.inf" % server.getsockname()[1]
    session.start_window([], settle=False, LUMOLOADER_VERSIONS_URL=url)
    shown = time.monotonic()
    # Start does nothing while the check holds it; then it opens the dialog.
    while True:
        waited = time.monotonic() - shown
        if waited > 9:  # the request alone would wait 10 s
            fail("Start was held %.1f s by a server that never answers" % waited)
        session.click(START)
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline and not session.dialog_shown():
            time.sleep(0.1)
        if session.dialog_shown():
            print("Start opened the dialog %.1f s after the window showed" % waited, flush=True)
            break
    if not held:
        fail("the start-up check never reached the server")
    dialog = session.xdotool("search", "--onlyvisible", "--name",
                             "Open velmira firmware file").split()[0]
    session.xdotool("windowfocus", "--sync", dialog)
    session.xdotool("key", "Escape")
    session.close_window("Close did not end the program after the stalled check")
    server.close()


def main():
    with tempfile.TemporaryDirectory() as work:
        session = Session(work)
        try:
            # LUMO_E2E_ONLY=name[,name] runs only those parts.
            only = os.environ.get("LUMO_E2E_ONLY", "").split(",")
            parts = (whole_update, abort_search, abort_in_restart_wait, abort_in_resource_stage,
                     firmware_then_programming_mode, drop_and_grow, stalled_check)
            for part in parts:
                if only == [""] or part.__name__ in only:
                    part(session)
        finally:
            session.close()
    print("ok")


if __name__ == "__main__":
    main()

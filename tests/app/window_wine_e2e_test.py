#!/usr/bin/env python3
"""lumoloader.exe under Wine on Xvfb, driven with real input events (xdotool).

  window_wine_e2e_test.py WINDOW_FOLDER LUMOLOADER-SIM FIRMWARE ROWS
  window_wine_e2e_test.py --installer SETUP LUMOLOADER-SIM FIRMWARE ROWS

ROWS is the file's program memory as lumoloader-sim --dump writes it.

WINDOW_FOLDER holds lumoloader.exe with its DLLs and plugins, as unpacked
from the zip. The window runs in a Wine prefix of its own, made fresh here,
with no DLL path but the folder itself, so a DLL the folder lacks stops the
window from showing. lumoloader-sim serves a pseudo-terminal linked as the
prefix's COM5 (dosdevices/com5).

1. A whole update: Start, the firmware file typed into the Windows file
   dialog, the run to its end; the log, saved through the Menu (the Menu label,
   Save log, the file typed into the save dialog), ends with the closing lines.
2. Abort during programming: the log says the operation was aborted and the
   instrument's memory is not the whole file.
3. A port missing (COM9, nothing behind it): the connection error line.
4. Close ends the program.
With --installer, SETUP (lumoloader-VERSION-setup.exe) instead: installed
silently (/S) into the fresh prefix, its files, Start-menu entry, entry
among the installed programs and "Open with Lumoloader" for .hex files (not
the default program) checked; the window started from the Start-menu entry
makes a whole update (1.); the uninstaller, run silently, leaves nothing of
the program but the user's settings.
What the window said is read from the saved log; when the run is at its end
is read from the trace of the wire (LUMOLOADER_TRACE). Time-outs are generous:
the machine may be loaded.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

INSTALLER = sys.argv[1] == "--installer"
WINDOW, SIM, FIRMWARE, ROWS = (os.path.abspath(a) for a in sys.argv[1 + INSTALLER:5 + INSTALLER])
SLACK = int(os.environ.get("LUMO_E2E_SLACK", "60"))  # seconds for anything that should take one
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"

# Window geometry (the window's own coordinates).
START = (450, 83)
ABORT = (477, 256)
CLOSE = (477, 14)
MENU = (430, 14)
# The command menu opens at the mouse; its first item, Save log, lies just
# below and right of it.
FIRST_MENU_ITEM = (20, 10)

CLOSING_LINES = ["Update completed. Please disconnect your device.", "Now you can close Lumoloader."]
CONNECTION_ERROR = ("No device or connection error. Please verify connection cable or try to "
                    "change communication port and speed.")


def fail(message):
    print("FAIL:", message, flush=True)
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


class Session:
    def __init__(self, work):
        self.work = work
        self.processes = []
        read_end, write_end = os.pipe()
        self.xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            fail("Xvfb did not start")
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ, DISPLAY=":" + display, WINEPREFIX=self.prefix,
                        WINEDEBUG="-all",
                        # No Gecko or Mono; and no menu entries of the host's
                        # desktop for the Start-menu entries made in the prefix.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        LUMOLOADER_VERSIONS_URL="http://127.0.0.1:1/velmira.inf",
                        LUMOLOADER_TRACE="C:\\trace.txt")
        for name in ("WINEDLLPATH", "WINEPATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM",
                     "QT_QPA_PLATFORM_PLUGIN_PATH", "LUMOLOADER_PORTS"):
            self.env.pop(name, None)
        # A fresh prefix and a server that stays for the whole run.
        os.makedirs(self.prefix)
        subprocess.run([WINESERVER, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=4 * SLACK)
        for link in os.listdir(os.path.join(self.prefix, "dosdevices")):
            if link.startswith("com"):  # the host's serial ports: none of ours
                os.remove(os.path.join(self.prefix, "dosdevices", link))
        self.drive_c = os.path.join(self.prefix, "drive_c")
        os.makedirs(os.path.join(self.drive_c, "firmware"))
        shutil.copy(FIRMWARE, os.path.join(self.drive_c, "firmware", "sample.hex"))
        user = next(u for u in os.listdir(os.path.join(self.drive_c, "users")) if u != "Public")
        self.settings_dir = os.path.join(self.drive_c, "users", user, "AppData", "Local",
                                         "Lumoloader")
        os.makedirs(self.settings_dir, exist_ok=True)
        self.trace = os.path.join(self.drive_c, "trace.txt")
        self.logs = 0

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=SLACK)
        if check and result.returncode != 0:
            fail("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout.strip()

    def find(self, name):
        """The visible window of that title, or None."""
        found = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return found.split()[0] if found else None

    def start_sim(self, *options):
        sim = self.spawn([SIM, *options], stdout=subprocess.PIPE, text=True)
        port = sim.stdout.readline().strip()
        if not port:
            fail("lumoloader-sim did not start")
        os.symlink(port, os.path.join(self.prefix, "dosdevices", "com5"))
        return sim

    def stop_sim(self, sim):
        sim.send_signal(signal.SIGTERM)
        sim.wait(SLACK)
        os.remove(os.path.join(self.prefix, "dosdevices", "com5"))

    def wine(self, *args, **kwargs):
        return subprocess.run([WINE, *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=4 * SLACK, **kwargs)

    def start_window(self, port, baud, command=None, cwd=None):
        """The window, by default from its folder; else by `command` (a list), from cwd."""
        with open(os.path.join(self.settings_dir, "Lumoloader.cfg"), "w", newline="") as f:
            f.write("[Application]\r\nComPort=%s\r\nBaudRate=%d\r\n" % (port, baud))
        if os.path.exists(self.trace):
            os.remove(self.trace)
        # Started from its own folder as Explorer would, nothing else on the path.
        if command is None:
            command, cwd = [WINE, os.path.join(WINDOW, "lumoloader.exe")], WINDOW
        self.window_process = self.spawn(command, cwd=cwd, env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        self.window = wait_until(lambda: self.find("^Lumoloader$"), 2 * SLACK,
                                 "no Lumoloader window was shown (a DLL or plugin missing?)")
        geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=") for line in geometry.splitlines())
        self.origin = (int(values["X"]), int(values["Y"]))
        # The start-up check fails at once (nothing listens); give it a moment.
        time.sleep(2)

    def click(self, at):
        self.xdotool("mousemove", "--sync", str(self.origin[0] + at[0]),
                     str(self.origin[1] + at[1]), "click", "1")

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window, check=False)
        self.xdotool("key", "--delay", "50", *keys)

    def type_into(self, title, text):
        """Types into the dialog of that title (its file name box has the keyboard) and
        presses Return."""
        dialog = wait_until(lambda: self.find(title), SLACK, "no dialog \"%s\"" % title)
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", dialog, check=False)
        self.xdotool("type", "--delay", "30", text)
        self.xdotool("key", "Return")
        wait_until(lambda: not self.find(title), SLACK, "the dialog \"%s\" stayed" % title)

    def start_update(self):
        self.click(START)
        self.type_into("Open velmira firmware file", "C:\\firmware\\sample.hex")

    def trace_text(self):
        try:
            with open(self.trace, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def saved_log(self):
        """The window's log, saved through Menu and Save log: its lines."""
        self.logs += 1
        name = "log%d.txt" % self.logs
        path = os.path.join(self.drive_c, name)

        def try_save():
            # Save log is disabled while a run lasts: then the menu offers nothing.
            # The Menu label, clicked as a person would.
            self.click(MENU)
            time.sleep(0.5)
            self.xdotool("mousemove_relative", "--sync", str(FIRST_MENU_ITEM[0]),
                         str(FIRST_MENU_ITEM[1]), "click", "1")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if self.find("Save Lumoloader log"):
                    return True
                time.sleep(0.1)
            self.xdotool("key", "Escape")
            return False

        wait_until(try_save, 4 * SLACK, "Save log never opened its dialog", step=1)
        self.type_into("Save Lumoloader log", "C:\\" + name)
        wait_until(lambda: os.path.exists(path), SLACK, "the log was not saved")
        time.sleep(0.3)
        with open(path, encoding="utf-8", errors="replace", newline="") as f:
            text = f.read()
        if text and not text.endswith("\r\n"):
            fail("the saved log's lines do not end in CR LF: %r" % text[-40:])
        return text.split("\r\n")[:-1]

    def window_programs(self):
        """The pids of this prefix's lumoloader.exe processes."""
        pids = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if (b"lumoloader.exe" in command.lower() and
                    b"WINEPREFIX=" + self.prefix.encode() in environment):
                pids.append(int(entry))
        return pids

    def close_window(self):
        """Clicks Close until the program has ended (started through a
        shortcut, the program is not the process that started it)."""
        deadline = time.monotonic() + 2 * SLACK
        while self.window_process.poll() is None or self.window_programs():
            if time.monotonic() > deadline:
                fail("Close did not end the program")
            if self.find("^Lumoloader$"):
                self.click(CLOSE)
            try:
                self.window_process.wait(3)
            except subprocess.TimeoutExpired:
                pass

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def rows_of(path):
    with open(path) as f:
        return f.read()


def whole_update(session, expected_rows, **window):
    dump = os.path.join(session.work, "dump.txt")
    sim = session.start_sim("--baud", "115200", "--dump", dump)
    session.start_window("COM5", 115200, **window)
    session.start_update()
    # The run ends with the instrument's reset and the closing lines.
    wait_until(lambda: "PVLMRST" in session.trace_text(), 6 * SLACK,
               "the instrument was never reset")
    lines = session.saved_log()
    if lines[-1:] != CLOSING_LINES[1:] or CLOSING_LINES[0] not in lines:
        fail("whole update: the log does not end with the closing lines: %s" % lines[-6:])
    if not any(line.startswith("PLEASE WAIT.") for line in lines):
        fail("whole update: no PLEASE WAIT line in %s" % lines)
    session.close_window()
    session.stop_sim(sim)
    if rows_of(dump) != expected_rows:
        fail("whole update: the instrument's memory differs from the file")


def abort_programming(session, expected_rows):
    dump = os.path.join(session.work, "abort-dump.txt")
    # Paced like a slow line, so programming lasts a while.
    sim = session.start_sim("--baud", "19200", "--dump", dump)
    session.start_window("COM5", 19200)
    session.start_update()
    # Programming: after the erase, the first writes on the wire.
    wait_until(lambda: session.trace_text().count("| write ") >= 3, 4 * SLACK,
               "programming never started")
    session.click(ABORT)
    lines = session.saved_log()
    if "Operation aborted..." not in lines:
        fail("abort: no \"Operation aborted...\" in %s" % lines[-6:])
    if any(line in CLOSING_LINES for line in lines):
        fail("abort: the run completed all the same")
    session.close_window()
    session.stop_sim(sim)
    if rows_of(dump) == expected_rows:
        fail("abort: the whole file was programmed all the same")


def port_missing(session):
    session.start_window("COM9", 115200)
    session.start_update()
    lines = session.saved_log()
    if CONNECTION_ERROR not in lines:
        fail("port missing: no connection error line in %s" % lines)
    session.close_window()


PROGRAM_FILES = "C:\\Program Files\\Lumoloader"
SHORTCUT = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Lumoloader.lnk"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumoloader"
VERB_KEY = "HKLM\\Software\\Classes\\SystemFileAssociations\\.hex\\shell\\Lumoloader"
APPLICATION_KEY = "HKLM\\Software\\Classes\\Applications\\lumoloader.exe"


def unix_path(session, windows_path):
    return os.path.join(session.drive_c, *windows_path[3:].split("\\"))


def registry_value(session, key, value=None):
    """The value's data (the key's default without a name), or None."""
    result = session.wine("reg", "query", key, *(["/v", value] if value else ["/ve"]))
    if result.returncode != 0:
        return None
    for line in result.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[1].startswith("REG_"):
            return fields[2]
    return ""


def install(session):
    result = session.wine(WINDOW, "/S")
    if result.returncode != 0:
        fail("the installer exited with %d: %s" % (result.returncode, result.stderr[-400:]))
    folder = unix_path(session, PROGRAM_FILES)
    for name in ("lumoloader.exe", "lumoloader-cli.exe", "LICENSE.txt", "README.txt",
                 "uninstall.exe", os.path.join("platforms", "qwindows.dll"),
                 os.path.join("licenses", "CLI11.txt")):
        if not os.path.isfile(os.path.join(folder, name)):
            fail("install: no %s in %s" % (name, PROGRAM_FILES))
    if not os.path.isfile(unix_path(session, SHORTCUT)):
        fail("install: no Start-menu entry %s" % SHORTCUT)
    uninstall = registry_value(session, UNINSTALL_KEY, "UninstallString")
    if uninstall != '"%s\\uninstall.exe"' % PROGRAM_FILES:
        fail("install: the installed programs' entry runs %r" % uninstall)
    if registry_value(session, UNINSTALL_KEY, "DisplayName") != "Lumoloader":
        fail("install: the installed programs' entry is not named Lumoloader")
    command = '"%s\\lumoloader.exe" "%%1"' % PROGRAM_FILES
    if registry_value(session, VERB_KEY) != "Open with Lumoloader":
        fail("install: .hex files have no \"Open with Lumoloader\"")
    if registry_value(session, VERB_KEY + "\\command") != command:
        fail("install: \"Open with Lumoloader\" runs %r" % registry_value(session, VERB_KEY + "\\command"))
    if registry_value(session, APPLICATION_KEY + "\\shell\\open\\command") != command:
        fail("install: Lumoloader is not among the programs of Open with")
    # An extra choice: the default program of .hex files is not Lumoloader.
    default = registry_value(session, "HKCR\\.hex") or ""
    if "lumoloader" in default.lower():
        fail("install: Lumoloader became the default program of .hex files (%r)" % default)


def uninstall(session):
    settings = os.path.join(session.settings_dir, "Lumoloader.cfg")
    if not os.path.isfile(settings):
        fail("uninstall: the window saved no settings to keep")
    # The uninstaller copies itself to the temporary folder and runs from there,
    # so the command returns before the files are gone.
    session.wine(unix_path(session, PROGRAM_FILES + "\\uninstall.exe"), "/S")
    folder = unix_path(session, PROGRAM_FILES)
    wait_until(lambda: not os.path.exists(folder), 2 * SLACK,
               "uninstall: %s is still there: %s" % (PROGRAM_FILES, os.listdir(folder)
                                                     if os.path.isdir(folder) else ""))
    if os.path.exists(unix_path(session, SHORTCUT)):
        fail("uninstall: the Start-menu entry is still there")
    for key in (UNINSTALL_KEY, VERB_KEY, APPLICATION_KEY):
        if session.wine("reg", "query", key).returncode == 0:
            fail("uninstall: the registry key %s is still there" % key)
    if not os.path.isfile(settings):
        fail("uninstall: the user's settings were removed")


def installer_cases(session, expected):
    # From the Start-menu entry, as Explorer opens it (start follows the
    # shortcut).
    from_shortcut = dict(command=[WINE, "start", SHORTCUT], cwd=session.drive_c)
    return (("install", lambda: install(session)),
            ("whole update from the Start-menu entry",
             lambda: whole_update(session, expected, **from_shortcut)),
            ("uninstall", lambda: uninstall(session)))


def folder_cases(session, expected):
    return (("whole update", lambda: whole_update(session, expected)),
            ("abort during programming", lambda: abort_programming(session, expected)),
            ("port missing", lambda: port_missing(session)))


def main():
    with tempfile.TemporaryDirectory() as work:
        session = Session(work)
        try:
            expected = rows_of(ROWS)
            cases = (installer_cases if INSTALLER else folder_cases)(session, expected)
            for name, case in cases:
                started = time.monotonic()
                case()
                print("window under Wine: %s: ok (%.1f s)" % (name, time.monotonic() - started),
                      flush=True)
        finally:
            session.close()


if __name__ == "__main__":
    main()

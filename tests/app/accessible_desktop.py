"""The desktop a screen reader reads the window on: Xvfb, a D-Bus session bus
and the accessibility bus of at-spi2-core, with the real lumoloader on it and
lumoloader-sim as its instrument; the window's labels read as a screen reader
reads them, through at-spi (pyatspi).

Used by window_accessibility_test.py and by bench/window-accessibility. Runs
under the system's Python, the one python3-pyatspi is installed for.
"""
import os
import signal
import subprocess
import time

SLACK = int(os.environ.get("LUMO_E2E_SLACK", "60"))  # seconds for anything that should take one

START = (450, 83)  # the Start panel, in the window's own coordinates
DIALOG_TITLE = "Open velmira firmware file"


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(condition, seconds, what, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(step)


def in_programming(trace):
    """The trace shows a block write and no verify-OK yet."""
    return "| write 02" in trace and "| verify-OK" not in trace


def programming_shown(texts):
    """The labels' texts show a block's progress line and its percentage."""
    return (any(t.startswith("Writing memory address: ") for t in texts) and
            any(t.endswith(" %") for t in texts))


class AccessibleDesktop:
    def __init__(self, work, lumoloader, sim):
        self.work, self.lumoloader, self.sim = work, lumoloader, sim
        self.processes = []
        display = self._first_line(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "800x600x24",
                                    "-nolisten", "tcp"], "Xvfb")
        bus = self._first_line(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"],
                               "dbus-daemon")
        self.env = dict(os.environ, DISPLAY=":" + display, DBUS_SESSION_BUS_ADDRESS=bus,
                        HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_RUNTIME_DIR=work,
                        LUMOLOADER_VERSIONS_URL="http://127.0.0.1:1/velmira.inf",
                        # Qt speaks to the accessibility bus without asking
                        # whether a screen reader runs.
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.env.pop("QT_QPA_PLATFORM", None)
        os.makedirs(os.path.join(work, "Documents"), exist_ok=True)
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stderr=subprocess.DEVNULL)
        # pyatspi finds the buses through this process's environment.
        os.environ.update(DISPLAY=self.env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=bus)

    def _first_line(self, args, what):
        read_end, write_end = os.pipe()
        self.spawn([a.replace("{fd}", str(write_end)) for a in args], pass_fds=(write_end,),
                   stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            line = f.readline().strip()
        if not line:
            raise RuntimeError(what + " did not start")
        return line

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def start_sim(self, *args):
        """lumoloader-sim with `args`, and the port it prints first."""
        sim = self.spawn([self.sim, *args], stdout=subprocess.PIPE, text=True)
        port = sim.stdout.readline().strip()
        if not port:
            raise RuntimeError("lumoloader-sim did not start")
        return port

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=SLACK)
        return result.stdout.strip()

    def start_window(self, port, speed, trace):
        """The window with `port` as its saved choice at `speed`, tracing to `trace`."""
        config = os.path.join(self.work, "config", "Lumoloader")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "Lumoloader.cfg"), "w") as f:
            f.write("[Application]\nComPort=%s\nBaudRate=%d\n" % (port, speed))
        env = dict(self.env, LUMOLOADER_PORTS=port, LUMOLOADER_TRACE=trace)
        self.window_process = self.spawn([self.lumoloader], env=env)
        self.window = self.xdotool("search", "--sync", "--onlyvisible", "--name",
                                   "^Lumoloader$").split()[0]
        values = dict(line.split("=") for line in
                      self.xdotool("getwindowgeometry", "--shell", self.window).splitlines())
        self.origin = (int(values["X"]), int(values["Y"]))

    def start_update(self, firmware):
        """Start clicked and `firmware` typed into the file dialog."""
        self.xdotool("mousemove", "--sync", str(self.origin[0] + START[0]),
                     str(self.origin[1] + START[1]), "click", "1")
        self.xdotool("mousemove", "--sync", "0", "0")
        dialog = self.xdotool("search", "--sync", "--onlyvisible", "--name",
                              DIALOG_TITLE).split()[0]
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "20", firmware)
        self.xdotool("key", "Return")

    def labels(self):
        """The window's labels, as at-spi gives them, in the window's order."""
        import pyatspi

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name == "Lumoloader":
                    return child
            return None

        found = []

        def walk(accessible):
            if accessible.getRole() == pyatspi.ROLE_LABEL:
                found.append(accessible)
            for i in range(accessible.childCount):
                walk(accessible.getChildAtIndex(i))

        walk(wait_until(application, SLACK, "the window is not on the accessibility bus", 0.2))
        return found

    @staticmethod
    def read_labels(labels):
        """Every label's text, each asked of the window anew (nothing from
        the cache at-spi keeps on this side)."""
        texts = []
        for label in labels:
            label.clear_cache()
            texts.append(label.name)
        return texts

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

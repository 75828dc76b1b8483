#!/usr/bin/python3
"""The real lumoloader under Xvfb, read through the accessibility bus as a
screen reader reads it, during an update.

  window_accessibility_test.py LUMOLOADER LUMOLOADER-SIM FIRMWARE

The window's labels are read through at-spi (accessible_desktop.py) while the
wire trace shows the programming under way, against lumoloader-sim paced as a
38400 bit/s line (the programming lasts about 6 s): each read is answered,
with the progress line and the percentage of the block being written, and the
programming is still under way once the reads are done. How long a read takes
is bench/window-accessibility's to measure, not this test's.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_desktop import (SLACK, AccessibleDesktop, in_programming,  # noqa: E402
                                programming_shown, read_text, wait_until)

LUMOLOADER, SIM, FIRMWARE = (os.path.abspath(a) for a in sys.argv[1:4])
READS = 3


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def main():
    with tempfile.TemporaryDirectory() as work:
        desktop = AccessibleDesktop(work, LUMOLOADER, SIM)
        try:
            trace = os.path.join(work, "wire.txt")
            port = desktop.start_sim("--baud", "38400")
            desktop.start_window(port, 38400, trace)
            labels = desktop.labels()
            idle = desktop.read_labels(labels)
            if "Port: %s, speed: 38400 bit/s" % port not in idle:
                fail("the idle window's labels read %s" % idle)

            desktop.start_update(FIRMWARE)
            try:
                wait_until(lambda: in_programming(read_text(trace)), 4 * SLACK,
                           "the programming never started")
            except TimeoutError as error:
                fail(str(error))
            # The first block's progress shows once it was written and read back.
            try:
                wait_until(lambda: programming_shown(desktop.read_labels(labels)), SLACK,
                           "the labels never showed the programming")
            except TimeoutError as error:
                fail(str(error))
            for _ in range(READS):
                texts = desktop.read_labels(labels)
                if not programming_shown(texts):
                    fail("a read during the programming gave %s" % texts)
            if not in_programming(read_text(trace)):
                fail("the programming was over before %d reads were answered" % READS)
            print("read during the programming: %s" % texts, flush=True)
        finally:
            desktop.close()
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes sample.hex: a small firmware for the Lumo with program memory and
resource data, the same bytes on every run.

Program memory: 32 blocks of 256 bytes from address 0x000000 and 8 blocks from
0x010000 (behind an extended linear address record), each group of four bytes
ending in the 00 "phantom" byte the instrument's 24-bit words leave. Resource
data: 3 blocks from 0x056000; the first two bytes (low byte first) hold the
resource version 16, one above the virtual instrument's default 3.2-15, so an
update against it rewrites the resource blocks.

    python3 examples/make_sample.py [OUTPUT]   (default: sample.hex beside this script)
"""
import argparse
import os

RESOURCE_VERSION = 16
PROGRAM_RANGES = [(0x000000, 32 * 256), (0x010000, 8 * 256)]
RESOURCE_RANGE = (0x056000, 3 * 256)
RECORD_BYTES = 16


def pseudo_random_bytes(seed, count):
    """A fixed linear congruential sequence: no dependence on Python's random."""
    state = seed
    out = bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0xFF)
    return out


def program_bytes(base, size):
    data = pseudo_random_bytes(base + 1, size)
    for i in range(3, size, 4):
        data[i] = 0x00  # the unused top byte of each instruction word
    return data


def resource_bytes(size):
    data = pseudo_random_bytes(0x5600, size)
    data[0] = RESOURCE_VERSION & 0xFF
    data[1] = RESOURCE_VERSION >> 8
    return data


def record(address, record_type, payload):
    body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, record_type]) + payload
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_lines(chunks):
    lines = []
    upper = None
    for base, data in chunks:
        for offset in range(0, len(data), RECORD_BYTES):
            address = base + offset
            if address >> 16 != upper:
                upper = address >> 16
                lines.append(record(0, 0x04, upper.to_bytes(2, "big")))
            lines.append(record(address & 0xFFFF, 0x00, bytes(data[offset:offset + RECORD_BYTES])))
    lines.append(record(0, 0x01, b""))
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(
        description="Writes the sample firmware (Intel HEX), the same bytes on every run.")
    parser.add_argument("output", nargs="?", default=os.path.join(here, "sample.hex"),
                        metavar="OUTPUT", help="the file to write (default: %(default)s)")
    output = parser.parse_args().output
    chunks = [(base, program_bytes(base, size)) for base, size in PROGRAM_RANGES]
    chunks.append((RESOURCE_RANGE[0], resource_bytes(RESOURCE_RANGE[1])))
    with open(output, "w", newline="\r\n") as f:
        f.write("\n".join(hex_lines(chunks)) + "\n")


if __name__ == "__main__":
    main()

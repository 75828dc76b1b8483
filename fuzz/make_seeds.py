#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/<target>/) from the same kinds of
input the unit tests use. Rerun after changing it; the files are committed."""
import functools
import os
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
CORPUS = HERE / "corpus"


def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + bytes(data)
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()


def hex_file(*lines, end="\n"):
    return (end.join(lines) + end).encode()


EOF_RECORD = ":00000001FF"


def frame(payload):
    out = bytearray(b"\x55\x55")
    for b in list(payload) + [(-sum(payload)) & 0xFF]:
        if b in (0x04, 0x05, 0x55):
            out.append(0x05)
        out.append(b)
    out.append(0x04)
    return bytes(out)


def nmea(body):
    checksum = functools.reduce(lambda a, c: a ^ c, body.encode(), 0)
    return "$%s*%02X" % (body, checksum)


def write(target, name, content):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(content)


def hexfile_seeds():
    write("hexfile", "data_and_end", hex_file(record(0, 0, range(16)), EOF_RECORD))
    write("hexfile", "upper_address_and_resources", hex_file(
        record(4, 0, [0, 0]), record(0, 0x0100, range(32, 48)),
        record(4, 0, [0, 5]), record(0, 0x6000, [0x0F, 0x00] + [0x11] * 14),
        record(0, 0x6010, [0x22] * 16), EOF_RECORD))
    write("hexfile", "crlf_lower_case", hex_file(":0400ab00deadbeef19", ":00000001ff", end="\r\n"))
    write("hexfile", "bad_checksum", hex_file(":0400000001020304F3", EOF_RECORD))
    write("hexfile", "no_end", hex_file(record(0, 0x10, [1, 2, 3, 4])))
    write("hexfile", "not_hex", hex_file(":0400000001XY0304F3"))
    write("hexfile", "cut_short", b":04000000010203\n")
    write("hexfile", "blank_block", hex_file(record(0, 0, [0xFF, 0xFF, 0xFF, 0x12] * 4), EOF_RECORD))
    sample = (ROOT / "examples" / "sample.hex").read_text().splitlines()
    write("hexfile", "sample_head", hex_file(*(sample[:40] + [EOF_RECORD])))


def frame_seeds():
    # First byte: buffer size; second: attempts.
    for name, line in {
        "version_reply": frame([0x00, 0x02, 0x0B, 0x02]),
        "escaped_data": bytes.fromhex("5555000205040 1F904".replace(" ", "")),
        "abandoned": bytes.fromhex("55551122555500 02FE04".replace(" ", "")),
        "restart_search": bytes.fromhex("555511553355550002FE04"),
        "empty_frame": bytes.fromhex("55550004"),
        "bad_checksum": bytes.fromhex("5555000201FF04"),
        "dle_at_end": bytes.fromhex("55550005"),
        "noise_then_reply": b"\x00\x13\x55\x01" + frame([1, 1, 0, 0, 0xFF, 0x0E, 0x41, 0, 0]),
    }.items():
        write("frame", name, bytes([10, 2]) + line)
    write("frame", "too_long", bytes([4, 1]) + frame(list(range(8))))
    write("frame", "full_read_back", bytes([0xFF, 2]) + frame([1, 64, 0, 0, 0] + [0x5A] * 256))


def bootloader_seeds():
    identity = frame([1, 1, 0, 0, 0xFF, 0x0E, 0x41, 0, 0])
    version = frame([0x00, 0x02, 0x0B, 0x02])
    erase = frame([0x03, 0xAA])
    write("bootloader", "identity_only", identity)
    write("bootloader", "identity_version_erase", identity + version + erase)
    blocks = b""
    for block in range(2):
        data = [(line * 16 + j + block) & 0xFF for line in range(16) for j in range(16)]
        address = block * 128
        blocks += frame([0x02, 1, address & 0xFF, address >> 8, 0])
        blocks += frame([0x01, 64, address & 0xFF, address >> 8, 0] + data)
    write("bootloader", "whole_update", identity + version + erase + blocks + frame([0x08]))
    write("bootloader", "header_only_identity", frame([1, 1, 0, 0, 0xFF]))


def nmea_seeds():
    for name, text in {
        "identify": nmea("PVLMVID"),
        "reset": nmea("PVLMRST"),
        "identify_reply": nmea("PVLMVID,VELMIRA LUMO 000123,3.2-15,A,B"),
        "write": nmea("PVLMWMM,1,2,3,2,0A0B"),
        "stray_prefix": "\x55\x04xx" + nmea("PVLMVID,ID,1"),
        "bang_start": "!" + "AIVDM,1,1,,A*00",
        "star_in_body": nmea("A*B,C"),
        "lower_case": nmea("PVLMVID").lower(),
        "empty_body": "$*00",
        "commas": "PVLM,,,",
    }.items():
        write("nmea", name, text.encode())


def instrument_seeds():
    good = "".join(s + "\r\n" for s in (
        nmea("PVLMVID,VELMIRA LUMO 000123,3.2-15,x,y"), nmea("PVLMWMM,OK"),
        nmea("PVLMWMM,OK"), nmea("PVLMRST")))
    write("instrument", "all_answered", bytes([60]) + good.encode())
    write("instrument", "empty_identity", bytes([0]) + (nmea("PVLMVID,,3.2") + "\r\n").encode())
    write("instrument", "bad_checksum", bytes([0]) + b"$PVLMVID,ID,1*00\r\n")
    write("instrument", "stray_before", bytes([1]) + ("\x55\x55\x04" + good).encode())
    write("instrument", "short_identity", bytes([0]) + (nmea("PVLMVID,ABCDEFGHIJKL,1") + "\r\n").encode())


def ini_seeds():
    write("settings", "both_keys", b"[Application]\r\nComPort=COM3\r\nBaudRate=115200\r\n")
    write("settings", "other_sections", b"; user notes\n[Other]\nx=1\n[Application]\nBaudRate=9600\n")
    write("settings", "autosearch", b"[Application]\nComPort=Autosearch\n")
    write("settings", "duplicates", b"[Application]\nBaudRate=1\nBaudRate=2\n[Application]\nComPort=COM1\n")
    write("settings", "garbage", b"\x00\xff[[]=\n=")
    write("versions", "published", b"[Velmira]\r\nLumoloader=1.3.0\r\n")
    write("versions", "newer", b"[Velmira]\nLumoloader=1.10.0\n[Other]\nx=y\n")
    write("versions", "text_version", b"[Velmira]\nLumoloader=1.3.0-beta\n")
    write("versions", "two_texts", b"1.3\n1.3.0")
    write("versions", "html", b"<html><body>404</body></html>")


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    hexfile_seeds()
    frame_seeds()
    bootloader_seeds()
    nmea_seeds()
    instrument_seeds()
    ini_seeds()
    for target in sorted(os.listdir(CORPUS)):
        print(target, len(os.listdir(CORPUS / target)))

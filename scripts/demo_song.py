#!/usr/bin/env python3
"""Writes the demo's song: a short tune of the project's own as a standard MIDI file (format 0,
one track), for the MIDI player of each demo client. Usage: demo_song.py <file.mid>"""
import struct
import sys

DIVISION = 96  # ticks per quarter note
# (note, quarters): a rising and falling phrase in C major on an electric piano, ending on C.
TUNE = [(60, 1), (64, 1), (67, 1), (72, 2), (71, 1), (67, 1), (69, 2),
        (65, 1), (69, 1), (72, 1), (74, 2), (72, 1), (67, 1), (64, 1), (60, 4)]


def var_len(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(groups))


def track():
    gap = 8  # ticks of silence between notes
    events = bytearray()
    events += var_len(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")  # 120 BPM
    events += var_len(0) + bytes([0xC0, 4])  # program: electric piano
    delta = 0
    for note, quarters in TUNE:
        events += var_len(delta) + bytes([0x90, note, 96])
        events += var_len(quarters * DIVISION - gap) + bytes([0x80, note, 0])
        delta = gap
    events += var_len(delta) + bytes([0xFF, 0x2F, 0x00])
    return bytes(events)


def song():
    body = track()
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION)
            + b"MTrk" + struct.pack(">I", len(body)) + body)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: demo_song.py <file.mid>")
    with open(sys.argv[1], "wb") as out:
        out.write(song())

#!/usr/bin/python3
"""Compares two session outputs written by tests/abi/session_digest.cpp on two platforms.

    compare_sessions.py REFERENCE OTHER

The files are sequences of 4-byte words (counts, ids, single-precision fields, byte blocks whose
sizes are multiples of four), so they are compared word by word at the same offsets. The only
difference allowed is the sign bit of a NaN: the C libraries of Linux and Windows return NaNs of
opposite sign from the same operation (asin of a ratio above 1, say), and a NaN carries no value
whatever its sign. Every other difference, and a difference in length, fails.
"""
import struct
import sys


def is_nan(word):
    return (word & 0x7F800000) == 0x7F800000 and (word & 0x007FFFFF) != 0


def compare(reference, other):
    """Returns (problems, nan_sign_differences)."""
    problems = []
    if len(reference) != len(other):
        problems.append(f"lengths differ: {len(reference)} and {len(other)} bytes")
    if len(reference) % 4 or len(other) % 4:
        problems.append("a length is not a multiple of 4 bytes")
    n = min(len(reference), len(other)) // 4
    a = struct.unpack(f"<{n}I", reference[: 4 * n])
    b = struct.unpack(f"<{n}I", other[: 4 * n])
    nan_signs = 0
    for i, (x, y) in enumerate(zip(a, b)):
        if x == y:
            continue
        if x ^ y == 0x80000000 and is_nan(x):
            nan_signs += 1
            continue
        if len(problems) < 10:
            problems.append(f"byte offset {4 * i}: {x:08x} and {y:08x}")
        else:
            problems.append("...")
            break
    return problems, nan_signs


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        open(argv[1], "rb").close()
    except OSError as e:
        print(f"no reference session: {e}; scripts/test (or scripts/windows) writes it with the"
              " dev library", file=sys.stderr)
        return 1
    with open(argv[1], "rb") as f:
        reference = f.read()
    with open(argv[2], "rb") as f:
        other = f.read()
    if not reference:
        print(f"{argv[1]} is empty", file=sys.stderr)
        return 1
    problems, nan_signs = compare(reference, other)
    if problems:
        print(f"{argv[2]} differs from {argv[1]}:", *problems, sep="\n  ")
        return 1
    print(f"{len(reference)} bytes equal; {nan_signs} NaN(s) differ in sign only")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

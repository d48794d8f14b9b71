"""Network files for the tests of the module and the program: the embedded network's own file,
a valid other network, and a table of bad files, each refused with its reason."""

import struct
from pathlib import Path

# The embedded network's file, which the build embeds: the one file of nets/.
[EMBEDDED_FILE] = (Path(__file__).resolve().parents[2] / "nets").glob("kv-*.nnue")

# Each bad file, by what is wrong with it, and the reason the reader gives.
BAD_FILES = [
    ("missing", "no such file"),
    ("directory", "is a directory"),
    ("empty", "empty file"),
    ("foreign", "not a network file"),
    ("truncated", "truncated"),
    ("wrong-version", "format version 1, expected 2"),
    ("trailing", "trailing bytes"),
    ("checksum", "checksum mismatch"),
]


def fnv1a64(data: bytes) -> int:
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def resealed(data: bytes) -> bytes:
    """The bytes with their checksum made right again, so that a change passes it."""
    body = data[:-8]
    return body + struct.pack("<Q", fnv1a64(body))


def other_network() -> bytes:
    """A valid network file that is not the embedded one: its output biases, one for each output
    bucket (the header's u32 at offset 20) and the last field before the checksum, each moved by
    a pawn."""
    data = bytearray(EMBEDDED_FILE.read_bytes())
    (buckets,) = struct.unpack_from("<I", data, 20)
    for bucket in range(buckets):
        bias_at = len(data) - 8 - 4 * (buckets - bucket)
        (bias,) = struct.unpack_from("<i", data, bias_at)
        struct.pack_into("<i", data, bias_at, bias + 255 * 64 // 4)
    return resealed(bytes(data))


def damaged(kind: str, directory: Path) -> Path:
    """The path of one bad case of BAD_FILES, made in `directory` from the embedded file."""
    if kind == "missing":
        return directory / "missing.nnue"
    if kind == "directory":
        return directory
    data = EMBEDDED_FILE.read_bytes()
    made = {
        "empty": b"",
        "foreign": b"PK\x03\x04" + data[4:],
        "truncated": data[: len(data) // 2],
        "wrong-version": resealed(data[:8] + struct.pack("<I", 1) + data[12:]),
        "trailing": data + b"\x00",
        "checksum": data[:-1] + bytes([data[-1] ^ 1]),
    }
    path = directory / f"{kind}.nnue"
    path.write_bytes(made[kind])
    return path

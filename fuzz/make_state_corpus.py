#!/usr/bin/env python3
"""Writes the seed corpus of the state-restore fuzzer: one file per layout the adapter reads, and
the broken forms around them. Run from the repository root; the output is kept in the repository."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/state_corpus"
os.makedirs(out, exist_ok=True)


def be(*values):
    return b"".join(struct.pack(">i", v) for v in values)


def bef(*values):
    return b"".join(struct.pack(">f", v) for v in values)


def name_field(text, size):
    raw = text.encode("latin-1")[:size]
    return raw + b"\0" * (size - len(raw))


def program(name, values, uid=b"Qvln"):
    return (b"CcnK" + be(0) + b"FxCk" + be(1) + uid + be(1, len(values)) + name_field(name, 28)
            + bef(*values))


def bank(programs, uid=b"Qvln"):
    return b"CcnK" + be(0) + b"FxBk" + be(1) + uid + be(1, len(programs)) + b"\0" * 128 + b"".join(programs)


def trailer(p):
    return be(p) + b"KVQZ"


def vstw(content, h=8, n=None):
    # A header length that is not 8 is claimed, not written: the content follows at once.
    header = b"VstW" + be(h) + be(1, 0)
    chunk_bank = b"CcnK" + be(len(content) + 152) + b"FBCh" + be(2) + b"Qvln" + be(0x10001, 0) + b"\0" * 128
    return header + chunk_bank + be(len(content) if n is None else n) + content


values = [0.0, 0.9, 1.0, 0.0, 0.0]
image = bank([program("Quorvalin!", values)])
default_block = image + trailer(0)
shifted = program("Migrated", [0.1, 0.2, 0.3, 0.4, 0.5])[4:]
aax = b"zqvk" + be(0, 5, 1) + name_field("Quorvalin!", 64) + bef(*values) + b"\0" * 64
au = name_field("Quorvalin!", 28) + bef(*values)
chunk_bank = b"CcnK" + be(0) + b"FBCh" + be(1) + b"Qvln" + be(1, 1) + b"\0" * 128 + be(8) + b"chunk!!!"
chunk_program = (b"CcnK" + be(0) + b"FPCh" + be(1) + b"Qvln" + be(1, 1) + name_field("Preset", 28)
                 + be(4) + b"data")
hostile = bytearray(image)
hostile[180:184] = be(0x7FFFFFFF)

seeds = {
    "default_block": default_block,
    "trailer_only": trailer(0),
    "trailer_minus_one": image + trailer(-1),
    "trailer_beyond_programs": image + trailer(7),
    "two_programs": bank([program("One", values), program("Two", values)]) + trailer(1),
    "program_image_shifted": shifted,
    "program_image_shifted_kvqz": shifted + b"KVQZ",
    "single_program_kvqz": program("Single", values) + trailer(0),
    "chunk_bank_kvqz": chunk_bank + trailer(0),
    "chunk_program_kvqz": chunk_program + trailer(0),
    "vstw_default": vstw(default_block),
    "vstw_nested": vstw(vstw(default_block)),
    "vstw_header_beyond": vstw(default_block, h=0x10000),
    "vstw_negative_header": vstw(default_block, h=-8),
    "vstw_length_beyond": vstw(default_block, n=0x7FFFFFFF),
    "aax_save": aax,
    "aax_huge_counts": b"zqvk" + be(0, 0x7FFFFFFF, 0x7FFFFFFF) + name_field("X" * 64, 64) + bef(0.5),
    "au_layout": au,
    "hostile_image_kvqz": bytes(hostile) + trailer(0),
    "one_byte": b"\x01",
    "seven_bytes": b"abcdKVQ",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(f"{len(seeds)} seeds in {out}")

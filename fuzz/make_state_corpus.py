#!/usr/bin/env python3
"""Writes the seed corpora of the state fuzzers, kept in the repository (run from its root):
- tests/data/state_corpus: blocks as the adapter's restore receives them, one file per layout it
  reads and the broken forms around them;
- tests/data/vst3_stream_corpus: whole streams as a VST3 host stores and hands them back to
  Quorvalin.vst3 (the plug-in client's framing included): every adapter block framed as the client
  writes it, the other framings the client reads, and damaged framings."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/state_corpus"
streams_out = sys.argv[2] if len(sys.argv) > 2 else "tests/data/vst3_stream_corpus"
os.makedirs(out, exist_ok=True)
os.makedirs(streams_out, exist_ok=True)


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


# The plug-in client's framing of a stored state.
def le64(v):
    return struct.pack("<q", v)


def compressed_int(v):
    raw = struct.pack("<I", abs(v)).rstrip(b"\0") or b""
    return bytes([len(raw) | (0x80 if v < 0 else 0)]) + raw


def private_tree(bypass=False):
    # ValueTree "JUCEPrivateData" with one property, Bypass (a bool var), and no children.
    return (b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(1)
            + (b"\x02" if bypass else b"\x03") + compressed_int(0))


def private_block(tree=None, size=None):
    tree = private_tree() if tree is None else tree
    return le64(0) + tree + le64(len(tree) if size is None else size) + b"JUCEPrivateData"


def chunk_bank_header(n, byte_size=None):
    return (b"CcnK" + be(n + 152 if byte_size is None else byte_size) + b"FBCh" + be(2) + b"Qvln"
            + be(0x10001, 0) + b"\0" * 128 + be(n))


def stored(content, bypass=False, private=None):
    payload = content + (private_block(private_tree(bypass)) if private is None else private)
    return b"VstW" + be(8, 1, 1 if bypass else 0) + chunk_bank_header(len(payload)) + payload


def preset_file(component_state):
    # A .vstpreset: header, class id, chunk list at the end with one "Comp" entry.
    header_size = 48
    class_id = b"56535451766C6E71756F7276616C696E"
    body = component_state
    list_offset = header_size + len(body)
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", header_size, len(body))
    return b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", list_offset) + body + chunk_list


def nested_arrays(levels=32, tail=1024):
    # A "Bypass" var of nested arrays, each claiming as many elements as bytes are left after its
    # count, then zeros: every count fits the data, but the reading runs past its end.
    tree = b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0"
    for level in range(levels):
        left = 8 * (levels - 1 - level) + tail
        tree += b"\x01\x01\x07" + b"\x04" + struct.pack("<I", left)
    return tree + b"\0" * tail


def many_names(count=300):
    tree = b"JUCEPrivateData\0" + compressed_int(count)
    for i in range(count):
        tree += b"p%05d\0" % i + compressed_int(1) + b"\x03"
    return tree + compressed_int(0)


def preset_repeating_comp(component_state, entries):
    # A .vstpreset whose chunk list names the same chunk again and again.
    header_size = 48
    class_id = b"56535451766C6E71756F7276616C696E"
    list_offset = header_size + len(component_state)
    chunk_list = b"List" + struct.pack("<i", entries) + (b"Comp" + struct.pack("<qq", header_size, len(component_state))) * entries
    return b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", list_offset) + component_state + chunk_list


# A state that differs from a fresh instance's: another program name, Volume at half.
custom_block = bank([program("Night Pluck", [0.0, 0.5, 1.0, 0.0, 0.0])]) + trailer(0)
streams = {"framed_" + name: stored(data) for name, data in seeds.items()}
streams["framed_custom_block"] = stored(custom_block)
streams.update({
    "framed_bypassed": stored(custom_block, bypass=True),
    "framed_without_private_block": stored(custom_block, private=b""),
    "bank_without_vstw": chunk_bank_header(len(custom_block + private_block())) + custom_block + private_block(),
    "bare_adapter_block": custom_block + private_block(),
    "preset_file": preset_file(stored(custom_block)),
    "empty_private_tree": stored(custom_block, private=private_block(tree=b"")),
    # Damaged framings: none of them may be read outside its bytes.
    "damaged_bank_size_min": chunk_bank_header(-2**31) + custom_block,
    "damaged_vstw_bank_size_min": b"VstW" + be(8, 1, 0) + chunk_bank_header(-2**31) + custom_block,
    "damaged_private_size_beyond": custom_block + le64(0) + private_tree() + le64(1 << 40) + b"JUCEPrivateData",
    "damaged_private_size_whole": stored(custom_block, private=le64(0) + le64(len(custom_block) + 8) + b"JUCEPrivateData"),
    "damaged_ccnk_12_bytes": b"CcnK" + be(0) + b"FBCh",
    "damaged_vstw_4_bytes": b"VstW",
    "damaged_vstw_header_huge": b"VstW" + be(0x7FFFFFF0, 1, 0) + chunk_bank_header(len(custom_block)) + custom_block,
    "damaged_vstw_header_negative": b"VstW" + be(-100, 1, 0) + chunk_bank_header(len(custom_block)) + custom_block,
    "damaged_preset_list_beyond": b"VST3" + struct.pack("<i", 1) + b"0" * 32 + struct.pack("<q", 0x7FFFFFF0) + b"\0" * 16,
    "damaged_preset_chunk_wraps": (b"VST3" + struct.pack("<i", 1) + b"0" * 32 + struct.pack("<q", 48)
                                   + b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 56, -40)),
    "damaged_private_child_count": stored(custom_block, private=private_block(
        tree=b"JUCEPrivateData\0" + compressed_int(0) + compressed_int(0x7FFFFFFF))),
    "damaged_private_property_count": stored(custom_block, private=private_block(
        tree=b"JUCEPrivateData\0" + compressed_int(0x7FFFFFFF))),
    "damaged_private_binary_length": stored(custom_block, private=private_block(
        tree=b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(0x7FFFFFFF) + b"\x08")),
    "damaged_private_array_count": stored(custom_block, private=private_block(
        tree=b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(2) + b"\x07"
        + compressed_int(0x7FFFFFFF))),
    # An array count of 0x80000000: the reader counts down from the smallest int.
    "damaged_private_array_count_min": stored(custom_block, private=private_block(
        tree=b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(2) + b"\x07"
        + b"\x04" + struct.pack("<I", 0x80000000) + compressed_int(0))),
    "damaged_private_cut_utf8_text": stored(custom_block, private=private_block(
        tree=b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(3) + b"\x05a\xc3")),
    # Counts that fit the bytes left, but whose reading runs past the end of the tree: JUCE's
    # reader adds an empty value for every element still claimed.
    "damaged_private_nested_arrays": stored(custom_block, private=private_block(tree=nested_arrays())),
    "damaged_private_nested_arrays_short": stored(custom_block, private=private_block(tree=nested_arrays(8, 64))),
    # Just below what the heap-growth oracle allows for its size with JUCE's reader: one mutation away.
    "damaged_private_nested_arrays_near": stored(custom_block, private=private_block(tree=nested_arrays(32, 16))),
    "damaged_private_many_names": stored(custom_block, private=private_block(tree=many_names())),
    # Trees inside trees, each claiming as many children as bytes are left: JUCE's reader reserves
    # room for all of them, and the empty second child ends each tree early.
    "damaged_private_children_claimed": stored(custom_block, private=private_block(
        tree=(b"T\0" + compressed_int(0) + b"\x04" + struct.pack("<I", 1000)) * 30 + b"\0" * 1000)),
    "damaged_preset_repeating_comp": preset_repeating_comp(stored(custom_block), 40),
    "damaged_private_deep_children": stored(custom_block, private=private_block(
        tree=(b"T\0" + compressed_int(0) + compressed_int(1)) * 200 + b"\0")),
})
for name, data in streams.items():
    with open(os.path.join(streams_out, name), "wb") as f:
        f.write(data)
print(f"{len(streams)} streams in {streams_out}")

#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/<target>/) from the byte
vectors that the tests use. Run it after changing a vector and commit its
output; the build never runs it. Python 3 standard library only."""

import base64
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent


def hexbytes(text):
    return bytes.fromhex(text)


def frame(payload, length=None):
    """A frame of the daemon link or of the local peer: a big-endian signed
    32-bit count, then the bytes (fewer or more than counted, if asked)."""
    return struct.pack(">i", len(payload) if length is None else length) + payload


# Payloads of the daemon link: what the codec tests encode and decode.
ENVELOPES = {
    "about-request": "08 02 10 01 1A 04 12 02 08 0A",
    "check-commands": "08 02 10 01 1A 04 12 02 08 09",
    "unenroll": "08 02 10 01 1A 04 12 02 08 0B",
    "settings-request": "08 07 10 01 1A 02 3A 00",
    "empty-settings-response": "08 07 10 02 22 02 2A 00",
    "settings-response-with-host": "08 07 10 02 22 07 2A 05 0A 03 22 01 68",
    "settings-response-from-file":
        "08 07 10 02 22 15 2A 13 0A 11 08 01 10 01 22 09 66 72 6F 6D 2E 66 69 6C 65 28 51",
    "ticket": "08 0B 10 01 1A 02 52 00",
    "empty-ticket": "08 0B 10 01 1A 10 52 0E 0A 00 10 01 1A 00 20 01 2A 00 32 00 38 00",
    "auth": "08 01 10 01 1A 02 0A 00",
    "auth-without-query": "08 01 10 01",
    "auth-without-realm": "08 01 10 01 1A 04 0A 02 08 02",
    "notification-network-error": "08 09 10 01 1A 04 42 02 08 02",
    "notification-new-version": "08 09 10 01 1A 04 42 02 08 03",
    "notification-as-response": "08 09 10 02 1A 04 42 02 08 02",
    "about-info": "08 0A 10 01 1A 02 4A 00",
    "about-with-other-payloads": "08 0A 10 01 1A 09 12 02 08 09 4A 03 0A 01 73",
    "remote-connection": "08 0C 10 01 1A 04 5A 02 10 03",
    "remote-stop-by-user": "08 0C 10 01 1A 06 5A 04 0A 00 10 02",
    "remote-allowed": "08 0C 10 01 1A 0C 5A 0A 0A 00 10 04 3A 00 42 00 58 02",
    "remote-denied-on-timeout": "08 0C 10 01 1A 0C 5A 0A 0A 00 10 05 3A 00 42 00 58 03",
    "remote-user-name": "08 0C 10 01 1A 08 5A 06 0A 04 6A 64 6F 65",
    "last-type-wins": "08 01 08 02 10 01",
    "settings-record-on-query-side": "08 07 10 02 1A 07 3A 05 0A 03 22 01 68",
    "not-a-message": "FF FF FF",
    "cut-short": "08 02 10 01 1A 04 12 02",
    "type-outside-the-set": "08 03 10 01",
    "no-direction": "08 02",
    "ten-byte-varint": "10 03 28 FF FF FF FF FF FF FF FF FF 01",
}

# Streams of the transport tests; the first byte of a frames seed picks the cuts.
STREAMS = {
    "two-frames-and-a-part": frame(b"0123456789") + frame(b"x") + hexbytes("00 00 00 05 41 42"),
    "empty-frames": frame(b"") * 3,
    "three-bytes-of-a-length": hexbytes("00 00 00"),
    "length-and-part-of-its-payload": hexbytes("00 00 00 0A 30 31 32"),
    "minus-one": frame(b"before") + hexbytes("FF FF FF FF") + b"x" * 8,
    "most-negative": frame(b"before") + hexbytes("80 00 00 00") + b"x" * 8,
    "one-beyond-the-bound": frame(b"before") + hexbytes("01 00 00 01") + b"x" * 8,
    "largest-int": frame(b"before") + hexbytes("7F FF FF FF") + b"x" * 8,
    "unframed-message": hexbytes(ENVELOPES["about-with-other-payloads"]),
    "every-envelope": b"".join(frame(hexbytes(h)) for h in ENVELOPES.values()),
}

# What a later start sends to the serving local peer.
PEER = {
    "next": frame(b"next"),
    "exit": frame(b"exit"),
    "settings": frame(b"settings"),
    "new-instance": frame(b"new_instance"),
    "user-owner-message": frame("userownermessage grüße".encode()),
    "empty": frame(b""),
    "inner-zero": frame(b"a\x00b"),
    "negative-length": frame(b"abc", -1),
    "beyond-the-limit": frame(b"abc", 1024 * 1024 + 1),
    "stops-early": frame(b"exi", 10),
    "half-a-length": b"\x00\x00",
}

# Cipher texts of the SimpleCrypt tests (key 0x0123456789ABCDEF), and one as Base64.
CIPHERS = {
    "checksum": "03 02 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A4",
    "hash": "03 04 B5 98 19 31 E7 A4 52 94 BD D9 FF 99 D5 83 A0 FC 48 01 57 53 FC F1 B7 DA 59 FB 7C D5 C5 EF BE D3 58",
    "no-protection": "03 00 B5 30 FE 1B 10 3A 35 14 8C 2E F7 12 11",
    "empty-data": "03 02 B5 78 D3",
    "compressed": "03 03 B5 D5 AB 22 45 00 47 3E 0B 8D 6A 47 1D 58 7B 00 A8 40 0E",
    "compressed-empty": "03 01 B5 78 D3 5A 3D",
    "damaged-compressed": "03 01 B5 78 D3 5A 38 05 FC FC 11 DF",
    "compressed-length-beyond-the-stream": "03 01 B5 07 53 25 BD 80 79",
    "version-2": "02 02 B5 78 D3",
    "hash-too-short": "03 04 B5 78 D3 5A 3D 78 5B 5A B5 78 D3 5A 3D 78 5B 5A B5 78 D3 5A",
    "unknown-flags": "03 F2 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A4",
}


def write(target, seeds):
    folder = HERE / "corpus" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def main():
    write("codec", {name: hexbytes(h) for name, h in ENVELOPES.items()})
    frames = {}
    for index, (name, stream) in enumerate(STREAMS.items()):
        frames[name + "-large-pieces"] = bytes([2 * index]) + stream
        frames[name + "-small-pieces"] = bytes([2 * index + 1]) + stream
    write("frames", frames)
    write("localpeer", PEER)
    ciphers = {name: hexbytes(h) for name, h in CIPHERS.items()}
    ciphers["checksum-base64"] = base64.b64encode(ciphers["checksum"])
    write("simplecrypt", ciphers)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target into fuzz/corpus/<target>/.

Decode inputs are a 10-byte option block (see fuzz/entries/DecodeEntry.cpp) followed by a
file: reference streams and lame/twolame encodings cut to a few frames, plus hand-made
broken files. Run from anywhere; needs sox, lame and twolame (scripts/setup.sh). The random
choices come from a fixed start value, so the output is the same on every run.
"""
import os
import random
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
DATA = os.path.join(ROOT, "tests", "data")
rng = random.Random(20261212)


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def options():
    return bytes(rng.randrange(256) for _ in range(10))


def plain_options():
    # stereo, no equalizer, unity gain, no seeking work to speak of
    return bytes([0, 128, 0, 0, 0, 0, 0, 0, 255, 0])


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encodings(work):
    noise = os.path.join(work, "noise.wav")
    tone = os.path.join(work, "tone.wav")
    mono = os.path.join(work, "mono.wav")
    run("sox", "-n", "-r", "44100", "-c", "2", noise, "synth", "0.25", "pinknoise", "vol", "0.5")
    run("sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "0.25", "sine", "440", "sine", "3000")
    run("sox", "-n", "-r", "44100", "-c", "1", mono, "synth", "0.25", "square", "220")
    lame = {
        "lame-js128": [noise, "-b", "128"],
        "lame-st320-crc": [noise, "-m", "s", "-b", "320", "-p"],
        "lame-mono": [mono, "-m", "m", "-b", "64"],
        "lame-vbr": [noise, "-V", "0"],
        "lame-lsf22": [noise, "--resample", "22.05", "-b", "64"],
        "lame-lsf16-mono": [mono, "--resample", "16", "-b", "32", "-m", "m"],
        "lame-lsf24-crc": [tone, "--resample", "24", "-b", "96", "-p"],
        "lame-8k": [noise, "--resample", "8", "-b", "16"],
        "lame-free": [tone, "--freeformat", "-b", "200"],
        "lame-free-lsf": [noise, "--resample", "22.05", "--freeformat", "-b", "72"],
        "lame-11k-mono": [mono, "--resample", "11.025", "-b", "16", "-m", "m"],
        "lame-12k-crc": [noise, "--resample", "12", "-b", "32", "-p"],
        "lame-8k-short": [noise, "--resample", "8", "-b", "24", "--allshort"],
        "lame-dual": [noise, "-m", "d", "-b", "160"],
        "lame-short": [noise, "--allshort", "-b", "192"],
        "lame-48k-32": [tone, "--resample", "48", "-b", "32"],
        "lame-32k": [noise, "--resample", "32", "-b", "256", "--nores"],
        "lame-id3": [tone, "-b", "96", "--add-id3v2", "--tt", "Title", "--ta", "Artist"],
    }
    for name, args in lame.items():
        out = os.path.join(work, name + ".mp3")
        run("lame", "--quiet", *args, out)
        yield name, open(out, "rb").read()
    twolame = {
        "twolame-192": [noise, "-b", "192"],
        "twolame-mono-crc": [mono, "-m", "m", "-b", "96", "-p"],
        "twolame-joint": [noise, "-m", "j", "-b", "128"],
        "twolame-48k": [tone, "-s", "48000", "-b", "384"],
        "twolame-lsf24": [tone, "-s", "24000", "-b", "64"],
        "twolame-free48": [noise, "-s", "48000", "-b", "200", "--freeformat"],
    }
    for name, args in twolame.items():
        src = args[0]
        if "-s" in args:
            rate = args[args.index("-s") + 1]
            res = os.path.join(work, name + ".wav")
            run("sox", src, "-r", rate, res)
            args = [res] + [a for i, a in enumerate(args[1:]) if a != "-s" and args[i] != "-s"]
        out = os.path.join(work, name + ".mp2")
        run("twolame", "--quiet", *args, out)
        yield name, open(out, "rb").read()


def header(version, layer, protection, rate, freq, padding, mode, ext):
    word = (0xFFE << 20) | (version << 19) | ((4 - layer) % 4 << 17) | (protection << 16)
    word |= (rate << 12) | (freq << 10) | (padding << 9) | (mode << 6) | (ext << 4)
    return struct.pack(">I", word)


def broken_files():
    yield "all-ff", b"\xff" * 3000
    yield "zeros", b"\0" * 2000
    yield "lone-sync", b"\0" * 100 + b"\xff\xfb\x90\x44" + b"\0" * 100
    frame = b"\xff\xfb\x90\x44" + b"\0" * 413
    yield "l3-silent-frames", frame * 3
    yield "l3-random-bodies", b"".join(
        b"\xff\xfb\x90\x44" + bytes(rng.randrange(256) for _ in range(413)) for _ in range(3))
    yield "lsf-l3-random", b"".join(
        b"\xff\xf3\x90\xc4" + bytes(rng.randrange(256) for _ in range(413)) for _ in range(3))
    yield "id3v2-huge", b"ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + frame * 2
    yield "id3v2-footer", b"ID3\x04\x00\x10\x00\x00\x00\x04" + b"abcd" + b"3DI" + b"\0" * 7 + frame * 2
    yield "id3v1-only", b"TAG" + b"x" * 125
    yield "reserved-freq", b"".join(b"\xff\xfb\x9c\x44" + b"\x55" * 413 for _ in range(2))
    yield "free-format", b"\xff\xfb\x00\x44" + b"\x11" * 500
    # Every layer and version with random header fields and random bodies.
    for i in range(24):
        h = header(rng.randrange(2), rng.randrange(1, 4), rng.randrange(2), rng.randrange(1, 15),
                   rng.randrange(3), rng.randrange(2), rng.randrange(4), rng.randrange(4))
        body = bytes(rng.randrange(256) for _ in range(rng.randrange(40, 1500)))
        yield "random-header-%02d" % i, (h + body) * 2


def free_format_copy(data):
    """The same frames with bit-rate index 0 in every header (a free-format stream)."""
    out = bytearray(data)
    pos = 0
    rates = {(1, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448]}
    while pos + 4 <= len(out) and out[pos] == 0xFF and (out[pos + 1] & 0xFE) == 0xFE:
        rate = rates[(1, 1)][out[pos + 2] >> 4]
        freq = [44100, 48000, 32000][(out[pos + 2] >> 2) & 3]
        length = 4 * (12 * rate * 1000 // freq + ((out[pos + 2] >> 1) & 1))
        out[pos + 2] &= 0x0F
        pos += length
    return bytes(out)


def vbr_and_tag_files():
    """First frames holding VBR headers, and tag blocks at the end, sound and broken."""
    silent = b"\xff\xfb\x90\x44" + b"\0" * 413
    frames = b"".join(b"\xff\xfb\x90\x44" + bytes(rng.randrange(256) for _ in range(413))
                     for _ in range(4))

    def xing(tag, flags, count, size, toc=True, lame=True):
        body = tag + struct.pack(">III", flags, count, size)
        if toc:
            body += bytes(sorted(rng.randrange(256) for _ in range(100)))
        body += struct.pack(">I", 57)
        if lame:
            body += b"LAME3.100" + bytes(12) + struct.pack(">I", 576 << 12 | 1200)[1:] + bytes(12)
        frame = bytearray(silent)
        frame[36:36 + len(body)] = body
        if lame and toc:
            crc = 0  # LAME's check sum over the frame up to its own two bytes
            for byte in frame[:190]:
                crc ^= byte
                for _ in range(8):
                    crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
            frame[190:192] = struct.pack(">H", crc)
        return bytes(frame)

    def vbri(count, entries, entry_size):
        body = b"VBRI" + struct.pack(">HHHIIHHHH", 1, 1105, 75, 5000, count, entries, 1,
                                     entry_size, 2)
        body += bytes(rng.randrange(256) for _ in range(min(entries * entry_size, 300)))
        frame = bytearray(silent)
        frame[36:36 + len(body)] = body[:417 - 36]
        return bytes(frame)

    yield "xing-vbr", xing(b"Xing", 15, 4, 2100) + frames
    yield "xing-info-only-count", xing(b"Info", 1, 4, 0, toc=False, lame=False) + frames
    yield "xing-huge-count", xing(b"Xing", 3, 0xFFFFFFFF, 0xFFFFFFFF) + frames
    yield "xing-alone", xing(b"Xing", 15, 1000, 417)
    yield "vbri", vbri(4, 2, 2) + frames
    yield "vbri-table-too-big", vbri(4, 4000, 4) + frames

    def ape(items, header, size=None):
        size = len(items) + 32 if size is None else size
        def block(is_header):
            flags = (0x80000000 if header else 0) | (0x20000000 if is_header else 0)
            return b"APETAGEX" + struct.pack("<IIII", 2000, size, 1, flags) + bytes(8)
        return (block(True) if header else b"") + items + block(False)

    id3v1 = b"TAG" + b"\xff" * 125
    lyrics = b"LYRICSBEGIN" + b"IND0000210" + silent[:40]
    lyrics2 = lyrics + b"%06d" % len(lyrics) + b"LYRICS200"
    yield "tags-ape-id3v1", frames + ape(silent, True) + id3v1
    yield "tags-lyrics3v2-id3v1", frames + lyrics2 + id3v1
    yield "tags-lyrics3v1", frames + b"LYRICSBEGIN" + silent + b"LYRICSEND" + id3v1
    yield "tags-ape-huge-size", frames + ape(b"x", True, 0x7FFFFFF0)
    yield "tags-lyrics3v2-wrong-size", frames + lyrics + b"000999LYRICS200"
    yield "tags-only", ape(b"", False) + id3v1


def decode_corpus(work):
    for name in sorted(os.listdir(DATA)):
        if not name.endswith(".bit"):
            continue
        data = open(os.path.join(DATA, name), "rb").read()
        stem = name[:-4]
        if stem == "l3-sin1k0db":
            data = data[data.index(b"\xff\xfb"):]
        put("decode", stem, plain_options() + data[:4000])
        put("decode", stem + "-opt", options() + data[:2500])
    for name, data in encodings(work):
        cut = data[:5000]
        put("decode", name, plain_options() + cut)
        put("decode", name + "-opt", options() + cut[:rng.randrange(min(1000, len(cut)), len(cut) + 1)])
    for name, data in broken_files():
        put("decode", name, options() + data)
    layer1 = open(os.path.join(DATA, "l1-fl8.bit"), "rb").read()[:4000]
    put("decode", "free-format-layer1", plain_options() + free_format_copy(layer1))
    for name, data in vbr_and_tag_files():
        put("decode", name, options() + data)


def tag_corpus():
    def tag(title, artist, album, year, comment, genre):
        return (b"TAG" + title.ljust(30, b"\0")[:30] + artist.ljust(30, b" ")[:30] +
                album.ljust(30, b"\0")[:30] + year.ljust(4, b" ")[:4] +
                comment.ljust(30, b"\0")[:30] + bytes([genre]))
    audio = open(os.path.join(DATA, "l3-nonstandard-id3v1.bit"), "rb").read()
    put("tag", "stream-with-tag", audio)
    l2 = open(os.path.join(DATA, "l2-fl13.bit"), "rb").read()[:1500]
    put("tag", "layer2-with-tag", l2 + tag(b"Song", b"Band", b"Record", b"1999", b"nice", 17))
    put("tag", "tag-only", tag(b"T", b"A", b"B", b"2000", b"C", 255))
    put("tag", "tag-controls", tag(b"\x1b[2J\x07", b"\x7f\x80\xff", b"a\0b", b"\t\n\r ", b"x" * 28 + b"\0\x05", 3))
    put("tag", "latin1", tag(bytes(range(0xc0, 0xde)), b"\xe9t\xe9", b"", b"", b"", 80))
    put("tag", "too-short", b"TAG" + b"z" * 100)
    put("tag", "no-tag", b"\xff\xfb\x90\x44" + b"\0" * 413 + b"TAX" + b"\0" * 125)
    id3v2 = open(os.path.join(DATA, "l3-nonstandard-id3v2.bit"), "rb").read()
    put("tag", "id3v2-stream", id3v2)


def playlist_corpus():
    put("playlist", "simple", b"!Tarvik Playlist\r\n#Created by Tarvik\r\n/music/a.mp3\r\n/music/b.mp3\r\n")
    put("playlist", "modes-title", b"@My list\n$Shuffle\n$List\n$none\n$x\n$\nab\nc\n/a/b.mp3\n")
    put("playlist", "long-lines", b"/" + b"x" * 600 + b"\r\n@" + b"\xc3\xa9" * 200 + b"\n" + b"y" * 511 + b"\r\r\n")
    put("playlist", "nul-and-cr", b"ab\0cd\r\nef\rgh\n\n\r\n!\n#\n@\n" + b"z" * 2)
    put("playlist", "many", b"".join(b"/p/%d.mp3\n" % i for i in range(530)))
    put("playlist", "no-newline-at-end", b"!note\n/last/entry.mp3")


def settings_corpus():
    default_ini = b"200\n1\n1\n1\n0\n1\n1\n32768\n0\n0\n1\n"
    levels = b" ".join(str(131072 >> i).encode() for i in range(16))
    default_geq = b"191\n-1\n" + levels + b"\n"
    put("settings", "default-ini", b"\xff" + default_ini)
    put("settings", "default-geq", b"\xff" + default_geq)
    put("settings", "genre-records", b"\x11" + default_geq + b"17\n" + levels + b"\n80 " + levels + b"\n")
    put("settings", "garbage-record", b"\x05" + b"191\n3 1 2 x 4\n5 " + levels + b"\n")
    put("settings", "huge-numbers", b"\x00" + b"200 99999999999999 -99999999999 +5 -0 007x 1e9 0x10\n")
    put("settings", "short", b"\x01" + b"200\n1\n")
    put("settings", "full-table", b"\x7f" + b"191\n" + b"".join(b"%d %s\n" % (i, levels) for i in range(100)))


def main():
    if os.path.isdir(CORPUS):
        for target in ("decode", "playlist", "settings", "tag"):
            shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    with tempfile.TemporaryDirectory() as work:
        decode_corpus(work)
    tag_corpus()
    playlist_corpus()
    settings_corpus()


if __name__ == "__main__":
    main()

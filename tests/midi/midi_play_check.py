#!/usr/bin/env python3
"""qemhost run --midi against songs, read by a Standard MIDI File reader of
this script's own.

    midi_play_check.py songs DIR                  writes the songs and two files no host can play
    midi_play_check.py play DIR DELIVERABLE -- COMMAND...
                                                  plays each song through COMMAND (qemhost, or
                                                  tools/wine-run qemhost.exe) into the MIDI monitor

The songs are written the way sequencers write real ones: a tempo track with
tempo changes, time and key signatures; instrument tracks on their own
channels that start with bank select, program change and controllers at
tick 0; chords (several notes at one tick), drums, note offs as Note On
with velocity 0 in running status across meta events, controller and pitch
bend sweeps, pressure, a GM reset SysEx, a SysEx in packets, and a MIDI
clock escaped into the file. With Show All every message the file holds
must come out as its own line: the (kind, channel, data) of every line,
counted, equal what this reader finds in the file. With --per-block (one
song) at most one line per block, at the block's end.
"""

import random
import re
import struct
import subprocess
import sys
from collections import Counter
from pathlib import Path

SAMPLE_RATE = 44100
BLOCK = 1024


# --- writing ---------------------------------------------------------------

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


class Track:
    """Events at absolute ticks, written in order with running status."""

    def __init__(self):
        self.events = []  # (tick, order, bytes, is_channel_status)

    def add(self, tick, data):
        self.events.append((tick, len(self.events), bytes(data)))

    def meta(self, tick, kind, payload):
        self.add(tick, bytes([0xFF, kind]) + vlq(len(payload)) + bytes(payload))

    def sysex(self, tick, payload, lead=0xF0):
        self.add(tick, bytes([lead]) + vlq(len(payload)) + bytes(payload))

    def chunk(self):
        body = b""
        last = 0
        running = None
        for tick, _, data in sorted(self.events):
            body += vlq(tick - last)
            last = tick
            status = data[0]
            if status < 0xF0:
                # Running status, as most writers use it, also across meta
                # events (which do not cancel it in files).
                if status == running:
                    data = data[1:]
                running = status
            body += data
        body += vlq(0) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(tracks, division, fmt=1):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(t.chunk() for t in tracks)


def band_song(seed):
    """Format 1, 480 ticks a quarter: a tempo track and four instruments."""
    rnd = random.Random(seed)
    q = 480
    bars = 24
    tempo = Track()
    tempo.meta(0, 0x03, b"Tempo")
    tempo.meta(0, 0x58, bytes([4, 2, 24, 8]))  # 4/4
    tempo.meta(0, 0x59, bytes([1, 0]))  # G major
    tempo.meta(0, 0x51, (500000).to_bytes(3, "big"))
    for i, bar in enumerate(range(16, bars)):  # a ritardando, a tempo change every bar
        tempo.meta(bar * 4 * q, 0x51, (500000 + 20000 * i).to_bytes(3, "big"))
    tempo.meta(8 * 4 * q, 0x06, b"Chorus")

    def instrument(channel, program, name):
        t = Track()
        t.meta(0, 0x03, name)
        t.add(0, [0xB0 | channel, 0, 0])  # bank select
        t.add(0, [0xB0 | channel, 32, 0])
        t.add(0, [0xC0 | channel, program])
        t.add(0, [0xB0 | channel, 7, 100])  # volume
        t.add(0, [0xB0 | channel, 10, rnd.randrange(128)])  # pan
        t.add(0, [0xB0 | channel, 91, 40])  # reverb
        return t

    piano = instrument(0, 0, b"Piano")
    piano.sysex(0, bytes([0x7E, 0x7F, 0x09, 0x01, 0xF7]))  # GM system on
    for bar in range(bars):
        for beat in range(4):
            tick = (bar * 4 + beat) * q
            root = 48 + rnd.choice([0, 5, 7, 9])
            chord = [root, root + 4, root + 7, root + 12]
            for key in chord:  # a chord: four notes at one tick
                piano.add(tick, [0x90, key, 60 + rnd.randrange(40)])
            if beat == 0:
                piano.meta(tick, 0x05, b"la")  # a lyric between the notes
            for key in chord:  # note offs as Note On, velocity 0
                piano.add(tick + q - 10, [0x90, key, 0])
        piano.add(bar * 4 * q, [0xB0, 64, 127])  # sustain pedal
        piano.add(bar * 4 * q + 3 * q, [0xB0, 64, 0])

    bass = instrument(1, 33, b"Bass")
    for bar in range(bars):
        for eighth in range(8):
            tick = (bar * 8 + eighth) * q // 2
            key = 36 + rnd.randrange(12)
            bass.add(tick, [0x91, key, 90])
            bass.add(tick + q // 2 - 5, [0x81, key, 64])  # real note offs
        bass.add(bar * 4 * q + q, [0xD1, rnd.randrange(128)])  # channel pressure

    strings = instrument(3, 48, b"Strings")
    for bar in range(0, bars, 4):
        tick = bar * 4 * q
        strings.add(tick, [0x93, 67, 70])
        for step in range(0, 4 * q * 4, 60):  # an expression swell
            strings.add(tick + step, [0xB3, 11, min(127, step // 60 * 4)])
        for step in range(0, 2 * q, 40):  # a pitch bend sweep
            value = 8192 + step * 2
            strings.add(tick + q + step, [0xE3, value & 0x7F, value >> 7])
        strings.add(tick + 3 * q, [0xA3, 67, 50])  # poly pressure
        strings.add(tick + 4 * q * 4 - 1, [0x83, 67, 0])

    drums = instrument(9, 0, b"Drums")
    for bar in range(bars):
        for sixteenth in range(16):
            tick = (bar * 16 + sixteenth) * q // 4
            hits = [42]
            if sixteenth % 4 == 0:
                hits.append(36)
            if sixteenth % 8 == 4:
                hits.append(38)
            if sixteenth == 0 and bar % 4 == 0:
                hits.append(49)
            for key in hits:  # a drum kit: several at one tick
                drums.add(tick, [0x99, key, 100])
            for key in hits:
                drums.add(tick + 30, [0x89, key, 0])
    return smf([tempo, piano, bass, strings, drums], q)


def smpte_song(seed):
    """Format 0, SMPTE division (25 frames of 40 ticks a second)."""
    rnd = random.Random(seed)
    t = Track()
    t.meta(0, 0x03, b"Lead")
    t.add(0, [0xC5, 80])
    t.add(0, [0xB5, 7, 110])
    tick = 0
    for _ in range(600):
        key = 60 + rnd.randrange(24)
        t.add(tick, [0x95, key, 1 + rnd.randrange(127)])
        if rnd.random() < 0.2:
            t.meta(tick, 0x01, b"note")  # running status survives it
        length = rnd.choice([20, 40, 80])
        t.add(tick + length, [0x95, key, 0])
        if rnd.random() < 0.3:
            t.add(tick + length // 2, [0xE5, rnd.randrange(128), rnd.randrange(128)])
        tick += length
    return smf([t], 0x10000 - (25 << 8) + 40, fmt=0)  # -25 fps, 40 ticks a frame


def system_song():
    """SysEx in packets and an escaped MIDI clock among channel messages."""
    t = Track()
    t.add(0, [0xC0, 1])
    t.sysex(0, bytes([0x43, 0x10, 0x4C]))  # a SysEx whose end comes in a later packet
    t.sysex(10, bytes([0x00, 0x00, 0x7E, 0x00, 0xF7]), lead=0xF7)  # its continuation: no message
    for i in range(48):
        t.add(20 + i * 20, [0xF7, 1, 0xF8])  # an escaped MIDI clock
        t.add(20 + i * 20, [0x90, 60 + i % 12, 80])
        t.add(30 + i * 20, [0x80, 60 + i % 12, 0])
    t.sysex(1000, bytes([0x41, 0x10, 0x42, 0x12, 0xF7]))  # a whole SysEx
    return smf([t], 96, fmt=0)


def unplayable_files(folder):
    # A message far past the 32-bit sample clock: 2^28 - 1 ticks at the
    # slowest tempo and one tick a quarter.
    t = Track()
    t.meta(0, 0x51, b"\xFF\xFF\xFF")
    t.add(0, [0x90, 60, 64])
    t.add(0x0FFFFFFF, [0x80, 60, 0])
    (folder / "past_the_clock.mid").write_bytes(smf([t], 1, fmt=0))
    # 150,000 messages at one tick.
    body = b"".join(vlq(0) + b"\x90\x3C\x40" for _ in range(150000)) + vlq(0) + b"\xFF\x2F\x00"
    (folder / "one_tick.mid").write_bytes(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" +
                                          struct.pack(">I", len(body)) + body)


SONGS = {"band.mid": lambda: band_song(7), "smpte.mid": lambda: smpte_song(11), "system.mid": system_song}


# --- reading: a reader of this script's own ----------------------------------

def read_smf(data):
    """Every message a MIDI input receives from the file: a list of
    (seconds, status, data1, data2)."""
    assert data[:4] == b"MThd"
    length, fmt, ntracks, division = struct.unpack(">IHHH", data[4:14])
    assert fmt in (0, 1)
    pos = 8 + length
    events = []  # (tick, track, order, status, d1, d2)
    tempos = []  # (tick, microseconds per quarter)
    for track in range(ntracks):
        assert data[pos:pos + 4] == b"MTrk"
        (size,) = struct.unpack(">I", data[pos + 4:pos + 8])
        p, end = pos + 8, pos + 8 + size
        pos = end
        tick, running, sysex_open = 0, None, False

        def number():
            nonlocal p
            n = 0
            while True:
                b = data[p]
                p += 1
                n = (n << 7) | (b & 0x7F)
                if b < 0x80:
                    return n

        while p < end:
            tick += number()
            b = data[p]
            if b == 0xFF:
                kind, p = data[p + 1], p + 2
                n = number()
                if kind == 0x51:
                    tempos.append((tick, int.from_bytes(data[p:p + 3], "big")))
                p += n
                if kind == 0x2F:
                    break
            elif b in (0xF0, 0xF7):
                p += 1
                n = number()
                payload = data[p:p + n]
                p += n
                if b == 0xF0:
                    d = [x for x in payload[:2] if x < 0x80]
                    events.append((tick, track, len(events), 0xF0, *(d + [0, 0])[:2]))
                    sysex_open = not payload.endswith(b"\xF7")
                elif sysex_open:
                    sysex_open = not payload.endswith(b"\xF7")
                elif payload and payload[0] >= 0x80:
                    d = [x for x in payload[1:3] if x < 0x80]
                    events.append((tick, track, len(events), payload[0], *(d + [0, 0])[:2]))
            else:
                if b >= 0x80:
                    running = b
                    p += 1
                count = 1 if running & 0xF0 in (0xC0, 0xD0) else 2
                d = list(data[p:p + count]) + [0]
                p += count
                events.append((tick, track, len(events), running, d[0], d[1] if count == 2 else 0))
    tempos.sort()

    def seconds(tick):
        if division & 0x8000:
            fps = 256 - (division >> 8)
            return tick / ((30000 / 1001 if fps == 29 else fps) * (division & 0xFF))
        s, at, tempo = 0.0, 0, 500000
        for t, new in tempos:
            if t > tick:
                break
            s += (t - at) * tempo / 1e6 / division
            at, tempo = t, new
        return s + (tick - at) * tempo / 1e6 / division

    return [(seconds(e[0]), e[3], e[4], e[5]) for e in sorted(events)]


CHANNEL_KINDS = {0x8: "NoteOff", 0x9: "NoteOn", 0xA: "KeyPres", 0xB: "CntrChange", 0xC: "ProgChange",
                 0xD: "ChnlPres", 0xE: "PitchBend"}


def kind_of(status, d1, d2):
    """(kind, channel, data1, data2) as the MIDI standard names a message."""
    if status >= 0xF0:
        return ({0xF0: "SysEx", 0xF8: "Clock"}.get(status, hex(status)), 0, d1 if status == 0xF0 else 0,
                d2 if status == 0xF0 else 0)
    kind = CHANNEL_KINDS[status >> 4]
    if kind == "NoteOn" and d2 == 0:
        kind = "NoteOff"  # a Note On of velocity 0 is a note off
    return (kind, (status & 0xF) + 1, d1, d2)


LINE = re.compile(r'^ +(\d+\.\d{6}) s  @(\d+)  "(.*)"$')


def kind_shown(text):
    """The same from a line the MIDI monitor's panel shows."""
    if text.startswith("SYSTEM: Begin SysEx|"):
        v = re.findall(r"\d+", text)
        return ("SysEx", 0, int(v[0]), int(v[1]))
    if text == "SYSTEM: MIDI Clock":
        return ("Clock", 0, 0, 0)
    fields = text.split("|")
    channel = int(fields[0][len("Ch:"):])
    kind = fields[1][len("St:"):]
    data = [int(re.match(r"[^:]*:(\d+)", f).group(1)) for f in fields[2:4]]
    return (kind, channel, data[0], data[1] if kind not in ("ProgChange", "ChnlPres") else 0)


def play(folder, deliverable, command):
    failures = []
    for name in SONGS:
        path = folder / name
        want = read_smf(path.read_bytes())
        length = want[-1][0]
        for per_block in (False, True) if name == "band.mid" else (False,):  # one Wine start each
            args = command + ["run", deliverable, "--midi", str(path), "--running-mode", "0"]
            if per_block:
                args.append("--per-block")
            run = subprocess.run(args, capture_output=True, text=True, encoding="utf-8")
            lines = run.stdout.splitlines()
            if run.returncode != 0 or not lines:
                failures.append(f"{name}: exit status {run.returncode}: {run.stderr.strip()}")
                continue
            shown = [LINE.match(line) for line in lines[1:-1]]  # the start's text, the summary
            if not all(shown):
                failures.append(f"{name}: a line not of the form TIME s  @SAMPLE  \"TEXT\": {lines}")
                continue
            samples = [int(m.group(2)) for m in shown]
            if samples != sorted(samples):
                failures.append(f"{name}: lines out of time order")
            if per_block:
                ends = [s for s in samples if s % BLOCK != 0 and s != samples[-1]]
                if ends or len(set(samples)) != len(samples):
                    failures.append(f"{name} --per-block: lines not at block ends, or two at one: {ends[:5]}")
                continue
            got = Counter(kind_shown(m.group(3)) for m in shown)
            expected = Counter(kind_of(*e[1:]) for e in want)
            if got != expected:
                missing, extra = expected - got, got - expected
                failures.append(f"{name}: {len(shown)} lines for {len(want)} messages; missing "
                                f"{sum(missing.values())} {dict(list(missing.items())[:5])}, extra "
                                f"{sum(extra.values())} {dict(list(extra.items())[:5])}")
            kinds = Counter()
            for k, n in expected.items():
                kinds[k[0]] += n
            print(f"{name}: {len(want)} messages, {len(shown)} lines; "
                  + ", ".join(f"{k} {n}" for k, n in sorted(kinds.items())))
            first, last = round(want[0][0] * SAMPLE_RATE), round(length * SAMPLE_RATE)
            if abs(samples[0] - first) > 1 or abs(samples[-1] - last) > 1:
                failures.append(f"{name}: lines from @{samples[0]} to @{samples[-1]}, messages from @{first} to @{last}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "songs":
        folder = Path(sys.argv[2])
        folder.mkdir(parents=True, exist_ok=True)
        for name, song in SONGS.items():
            (folder / name).write_bytes(song())
        unplayable_files(folder)
        return 0
    if len(sys.argv) > 5 and sys.argv[1] == "play" and sys.argv[4] == "--":
        return play(Path(sys.argv[2]), sys.argv[3], sys.argv[5:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

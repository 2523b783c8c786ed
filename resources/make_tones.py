#!/usr/bin/env python3
"""Writes the alarm window's two sounds as short 16-bit mono PCM WAV files:
vt_alarm.wav, a two-tone warble, and vt_chime.wav, a soft falling chime."""
import math
import os
import struct
import sys
import wave

RATE = 22050


def write(path, samples):
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))
    os.replace(tmp, path)


def envelope(i, n, attack=200, release=800):
    return min(1.0, i / attack, (n - i) / release)


def alarm():
    n = int(RATE * 0.8)
    out = []
    for i in range(n):
        f = 880.0 if (i // int(RATE * 0.1)) % 2 == 0 else 660.0
        out.append(0.6 * envelope(i, n) * math.sin(2 * math.pi * f * i / RATE))
    return out


def chime():
    n = int(RATE * 0.6)
    out = []
    for i in range(n):
        t = i / RATE
        f = 1046.5 if t < 0.25 else 784.0
        out.append(0.5 * envelope(i, n, 100, 4000) * math.exp(-3.0 * t) * math.sin(2 * math.pi * f * t))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_tones.py AUDIO_DIR")
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    write(os.path.join(d, "vt_alarm.wav"), alarm())
    write(os.path.join(d, "vt_chime.wav"), chime())


if __name__ == "__main__":
    main()

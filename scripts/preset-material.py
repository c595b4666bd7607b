#!/usr/bin/env python3
"""Writes kick and bass stems of the kinds the factory presets are named after (8 s, 44.1 kHz, mono
float WAV), for tuning them with kv3-render:

    python3 scripts/preset-material.py material/
    build/kv3-render --kick material/808-kick.wav --bass material/808-bass.wav --out /tmp/o.wav --learn \
                     --set dyn_on=1 --set dyn_thresh=-26 ...

Every stem is generated from sines and noise with a fixed seed, as the renderer's own demo is."""
import math, os, random, struct, sys, wave

RATE = 44100
SECONDS = 8.0
N = int(RATE * SECONDS)


def write(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.9 / peak if peak > 0.9 else 1.0
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s * scale)) * 32767)) for s in samples))


def kick(times, f_start, f_end, sweep_s, decay_s, click=0.0, level=0.8):
    out = [0.0] * N
    rng = random.Random(1)
    for t0 in times:
        start = int(t0 * RATE)
        phase = 0.0
        length = int(min(decay_s * 6, SECONDS - t0) * RATE)
        for i in range(length):
            t = i / RATE
            f = f_end + (f_start - f_end) * math.exp(-t / sweep_s)
            phase += 2 * math.pi * f / RATE
            v = math.sin(phase) * math.exp(-t / decay_s)
            if click and i < int(0.004 * RATE):
                v += click * (rng.random() * 2 - 1) * (1 - i / (0.004 * RATE))
            if start + i < N:
                out[start + i] += level * v
    return out


def bass(notes, harmonics, level=0.5, attack=0.005, decay=None, rumble=0.0):
    """notes: (start s, length s, Hz); harmonics: relative amplitudes of partials 1, 2, 3..."""
    out = [0.0] * N
    for t0, length, hz in notes:
        start, count = int(t0 * RATE), int(length * RATE)
        for i in range(min(count, N - start)):
            t = i / RATE
            env = min(1.0, t / attack) * min(1.0, (count - i) / (0.01 * RATE))
            if decay:
                env *= math.exp(-t / decay)
            v = sum(a * math.sin(2 * math.pi * hz * (k + 1) * t) for k, a in enumerate(harmonics))
            out[start + i] += level * env * v
    if rumble:
        for i in range(N):
            out[i] += rumble * math.sin(2 * math.pi * 14.0 * i / RATE)
    return out


def beats(bpm, per_bar, offsets, bars):
    beat = 60.0 / bpm
    return [bar * per_bar * beat + o * beat for bar in range(bars) for o in offsets if bar * per_bar * beat + o * beat < SECONDS]


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


def line(bpm, pattern, length_beats, midis):
    """One note per step of `pattern` (beat offsets in a bar), cycling through `midis`."""
    beat = 60.0 / bpm
    times = beats(bpm, 4, pattern, 16)
    return [(t, length_beats * beat, hz(midis[k % len(midis)])) for k, t in enumerate(times)]


KINDS = {
    # a long 808 under a sub bass: both sit at 40-60 Hz for most of each note
    "808": (kick(beats(140, 4, [0, 2.5], 6), 70, 46, 0.04, 0.45, 0.2),
            bass(line(140, [0, 1.5, 2.5], 1.4, [31, 31, 34, 29]), [1.0, 0.12], 0.55)),
    # a rock kick (punch at 60-90 Hz and a click) and a DI bass playing eighths with bright harmonics
    "rock": (kick(beats(120, 4, [0, 1.5, 2], 5), 120, 62, 0.03, 0.12, 0.5),
             bass(line(120, [i * 0.5 for i in range(8)], 0.45, [28, 28, 31, 33]), [1.0, 0.5, 0.35, 0.25, 0.15], 0.45)),
    # a tight, short funk kick and slapped staccato notes with strong upper partials
    "funk": (kick(beats(100, 4, [0, 0.75, 2.5], 4), 110, 68, 0.02, 0.07, 0.6),
             bass(line(100, [0, 0.5, 0.75, 1.5, 2, 2.75, 3.5], 0.2, [33, 45, 36, 31]), [1.0, 0.7, 0.6, 0.4, 0.3, 0.2], 0.5, decay=0.12)),
    # four-on-the-floor EDM kick and a sustained saw-like synth bass
    "edm": (kick(beats(128, 4, [0, 1, 2, 3], 5), 140, 50, 0.035, 0.22, 0.35),
            bass(line(128, [0], 4.0, [33, 33, 36, 31]), [1.0, 0.5, 0.33, 0.25, 0.2], 0.45)),
    # a soft acoustic kick and an upright bass whose notes decay
    "acoustic": (kick(beats(90, 4, [0, 2], 3), 95, 70, 0.03, 0.15, 0.05, 0.45),
                 bass(line(90, [0, 1, 2, 3], 0.9, [40, 43, 45, 38]), [1.0, 0.45, 0.2, 0.1], 0.4, decay=0.5)),
    # a booming hip-hop kick and a round bass
    "hiphop": (kick(beats(90, 4, [0, 1.75, 2.5], 3), 80, 48, 0.05, 0.35, 0.15),
               bass(line(90, [0, 1.75, 2.5], 1.0, [33, 36, 31, 29]), [1.0, 0.25, 0.1], 0.5)),
    # double-kicked metal: very short clicky kicks and a picked, bright bass in sixteenths
    "metal": (kick(beats(180, 4, [i * 0.25 for i in range(16)], 6), 130, 85, 0.01, 0.04, 0.8, 0.7),
              bass(line(180, [i * 0.25 for i in range(16)], 0.22, [28, 28, 28, 31]), [1.0, 0.7, 0.5, 0.4, 0.3, 0.2], 0.45, decay=0.2)),
    # deep house: four-on-the-floor and an off-beat bass that should pump
    "house": (kick(beats(124, 4, [0, 1, 2, 3], 5), 110, 52, 0.03, 0.18, 0.3),
              bass(line(124, [0.5, 1.5, 2.5, 3.5], 0.45, [36, 36, 39, 34]), [1.0, 0.3, 0.15], 0.5)),
    # a bass line with sub-sonic rumble under it, no kick needed
    "rumble": (kick(beats(120, 4, [0, 2], 4), 110, 60, 0.03, 0.15, 0.3),
               bass(line(120, [0, 1, 2, 3], 0.9, [36, 38, 40, 33]), [1.0, 0.4, 0.2], 0.45, rumble=0.35)),
}

if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "material"
    os.makedirs(folder, exist_ok=True)
    for name, (k, b) in KINDS.items():
        write(os.path.join(folder, name + "-kick.wav"), k)
        write(os.path.join(folder, name + "-bass.wav"), b)
        print(name)

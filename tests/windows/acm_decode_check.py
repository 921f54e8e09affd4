#!/usr/bin/env python3
"""Encodes test tones with lame at several rates and channel counts, decodes each through the
Windows program acm_decode (ACM under Wine) and through ffmpeg, and compares the samples: the same
format, the same length within a few frames, and the same waveform (aligned at the tone's onset,
since ffmpeg drops the encoder's delay and ACM does not) to within a small error."""
import array
import math
import os
import subprocess
import sys

WINE_RUN, TOOL, WORK = sys.argv[1], sys.argv[2], sys.argv[3]

# name, sample rate, channels, lame options
CASES = [
    ("mpeg1_stereo_44k", 44100, 2, ["-b", "128"]),
    ("mpeg1_stereo_48k", 48000, 2, ["-b", "192"]),
    ("mpeg1_mono_32k", 32000, 1, ["-b", "64", "-m", "m"]),
    ("mpeg2_mono_22k", 22050, 1, ["-b", "48", "-m", "m"]),
    ("mpeg25_mono_8k", 8000, 1, ["-b", "16", "-m", "m"]),
    ("id3v24_tagged", 44100, 2, ["-b", "128", "--id3v2-only", "--tt", "Title", "--ta", "Artist",
                                 "--pad-id3v2-size", "5000"]),
]


def onset(samples, channels, threshold=2000):
    for i, v in enumerate(samples):
        if abs(v) > threshold:
            return i // channels
    return None


def main():
    os.makedirs(WORK, exist_ok=True)
    failed = False
    for name, rate, channels, options in CASES:
        wav, mp3 = os.path.join(WORK, name + ".wav"), os.path.join(WORK, name + ".mp3")
        pcm, ref = os.path.join(WORK, name + ".acm.pcm"), os.path.join(WORK, name + ".ref.pcm")
        tones = ["sine", "440"] if channels == 1 else ["sine", "440", "sine", "660"]
        subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav, "synth", "1.5",
                        *tones, "vol", "0.5", "pad", "0.3", "0"], check=True)
        subprocess.run(["lame", "--silent", "--resample", str(rate / 1000), *options, wav, mp3], check=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", mp3, "-f", "s16le", ref], check=True)
        run = subprocess.run([WINE_RUN, TOOL, mp3, pcm], capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print(f"{name}: acm_decode failed ({run.returncode}): {run.stderr.strip()}")
            failed = True
            continue
        got_rate, got_channels, _ = (int(x) for x in run.stdout.split())
        a, b = array.array("h"), array.array("h")
        with open(pcm, "rb") as f:
            a.frombytes(f.read())
        with open(ref, "rb") as f:
            b.frombytes(f.read())
        oa, ob = onset(a, channels), onset(b, channels)
        problems = []
        if (got_rate, got_channels) != (rate, channels):
            problems.append(f"format {got_rate} Hz x{got_channels}, expected {rate} Hz x{channels}")
        if oa is None or ob is None:
            problems.append("no tone in one of the decodes")
        else:
            # One second of the tone, from a tenth of a second after its onset.
            start_a, start_b = (oa + rate // 10) * channels, (ob + rate // 10) * channels
            count = min(rate * channels, len(a) - start_a, len(b) - start_b)
            signal = sum(b[start_b + i] ** 2 for i in range(count))
            noise = sum((a[start_a + i] - b[start_b + i]) ** 2 for i in range(count))
            snr = 10 * math.log10(signal / max(noise, 1))
            extra = len(a) // channels - len(b) // channels
            print(f"{name}: {got_rate} Hz x{got_channels}, onset {oa} vs {ob}, "
                  f"{extra:+d} frames vs ffmpeg, SNR {snr:.1f} dB")
            if count < rate * channels // 2:
                problems.append("decode too short")
            if snr < 40:
                problems.append(f"waveform differs (SNR {snr:.1f} dB)")
            if abs(extra) > 3 * 1152:
                problems.append(f"length differs by {extra} frames")
        for p in problems:
            print(f"{name}: {p}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the Wine tests of fmodex.dll share: running tests/windows/engine_drive_main.cpp under Wine and
reading its lines, and reading captures back (s16le, 44.1 kHz, stereo)."""
import array
import math
import os
import subprocess

RATE = 44100


def drive(wine_run, program, url, seconds, capture, volume=None, linger=None, on_stop=None, env=None):
    """Runs engine_drive (capture: a file, None for no output, "device" for waveOut); returns the open's result and time, the titles seen as (text, ms, position ms)
    and the stop's result and time. on_stop() is called while the driver still lingers after the stop."""
    env = dict(os.environ, **(env or {}))
    if capture == "device":
        env.pop("TUNDREL_AUDIO_OUT", None)
    else:
        env["TUNDREL_AUDIO_OUT"] = "file:Z:" + capture if capture else "null"
    args = [wine_run, program, url, str(seconds)]
    if volume is not None or linger is not None:
        args.append(str(1.0 if volume is None else volume))
    if linger is not None:
        args.append(str(linger))
    result = {"tags": [], "lines": []}
    with subprocess.Popen(args, stdout=subprocess.PIPE, text=True, env=env) as process:
        try:
            for line in process.stdout:
                result["lines"].append(line.rstrip("\n"))
                word, _, rest = line.rstrip("\n").partition(" ")
                if word == "open":
                    code, ms = rest.split()
                    result["open"], result["open_ms"] = int(code), int(ms)
                elif word == "tags":
                    text, ms, position = rest.rsplit(" ", 2)
                    result["tags"].append((text, int(ms), int(position)))
                elif word == "stop":
                    code, ms = rest.split()
                    result["stop"], result["stop_ms"] = int(code), int(ms)
                    if on_stop:
                        result["on_stop"] = on_stop()
            process.wait(timeout=120)
        finally:
            if process.poll() is None:
                process.kill()
    return result


def samples_of(path):
    samples = array.array("h")
    if os.path.exists(path):
        with open(path, "rb") as f:
            samples.frombytes(f.read())
    return samples


def seconds_of(path):
    return os.path.getsize(path) / 4 / RATE if os.path.exists(path) else 0.0


def rms_db(path, skip_seconds=0.5):
    samples = samples_of(path)[int(skip_seconds * RATE * 2):]
    if not samples:
        return None, 0
    mean = sum(s * s for s in samples) / len(samples)
    return 10 * math.log10(max(mean, 1e-9)), len(samples) / 2 / RATE


def tone_power(samples, start_s, length_s, hertz):
    """Goertzel power of one tone in the left channel over [start, start + length)."""
    first, count = int(start_s * RATE), int(length_s * RATE)
    left = samples[2 * first:2 * (first + count):2]
    if len(left) < count // 2:
        return 0.0
    coeff = 2 * math.cos(2 * math.pi * hertz / RATE)
    s1 = s2 = 0.0
    for x in left:
        s1, s2 = x + coeff * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def strongest_tone(samples, start_s, length_s, tones):
    """Which of `tones` (name -> hertz) is loudest over the span."""
    return max(tones, key=lambda name: tone_power(samples, start_s, length_s, tones[name]))

"""The update sound, heard: a PulseAudio null sink's monitor is recorded while the program's
PlayUpdateSound runs, once with sound on (the chime is there) and once with sound off (silence)."""
import array
import os
import shutil
import subprocess
import sys
import time

import e2elib

RATE = 11025


def start_pulseaudio(rundir):
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    socket = os.path.join(rundir, "native")
    env = dict(os.environ, XDG_RUNTIME_DIR=rundir, PULSE_RUNTIME_PATH=os.path.join(rundir, "pulse"),
               HOME=rundir)
    proc = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
                             "--load=module-null-sink sink_name=rv",
                             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
                             "--log-target=file:" + os.path.join(rundir, "log")],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env["PULSE_SERVER"] = "unix:" + socket
    for _ in range(100):
        if subprocess.run(["pactl", "list", "short", "sinks"], env=env, capture_output=True).returncode == 0:
            return proc, env
        time.sleep(0.1)
    proc.kill()
    raise AssertionError("pulseaudio did not start")


def record_while(player, mode, env, path):
    """Records the sink's monitor while the player runs; the samples as 16-bit mono."""
    with open(path, "wb") as out:
        rec = subprocess.Popen(["parec", "-d", "rv.monitor", "--format=s16le", "--channels=1",
                                "--rate=%d" % RATE, "--raw"], env=env, stdout=out)
        time.sleep(1)  # the recording stream is connected before the sound starts
        played = subprocess.run([e2elib.WINE_ENV, "run", player, mode], env=env, capture_output=True, timeout=30)
        time.sleep(0.5)
        rec.terminate()
        rec.wait(timeout=10)
    assert played.returncode == 0, ("the player failed", played.returncode)
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    return samples


def loud_windows(samples, level):
    """How many quarter seconds hold a sample louder than `level`."""
    step = RATE // 4
    return sum(1 for s in range(0, len(samples), step) if max((abs(x) for x in samples[s:s + step]), default=0) > level)


def main(player, outdir):
    outdir = os.path.abspath(outdir)
    os.makedirs(outdir, exist_ok=True)
    pulse, env = start_pulseaudio(os.path.join(outdir, "pulse"))
    try:
        on = record_while(player, "on", env, os.path.join(outdir, "on.raw"))
        off = record_while(player, "off", env, os.path.join(outdir, "off.raw"))
    finally:
        pulse.terminate()
        try:
            pulse.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pulse.kill()
    # The chime decays over about 1.4 s: several loud quarter seconds.
    assert loud_windows(on, 1000) >= 3, ("sound on: no chime recorded", loud_windows(on, 1000), len(on))
    # An idle null sink delivers no samples, so silence may be an empty recording; a sound
    # played with sound off would wake the sink and show as loud samples here.
    assert max((abs(x) for x in off), default=0) < 64, ("sound off: not silent", max(abs(x) for x in off))
    print("ok: the chime with sound on (%d loud quarter seconds), silence with sound off" % loud_windows(on, 1000))


if __name__ == "__main__":
    main(*sys.argv[1:3])

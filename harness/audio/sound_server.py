"""A private sound server whose only sink is a null sink, recorded through its
monitor: what the app really sends to a sound card, sample for sample, for
the playback suites and benchmarks. Debian's pulseaudio with
module-null-sink; parec records s16le, 48 kHz, stereo."""
import os
import shutil
import subprocess
import tempfile
import time

RATE = 48000
CHANNELS = 2
START_LIMIT = 10


def available():
    return bool(shutil.which("pulseaudio") and shutil.which("parec"))


class SoundServer:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvina-sound-")
        self.socket = os.path.join(self.folder, "native")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=self.folder)
        self.log = open(os.path.join(self.folder, "log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--realtime=no", "--high-priority=no",
             "-L", f"module-null-sink sink_name=rec rate={RATE} channels={CHANNELS}",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_LIMIT
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the private sound server did not start")
            time.sleep(0.05)

    def env(self):
        """What a client needs to play into the null sink. The tests' fake
        sound card must not win over the real sink here."""
        return {"PULSE_SERVER": "unix:" + self.socket, "GST_PLUGIN_FEATURE_RANK": ""}

    def record(self, path):
        """Starts recording the null sink into `path` (raw s16le); stop the returned process when done."""
        output = open(path, "wb")
        process = subprocess.Popen(
            ["parec", "-d", "rec.monitor", "--raw", "--format=s16le", f"--rate={RATE}", f"--channels={CHANNELS}",
             "--latency-msec=20"],
            env=dict(os.environ, PULSE_SERVER="unix:" + self.socket), stdout=output, stderr=subprocess.DEVNULL)
        process.output = output
        time.sleep(0.3)
        return process

    @staticmethod
    def finish(recording):
        time.sleep(0.5)
        recording.terminate()
        recording.wait(timeout=10)
        recording.output.close()

    def cpu_ticks(self):
        """The server's own CPU ticks so far."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

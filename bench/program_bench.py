#!/usr/bin/env python3
"""The program benchmark: the real program, signed in, against the local stand-ins.

Usage: program_bench.py --build DIR [--runs N] [--stream-seconds S] [--out DIR]
                        [--sound-server pulseaudio|pipewire]

Everything runs in a private session that this script starts and stops again,
each process by its pid: a D-Bus session bus, GNOME Keyring as the Secret
Service (a login keyring unlocked with a throwaway password, in a throwaway
home), the tests' sound server (scripts/sound-server: PulseAudio, or with
--sound-server pipewire PipeWire with pipewire-pulse and WirePlumber) with a
null sink as the default sink (its monitor is the system audio the program
captures) and a remap source as the microphone, Xvfb
(1280x800, only holders of its cookie may connect) with openbox, and the
stand-in backend and identity service (kestro-standins).

Sign-in is done once, the way a user does it: the program starts signed out,
the e-mail address and the code are typed into the sign-in screen with
xdotool, and the keyring keeps the session. Every measured launch after that
starts signed in and shows the panel and the dashboard.

Kinds: "default" (the program as it starts for a user: Qt Quick's software
renderer), "before" (the program of --before-build, an earlier commit, the
same way: for figures side by side in one sitting) and "opengl" (QSG_RHI_BACKEND=opengl: Qt Quick's OpenGL renderer,
here on Mesa's software rasteriser). One warm-up launch of each (not
counted), then RUNS launches of each, interleaved.

Figures of one launch (times from just before the program is spawned, CLOCK_MONOTONIC),
taken as the Chromium/Qt bar anchor takes them:
  first_paint   end of the first `import -window root` capture in which the bar
                shows inside the panel's window: >= 8000 px of the bar's colour
                (Theme.material, light or dark) and >= 40 px of the blue of the
                bar's first button, within the window's top 48 rows
  pss           at spawn + 10 s: the sum of Pss (and Pss_Anon, Pss_File) of
                /proc/PID/smaps_rollup over the program and its descendants
  idle_cpu      utime+stime(+cutime+cstime) summed over that tree, from
                first_paint to first_paint + 10 s; with the number of messages
                the backend sent meanwhile (quitting ends no interview, so a
                launch that resumes the session may get the rest of the last
                one's round), and over the launches where it sent none
  streaming_cpu an interview: a tone plays into the default sink and another
                into the microphone's feed, a second start of the program hands
                it the link kestro://interview/<id>, and once frames of both
                streams have gone out, the tree's CPU over the next S seconds
                (default 60) while the stand-in streams assessments into the
                response area; one core = 100
  capture_to_wire  KESTRO_AUDIO_TRACE makes the program write one line per
                binary frame: when the oldest sample in it was captured (its
                packet's arrival less the rest of the packet) and when the frame
                was written to the socket; p50 and p99 over the frames of the
                streaming window (both streams).
  load_*        the same streaming window again with half the CPUs busy
                (busy processes started here), with the load average of each
                window (loadavg, load_loadavg)
  stall_*       the program stopped for 0.5 s (SIGSTOP, SIGCONT) mid-interview:
                capture-to-wire p99 over the 5 s before and over 2-8 s after,
                and how long after it every frame is within 20 ms of the floor
                (the median before it); inf when still behind 7 s later
                The stand-in writes the frames it receives
                (KESTRO_STANDIN_FRAME_TRACE); they are matched by stream and
                number, which checks that every traced frame arrived whole, and
                gives capture_to_standin as a second figure.
Afterwards the interview ends the way a user ends it: the bar's close button,
then Quit in the confirmation.

Prints one line per launch, then the medians over the counted runs as
name=value lines (program_* and capture_to_wire_* for the default renderer,
program_opengl_* for OpenGL). Writes OUT/<kind>-<run>.json, OUT/summary.txt and
pictures of the first counted launch of each kind.
"""
import argparse
import array
import json
import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import wave

HZ = os.sysconf("SC_CLK_TCK")
SCREEN = (1280, 800)
SOUND_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "sound-server")
PANEL_WIDTH = 620
BAR_HEIGHT = 48
BAR_MIN, BUTTON_MIN = 8000, 40
# Theme.material, light and dark.
BAR_COLOURS = ((0xF4, 0xF4, 0xF6), (0x1F, 0x1F, 0x22))
INTERVIEW_ID = "3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6c"
KINDS = ("default", "opengl", "before")


def log(text):
    print(text, file=sys.stderr, flush=True)


# --- processes -----------------------------------------------------------------

class Session:
    """The private services, each stopped again by its pid."""

    def __init__(self, build, out, sound_server="pulseaudio"):
        self.build = build
        self.out = out
        self.sound_server = sound_server
        self.sound_dir = None
        self.procs = []  # (name, Popen), started in this order
        self.work = tempfile.mkdtemp(prefix="kestro-bench.")
        os.chmod(self.work, 0o700)
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "run")
        for d in (home, runtime):
            os.makedirs(d)
        os.chmod(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DBUS_", "PULSE_", "WAYLAND_", "XDG_", "KESTRO_"))
               and k not in ("DISPLAY", "XAUTHORITY")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        for d in (env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"], env["XDG_CACHE_HOME"]):
            os.makedirs(d, exist_ok=True)
        self.env = env
        self.program = os.path.join(build, "KestroInterviewAssistant", "kestro-vettora")
        self.standins_bin = os.path.join(build, "standins", "kestro-standins")
        self.info = os.path.join(build, "KestroInterviewAssistant", "Info.json")

    def path(self, name):
        return os.path.join(self.work, name)

    def spawn(self, name, cmd, env=None, **kw):
        logf = open(self.path(name + ".log"), "wb")
        kw.setdefault("stdout", logf)
        kw.setdefault("stderr", subprocess.STDOUT if kw["stdout"] is logf else logf)
        kw.setdefault("stdin", subprocess.DEVNULL)
        p = subprocess.Popen(cmd, env=env or self.env, **kw)
        self.procs.append((name, p))
        return p

    def sound_server_pids(self):
        """The sound server's daemons (pipewire, wireplumber and pipewire-pulse, or pulseaudio)."""
        pids = []
        for name in sorted(os.listdir(self.sound_dir)):
            if name.endswith(".pid"):
                with open(os.path.join(self.sound_dir, name)) as f:
                    pids.append(int(f.read().strip()))
        return pids

    def stop(self):
        # The sound server first: it was started after the bus it may use.
        if self.sound_dir:
            subprocess.run([SOUND_SERVER, "stop", self.sound_dir], env=self.env, stdout=subprocess.DEVNULL)
            self.sound_dir = None
        for name, p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.terminate()
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.procs.clear()
        if os.environ.get("KESTRO_BENCH_KEEP"):
            log(f"kept {self.work}")
        else:
            subprocess.run(["rm", "-rf", self.work])

    def wait_for(self, what, check, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if check():
                return
            time.sleep(0.05)
        raise RuntimeError(f"{what} did not start; logs are in {self.work}")

    def start(self):
        # D-Bus session bus.
        bus = self.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        # The Secret Service: a login keyring unlocked by a throwaway password.
        keyring = self.spawn("gnome-keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                               "--components=secrets"], stdin=subprocess.PIPE)
        keyring.stdin.write(b"kestro-bench")
        keyring.stdin.close()

        def secrets():
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], env=self.env, capture_output=True, text=True)
            return "boolean true" in r.stdout
        self.wait_for("the Secret Service", secrets)

        # The tests' sound server (scripts/sound-server), PulseAudio or PipeWire
        # with its PulseAudio server: the null sink kestro_speakers is the
        # default sink, the microphone kestro_mic (a remap of the 44.1 kHz
        # null sink kestro_mic_feed's monitor) the default source.
        pulse = self.path("run/pulse")
        self.env.update(PULSE_RUNTIME_PATH=pulse, PULSE_STATE_PATH=pulse + "/state",
                        PULSE_SERVER="unix:" + pulse + "/native", PIPEWIRE_RUNTIME_DIR=pulse)
        self.sound_dir = pulse
        subprocess.run([SOUND_SERVER, "start", self.sound_server, pulse], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["pactl", "set-default-source", "kestro_mic"], env=self.env, check=True)

        # Xvfb on a display number it picks itself; only holders of the cookie connect.
        xauth = self.path("Xauthority")
        open(xauth, "w").close()
        os.chmod(xauth, 0o600)
        cookie = subprocess.run(["mcookie"], capture_output=True, text=True, check=True).stdout.strip()
        subprocess.run(["xauth", "-q", "-f", xauth, "add", ":0", ".", cookie], check=True)
        self.env["XAUTHORITY"] = xauth
        rfd, wfd = os.pipe()
        self.spawn("xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                            "-nolisten", "tcp", "-auth", xauth], pass_fds=(wfd,))
        os.close(wfd)
        number = b""
        end = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(rfd, 16)
            if not chunk:
                break
            number += chunk
        os.close(rfd)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        display = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", xauth, "add", display, ".", cookie], check=True)
        self.env["DISPLAY"] = display
        self.wait_for("Xvfb", lambda: subprocess.run(["xdpyinfo"], env=self.env,
                                                     capture_output=True).returncode == 0)
        self.spawn("openbox", ["openbox", "--sm-disable"])
        self.wait_for("openbox", lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True, text=True).stdout)

        # The stand-ins; they stop when their input closes.
        key = json.load(open(self.info))["CLERK_PUBLISHABLE_KEY"]
        self.frames_path = self.path("standin-frames.txt")
        env = dict(self.env, KESTRO_STANDIN_FRAME_TRACE=self.frames_path)
        self.standins_log = self.path("standins.err")
        self.standins = self.spawn("standins", [self.standins_bin, "--publishable-key", key], env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=open(self.standins_log, "wb"))
        line = json.loads(self.standins.stdout.readline().decode())
        self.backend, self.identity = line["backend"], line["identity"]
        self.email, self.code = line["email"], line["code"]

        # Tones: one into the default sink (the candidate), one into the
        # microphone's feed (the interviewer). Whole cycles per second, so
        # that one second repeats without a seam.
        self.tones = {}
        for name, rate, channels, freq in (("system", 48000, 2, 441), ("microphone", 44100, 1, 330)):
            second = array.array("h")
            for i in range(rate):
                v = int(0.3 * 32767 * math.sin(2 * math.pi * freq * i / rate))
                second.extend([v] * channels)
            path = self.path(f"tone-{name}.wav")
            with wave.open(path, "wb") as w:
                w.setnchannels(channels)
                w.setsampwidth(2)
                w.setframerate(rate)
                w.writeframes(second.tobytes() * 600)
            self.tones[name] = path

    # --- the program's windows ------------------------------------------------

    def windows(self):
        """(id, x, y, width, height) of the program's visible windows."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "kestro-vettora"],
                           env=self.env, capture_output=True, text=True)
        found = []
        for wid in r.stdout.split():
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=self.env,
                               capture_output=True, text=True).stdout
            kv = dict(line.split("=", 1) for line in g.split() if "=" in line)
            try:
                found.append((wid, int(kv["X"]), int(kv["Y"]), int(kv["WIDTH"]), int(kv["HEIGHT"])))
            except (KeyError, ValueError):
                pass
        return found

    def panel(self):
        for w in self.windows():
            if w[3] == PANEL_WIDTH:
                return w
        return None

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True).stdout
        return read_ppm(data) if data else None

    def save_png(self, shot, path, crop=None):
        w, h, px = shot
        ppm = self.path("shot.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + px)
        cmd = ["convert", ppm]
        if crop:
            cmd += ["-crop", "%dx%d+%d+%d" % crop, "+repage"]
        subprocess.run(cmd + [path], check=False)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env, check=False)

    def standins_log_text(self):
        try:
            return open(self.standins_log, errors="replace").read()
        except OSError:
            return ""

    # --- sign-in, once ------------------------------------------------------

    def sign_in(self):
        log("signing in through the sign-in screen ...")
        p = self.spawn("sign-in", [self.program, "--stand-in-backend", self.backend,
                                   "--stand-in-identity", self.identity])
        self.wait_for("the sign-in window", lambda: self.windows(), timeout=20)
        dashboard = max(self.windows(), key=lambda w: w[3] * w[4])
        subprocess.run(["xdotool", "windowactivate", "--sync", dashboard[0]], env=self.env, check=False)
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "15", self.email], env=self.env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=self.env, check=True)
        self.wait_for("the code step", lambda: "code sent to" in self.standins_log_text(), timeout=15)
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "15", self.code], env=self.env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=self.env, check=True)
        self.wait_for("the signed-in panel", lambda: "signed in" in self.standins_log_text()
                      and self.panel() is not None, timeout=20)
        p.terminate()
        p.wait(timeout=10)
        log("signed in; the keyring keeps the session")


# --- figures -----------------------------------------------------------------

def read_ppm(data):
    parts, i = [], 0
    while len(parts) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        parts.append(data[i:j])
        i = j
    return int(parts[1]), int(parts[2]), data[i + 1:]


def count_bar(shot, x0, y0, cw, ch):
    """(bar-colour px, button-blue px) in the rectangle."""
    w, h, px = shot
    light, dark = BAR_COLOURS
    bar = blue = 0
    for y in range(max(0, y0), min(h, y0 + ch)):
        row = px[(y * w + max(0, x0)) * 3:(y * w + min(w, x0 + cw)) * 3]
        for k in range(0, len(row), 3):
            r, g, b = row[k], row[k + 1], row[k + 2]
            if (abs(r - light[0]) <= 3 and abs(g - light[1]) <= 3 and abs(b - light[2]) <= 3) or (
                    abs(r - dark[0]) <= 3 and abs(g - dark[1]) <= 3 and abs(b - dark[2]) <= 3):
                bar += 1
            elif b >= 200 and r <= 140 and 90 <= g <= 200:
                blue += 1
    return bar, blue


def all_procs():
    out = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            s = open(f"/proc/{d}/stat").read()
        except OSError:
            continue
        rp = s.rindex(")")
        f = s[rp + 2:].split()
        out[int(d)] = (int(f[1]), int(f[11]) + int(f[12]) + int(f[13]) + int(f[14]), s[s.index("(") + 1:rp])
    return out


def tree(root):
    procs = all_procs()
    kids = {}
    for pid, (ppid, _, _) in procs.items():
        kids.setdefault(ppid, []).append(pid)
    res, stack = [], [root]
    while stack:
        p = stack.pop()
        if p in procs:
            res.append(p)
            stack.extend(kids.get(p, []))
    return res, procs


def cpu_ticks(root):
    pids, procs = tree(root)
    return sum(procs[p][1] for p in pids)


def ticks_of(pid):
    procs = all_procs()
    return procs[pid][1] if pid in procs else None


def mem_snapshot(root):
    pids, procs = tree(root)
    tot = dict(rss_kb=0, pss_kb=0, pss_anon_kb=0, pss_file_kb=0, pss_shmem_kb=0, uss_kb=0, threads=0)
    for p in pids:
        d = {}
        try:
            for line in open(f"/proc/{p}/smaps_rollup"):
                parts = line.split()
                if len(parts) >= 3 and parts[-1] == "kB":
                    d[parts[0].rstrip(":")] = int(parts[1])
            for line in open(f"/proc/{p}/status"):
                if line.startswith("Threads:"):
                    tot["threads"] += int(line.split()[1])
        except OSError:
            continue
        tot["rss_kb"] += d.get("Rss", 0)
        tot["pss_kb"] += d.get("Pss", 0)
        tot["pss_anon_kb"] += d.get("Pss_Anon", 0)
        tot["pss_file_kb"] += d.get("Pss_File", 0)
        tot["pss_shmem_kb"] += d.get("Pss_Shmem", 0)
        tot["uss_kb"] += d.get("Private_Clean", 0) + d.get("Private_Dirty", 0)
    tot["nproc"] = len(pids)
    return tot


def percentile(values, p):
    """Nearest-rank percentile."""
    if not values:
        return None
    v = sorted(values)
    return v[max(0, min(len(v) - 1, math.ceil(p / 100 * len(v)) - 1))]


def read_trace(path):
    frames = []
    try:
        for line in open(path):
            f = line.split()
            if len(f) == 9 and f[0] == "frame":
                frames.append(dict(stream=int(f[1]), seq=int(f[2]), bytes=int(f[3]), source=f[4],
                                   arrival=int(f[5]), ready=int(f[6]), published=int(f[7]), written=int(f[8])))
    except OSError:
        pass
    return frames


def read_standin_frames(path, offset):
    frames = []
    try:
        with open(path) as f:
            f.seek(offset)
            for line in f:
                x = line.split()
                if len(x) == 6 and x[0] == "frame":
                    frames.append(dict(connection=int(x[1]), stream=int(x[2]), seq=int(x[3]),
                                       received=int(x[4]), bytes=int(x[5])))
    except OSError:
        pass
    return frames


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


# --- one launch ----------------------------------------------------------------

def measure(session, kind, run, out, stream_seconds, interview):
    env = dict(session.env, QT_FORCE_STDERR_LOGGING="1")
    program = session.before_program if kind == "before" else session.program
    if kind == "opengl":
        env["QSG_RHI_BACKEND"] = "opengl"
    trace = session.path(f"trace-{kind}-{run}.txt")
    env["KESTRO_AUDIO_TRACE"] = trace
    logf = open(os.path.join(out, f"{kind}-{run}.log"), "wb")
    cmd = [program, "--stand-in-backend", session.backend, "--stand-in-identity", session.identity]

    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=logf, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    pid = proc.pid
    rel = lambda: time.monotonic() - t0

    t_win, geom, frames, first = None, None, [], None
    first_shot = None
    while rel() < 20.0:
        if geom is None:
            g = session.panel()
            if g is None:
                time.sleep(0.005)
                continue
            geom, t_win = g, rel()
        ts = rel()
        shot = session.screenshot()
        te = rel()
        if shot is None:
            continue
        _, x, y, _, _ = geom
        bar, blue = count_bar(shot, x, y, PANEL_WIDTH, BAR_HEIGHT)
        frames.append((round(ts, 4), round(te, 4), bar, blue))
        if bar >= BAR_MIN and blue >= BUTTON_MIN:
            first, first_shot = (ts, te), shot
            break
    if first is None:
        log(f"ERROR: {kind} run {run}: the bar never showed")
    t_paint = first[1] if first else rel()
    t_paint_lo = frames[-2][1] if len(frames) >= 2 else (t_win or 0)
    cpu_a = cpu_ticks(pid)

    while rel() < 10.0:
        time.sleep(min(0.05, max(0.0, 10.0 - rel())))
    t_mem = rel()
    mem = mem_snapshot(pid)

    while rel() < t_paint + 10.0:
        time.sleep(min(0.05, max(0.0, t_paint + 10.0 - rel())))
    cpu_b = cpu_ticks(pid)
    t_idle_end = rel()
    idle_shot = session.screenshot()
    # Quit sends no end of the interview, so a launch resumes the session of
    # the one before, and the stand-in may go on with that interview's round:
    # what it sent then was drawn in the idle window (the link comes later).
    logf.flush()
    idle_messages = sum(1 for line in open(logf.name, errors="replace")
                        if "[WS] Received: " in line and "session_resumed" not in line)

    res = dict(kind=kind, run=run, pid=pid, t_win_s=t_win, geom=geom, t_paint_s=round(t_paint, 4),
               t_paint_lo_s=round(t_paint_lo, 4), frames=frames, startup_cpu_s=cpu_a / HZ,
               idle_cpu_s=(cpu_b - cpu_a) / HZ, idle_window_s=round(t_idle_end - t_paint, 3),
               idle_backend_messages=idle_messages,
               t_mem_s=round(t_mem, 3), mem=mem)

    if interview:
        res.update(stream(session, kind, run, proc, env, trace, stream_seconds, out))

    # The interviewer quits: the bar's close button, then Quit in the
    # confirmation below the bar (the red text), which ends the interview.
    quit_like_a_user(session, proc)
    res["quit_by_user"] = proc.poll() is not None
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=8)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for p in tree(pid)[0]:
        if p != pid:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass

    if run == 1 and first_shot is not None:
        _, x, y, w, h = geom
        session.save_png(first_shot, os.path.join(out, f"{kind}-first-paint.png"))
        if idle_shot:
            session.save_png(idle_shot, os.path.join(out, f"{kind}-idle.png"))
    json.dump(res, open(os.path.join(out, f"{kind}-{run}.json"), "w"), indent=1)
    line = (f"{kind} run {run}: paint {res['t_paint_s']:.2f}s (>{res['t_paint_lo_s']:.2f}) "
            f"PSS {mem['pss_kb'] / 1024:.1f} MiB (anon {mem['pss_anon_kb'] / 1024:.1f}, "
            f"file {mem['pss_file_kb'] / 1024:.1f}) idle CPU {res['idle_cpu_s']:.2f}s")
    if idle_messages:
        line += f" (the backend sent {idle_messages} messages in it)"
    if interview:
        line += (f" streaming CPU {res.get('streaming_cpu_pct', float('nan')):.2f}% "
                 f"(loaded {res.get('load_streaming_cpu_pct', float('nan')):.2f}%) "
                 f"p99 loaded {res.get('load_capture_to_wire_ms_p99') or float('nan'):.1f} ms, "
                 f"stall p99 {res.get('stall_p99_before_ms') or float('nan'):.1f} -> "
                 f"{res.get('stall_p99_after_ms') or float('nan'):.1f} ms, "
                 f"recovered {res.get('stall_recovery_s') if res.get('stall_recovery_s') is not None else float('nan'):.2f}s, "
                 f"capture-to-wire p50 {res.get('capture_to_wire_ms_p50') or float('nan'):.1f} "
                 f"p99 {res.get('capture_to_wire_ms_p99') or float('nan'):.1f} ms "
                 f"({res.get('frames_matched', 0)}/{res.get('frames_traced', 0)} frames matched) "
                 f"assessments {res.get('assessments_started', 0)}")
    log(line)
    return res


def trace_window(session, trace, lo, hi, standin_offset):
    """The frames written between lo and hi (monotonic seconds) and what they say."""
    lo, hi = int(lo * 1e9), int(hi * 1e9)
    written = [f for f in read_trace(trace) if lo <= f["written"] <= hi and f["arrival"] > 0]
    received = read_standin_frames(session.frames_path, standin_offset)
    by_key = {(f["stream"], f["seq"]): f for f in received}
    matched, mismatched = [], 0
    for f in written:
        r = by_key.get((f["stream"], f["seq"]))
        if r is not None and r["bytes"] == f["bytes"]:
            matched.append((f, r))
        else:
            mismatched += 1
    res = {}
    wire = [(f["written"] - f["arrival"]) / 1e6 for f in written]
    res["frames_traced"] = len(written)
    res["frames_matched"] = len(matched)
    res["frames_unmatched"] = mismatched
    res["standin_connections"] = sorted({r["connection"] for _, r in matched})
    res["capture_to_wire_ms_p50"] = percentile(wire, 50)
    res["capture_to_wire_ms_p99"] = percentile(wire, 99)
    for name, flag in (("microphone", 0), ("system", 1)):
        v = [(f["written"] - f["arrival"]) / 1e6 for f in written if f["stream"] == flag]
        res[f"capture_to_wire_{name}_ms_p50"] = percentile(v, 50)
        res[f"capture_to_wire_{name}_ms_p99"] = percentile(v, 99)
        res[f"frames_{name}"] = len(v)
    standin = [(r["received"] - f["arrival"]) / 1e6 for f, r in matched]
    res["capture_to_standin_ms_p50"] = percentile(standin, 50)
    res["capture_to_standin_ms_p99"] = percentile(standin, 99)
    return res


def thread_switches(pid):
    """{tid: (name, voluntary context switches)} of the process's threads."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
            for line in open(f"/proc/{pid}/task/{tid}/status"):
                if line.startswith("voluntary_ctxt_switches:"):
                    stat = open(f"/proc/{pid}/task/{tid}/stat").read()
                    f = stat[stat.rindex(")") + 2:].split()
                    out[tid] = (name, int(line.split()[1]), int(f[11]) + int(f[12]))
        except OSError:
            pass
    return out


def wakeups(before, after, seconds):
    """Wake-ups a second (voluntary context switches) by thread name."""
    rates = {}
    for tid, (name, n, _) in after.items():
        if tid in before:
            rates[name] = rates.get(name, 0.0) + (n - before[tid][1]) / seconds
    return {k: round(v, 1) for k, v in sorted(rates.items(), key=lambda kv: -kv[1]) if v > 0}


def thread_cpu(before, after, seconds):
    """% of a core by thread name."""
    pct = {}
    for tid, (name, _, ticks) in after.items():
        if tid in before:
            pct[name] = pct.get(name, 0.0) + 100.0 * (ticks - before[tid][2]) / HZ / seconds
    return {k: round(v, 2) for k, v in sorted(pct.items(), key=lambda kv: -kv[1]) if v > 0}


def busy_processes(count):
    """count processes that spin on a CPU each, stopped by stop_busy()."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], stdin=subprocess.DEVNULL)
            for _ in range(count)]


def stop_busy(procs):
    for p in procs:
        p.kill()
        p.wait()


def stream(session, kind, run, proc, env, trace, seconds, out):
    """An interview: the streaming part quiet, then again with half the CPUs
    busy, then the program stopped for 0.5 s (SIGSTOP/SIGCONT) mid-interview."""
    players = [subprocess.Popen(["paplay", "--latency-msec=20", "-d", sink, session.tones[name]],
                                env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for name, sink in (("system", "kestro_speakers"), ("microphone", "kestro_mic_feed"))]
    standin_offset = file_size(session.frames_path)
    log_offset = len(session.standins_log_text())
    res = {}
    busy = []
    try:
        # The link, as a browser hands it over: a second start passes it to
        # the running program and ends.
        subprocess.run([proc.args[0], f"kestro://interview/{INTERVIEW_ID}"], env=env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            streams = {f["stream"] for f in read_trace(trace)}
            if streams >= {0, 1}:
                break
            time.sleep(0.1)
        else:
            log(f"ERROR: {kind} run {run}: no audio frames went out")
            return {}
        sound_pids = session.sound_server_pids()
        xvfb_pid = next(p.pid for n, p in session.procs if n == "xvfb")
        for phase in ("quiet", "load"):
            prefix = "" if phase == "quiet" else "load_"
            if phase == "load":
                busy = busy_processes(max(1, (os.cpu_count() or 2) // 2))
                time.sleep(2)
            w0 = time.monotonic()
            s0 = thread_switches(proc.pid)
            c0 = cpu_ticks(proc.pid)
            p0, x0 = sum(map(ticks_of, sound_pids)), ticks_of(xvfb_pid)
            shot = None
            while time.monotonic() < w0 + seconds:
                time.sleep(min(0.5, max(0.0, w0 + seconds - time.monotonic())))
                if phase == "quiet" and shot is None and time.monotonic() > w0 + seconds - 5:
                    shot = session.screenshot()
            c1 = cpu_ticks(proc.pid)
            w1 = time.monotonic()
            s1 = thread_switches(proc.pid)
            p1, x1 = sum(map(ticks_of, sound_pids)), ticks_of(xvfb_pid)
            res[prefix + "wakeups_per_s"] = wakeups(s0, s1, w1 - w0)
            res[prefix + "thread_cpu_pct"] = thread_cpu(s0, s1, w1 - w0)
            res[prefix + "wakeups_per_s_total"] = round(sum(res[prefix + "wakeups_per_s"].values()), 1)
            if run == 1 and shot is not None:
                session.save_png(shot, os.path.join(out, f"{kind}-streaming.png"))
            if phase == "quiet":
                names = []
                for task in os.listdir(f"/proc/{proc.pid}/task"):
                    try:
                        names.append(open(f"/proc/{proc.pid}/task/{task}/comm").read().strip())
                    except OSError:
                        pass
                res["thread_names"] = sorted(names)
            res[prefix + "loadavg"] = os.getloadavg()[0]
            res[prefix + "streaming_window_s"] = round(w1 - w0, 3)
            res[prefix + "streaming_cpu_s"] = (c1 - c0) / HZ
            res[prefix + "streaming_cpu_pct"] = 100.0 * (c1 - c0) / HZ / (w1 - w0)
            res[prefix + "sound_server_cpu_pct"] = 100.0 * (p1 - p0) / HZ / (w1 - w0)
            res[prefix + "xvfb_cpu_pct"] = 100.0 * (x1 - x0) / HZ / (w1 - w0)
            for k, v in trace_window(session, trace, w0, w1, standin_offset).items():
                res[prefix + k] = v
            if phase == "load":
                stop_busy(busy)
                busy = []
        text = session.standins_log_text()[log_offset:]
        res["assessments_started"] = text.count("[Backend] assessment ")

        # The stall: the program held up for 0.5 s. The floor is the median
        # of the 5 s before it; recovered once every later frame of both
        # streams is within 20 ms of it.
        time.sleep(6)
        t_stop = time.monotonic()
        os.kill(proc.pid, signal.SIGSTOP)
        time.sleep(0.5)
        os.kill(proc.pid, signal.SIGCONT)
        t_cont = time.monotonic()
        time.sleep(8)
        frames = [f for f in read_trace(trace) if f["arrival"] > 0]
        before = [(f["written"] - f["arrival"]) / 1e6 for f in frames
                  if (t_stop - 5) * 1e9 <= f["written"] < t_stop * 1e9]
        after_frames = [f for f in frames if t_cont * 1e9 <= f["written"] <= (t_cont + 8) * 1e9]
        after = [(f["written"] - f["arrival"]) / 1e6 for f in after_frames
                 if f["written"] >= (t_cont + 2) * 1e9]
        # Per stream: from the end of the stall to the first frame from
        # which a whole second of frames is within 20 ms of that stream's
        # median before it; the later of the two streams.
        recovered = 0.0
        for flag in (0, 1):
            floor = percentile([(f["written"] - f["arrival"]) / 1e6 for f in frames if f["stream"] == flag
                                and (t_stop - 5) * 1e9 <= f["written"] < t_stop * 1e9], 50)
            mine = [((f["written"] / 1e9) - t_cont, (f["written"] - f["arrival"]) / 1e6)
                    for f in after_frames if f["stream"] == flag]
            back = float("inf")
            for i, (t, _) in enumerate(mine):
                span = [late for u, late in mine[i:] if u < t + 1.0]
                if floor is not None and mine[-1][0] >= t + 1.0 and all(late <= floor + 20 for late in span):
                    back = max(t, 0.0)
                    break
            recovered = max(recovered, back)
        res["stall_p99_before_ms"] = percentile(before, 99)
        res["stall_p99_after_ms"] = percentile(after, 99)
        res["stall_recovery_s"] = recovered
    finally:
        stop_busy(busy)
        for p in players:
            p.terminate()
            p.wait()
    return res


def quit_like_a_user(session, proc):
    g = session.panel()
    if g is None:
        return
    _, x, y, w, h = g
    # The close button is the bar's last control, 14 px from its right edge.
    session.click(x + PANEL_WIDTH - 27, y + BAR_HEIGHT // 2)
    end = time.monotonic() + 5
    while time.monotonic() < end and proc.poll() is None:
        time.sleep(0.3)
        shot = session.screenshot()
        if shot is None:
            continue
        sw, sh, px = shot
        xs, ys = [], []
        for yy in range(y + BAR_HEIGHT, min(sh, y + 400)):
            row = px[(yy * sw + x) * 3:(yy * sw + x + PANEL_WIDTH) * 3]
            for k in range(0, len(row), 3):
                r, gg, b = row[k], row[k + 1], row[k + 2]
                if r >= 200 and gg <= 110 and b <= 110:
                    xs.append(x + k // 3)
                    ys.append(yy)
        if len(xs) >= 20:
            session.click(sorted(xs)[len(xs) // 2], sorted(ys)[len(ys) // 2])
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            return


# --- all of it -------------------------------------------------------------------

def summarize(results, out, sound_server):
    lines = [f"# sound server: {sound_server}"]
    prefix = {"default": "program", "opengl": "program_opengl", "before": "before"}
    figures = [
        ("first_paint_s", lambda d: d["t_paint_s"], "{:.2f}"),
        ("pss_mib", lambda d: d["mem"]["pss_kb"] / 1024, "{:.1f}"),
        ("pss_anon_mib", lambda d: d["mem"]["pss_anon_kb"] / 1024, "{:.1f}"),
        ("pss_file_mib", lambda d: d["mem"]["pss_file_kb"] / 1024, "{:.1f}"),
        ("rss_mib", lambda d: d["mem"]["rss_kb"] / 1024, "{:.1f}"),
        ("uss_mib", lambda d: d["mem"]["uss_kb"] / 1024, "{:.1f}"),
        ("threads", lambda d: d["mem"]["threads"], "{:.0f}"),
        ("idle_cpu_s_per_10s", lambda d: d["idle_cpu_s"], "{:.2f}"),
        # Only the launches whose backend sent nothing in the idle window.
        ("idle_cpu_s_per_10s_backend_quiet",
         lambda d: None if d.get("idle_backend_messages") else d["idle_cpu_s"], "{:.2f}"),
        ("idle_backend_messages", lambda d: d.get("idle_backend_messages"), "{:.0f}"),
        ("startup_cpu_s", lambda d: d["startup_cpu_s"], "{:.2f}"),
        ("streaming_cpu_pct", lambda d: d.get("streaming_cpu_pct"), "{:.2f}"),
        ("load_streaming_cpu_pct", lambda d: d.get("load_streaming_cpu_pct"), "{:.2f}"),
        ("loadavg", lambda d: d.get("loadavg"), "{:.1f}"),
        ("load_loadavg", lambda d: d.get("load_loadavg"), "{:.1f}"),
        ("capture_to_wire_ms_p50", lambda d: d.get("capture_to_wire_ms_p50"), "{:.1f}"),
        ("capture_to_wire_ms_p99", lambda d: d.get("capture_to_wire_ms_p99"), "{:.1f}"),
        ("capture_to_wire_load_ms_p50", lambda d: d.get("load_capture_to_wire_ms_p50"), "{:.1f}"),
        ("capture_to_wire_load_ms_p99", lambda d: d.get("load_capture_to_wire_ms_p99"), "{:.1f}"),
        ("capture_to_wire_stall_before_ms_p99", lambda d: d.get("stall_p99_before_ms"), "{:.1f}"),
        ("capture_to_wire_stall_after_ms_p99", lambda d: d.get("stall_p99_after_ms"), "{:.1f}"),
        ("stall_recovery_s", lambda d: d.get("stall_recovery_s"), "{:.2f}"),
        ("load_sound_server_cpu_pct", lambda d: d.get("load_sound_server_cpu_pct"), "{:.2f}"),
        ("capture_to_wire_microphone_ms_p99", lambda d: d.get("capture_to_wire_microphone_ms_p99"), "{:.1f}"),
        ("capture_to_wire_system_ms_p99", lambda d: d.get("capture_to_wire_system_ms_p99"), "{:.1f}"),
        ("capture_to_standin_ms_p99", lambda d: d.get("capture_to_standin_ms_p99"), "{:.1f}"),
        ("sound_server_cpu_pct", lambda d: d.get("sound_server_cpu_pct"), "{:.2f}"),
        ("wakeups_per_s", lambda d: d.get("wakeups_per_s_total"), "{:.0f}"),
        ("load_wakeups_per_s", lambda d: d.get("load_wakeups_per_s_total"), "{:.0f}"),
    ]
    for kind in KINDS:
        runs = [d for d in results if d["kind"] == kind and d["run"] >= 1]
        if not runs:
            continue
        lines.append(f"# {kind} renderer, {len(runs)} runs: median [min-max]")
        for name, fn, fmt in figures:
            v = [fn(d) for d in runs if fn(d) is not None]
            if not v:
                continue
            # The capture-to-wire figures of the default scene graph go by
            # their own names.
            full = name if kind == "default" and name.startswith("capture_to_") else f"{prefix[kind]}_{name}"
            lines.append(f"{full}={fmt.format(statistics.median(v))}"
                         f"  # [{fmt.format(min(v))}-{fmt.format(max(v))}]")
        unmatched = sum(d.get("frames_unmatched", 0) for d in runs)
        traced = sum(d.get("frames_traced", 0) for d in runs)
        lines.append(f"# frames traced {traced}, not matched at the stand-in {unmatched}; "
                     f"quit by the user {sum(1 for d in runs if d.get('quit_by_user'))}/{len(runs)}")
    text = "\n".join(lines)
    open(os.path.join(out, "summary.txt"), "w").write(text + "\n")
    # name=value lines alone, medians only.
    for line in lines:
        if line.startswith("#"):
            print(line)
        else:
            print(line.split("  #")[0])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--stream-seconds", type=float, default=60.0)
    ap.add_argument("--out", default=None)
    ap.add_argument("--kinds", default="default,opengl")
    ap.add_argument("--sound-server", choices=("pulseaudio", "pipewire"), default="pulseaudio",
                    help="the sound server of the session: PulseAudio, or PipeWire with pipewire-pulse")
    ap.add_argument("--before-build", default=None,
                    help="a build of an earlier commit, measured as kind 'before', interleaved")
    args = ap.parse_args()
    out = os.path.abspath(args.out or os.path.join(args.build, "program-bench"))
    os.makedirs(out, exist_ok=True)
    kinds = [k for k in args.kinds.split(",") if k in KINDS]

    session = Session(os.path.abspath(args.build), out, args.sound_server)
    session.before_program = None
    if args.before_build:
        session.before_program = os.path.join(os.path.abspath(args.before_build), "KestroInterviewAssistant",
                                              "kestro-vettora")
        if "before" not in kinds:
            kinds.append("before")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    results = []
    try:
        session.start()
        session.sign_in()
        for kind in kinds:  # page cache and font cache; not counted
            measure(session, kind, 0, out, args.stream_seconds, interview=False)
        for run in range(1, args.runs + 1):
            for kind in kinds:
                results.append(measure(session, kind, run, out, args.stream_seconds, interview=True))
                time.sleep(1)
    finally:
        session.stop()
    summarize(results, out, args.sound_server)


if __name__ == "__main__":
    main()

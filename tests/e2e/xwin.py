"""Helpers for driving ecgsim in a real X window: a private Xvfb, the program
in a scratch folder, xdotool input, window screenshots mapped back to palette
indices, and comparison with screens drawn by the headless backend.

Python standard library only; the X tools are Xvfb, xdotool and ImageMagick's
import. Used by window_test.py and idle_cpu.sh.
"""

import contextlib
import ctypes
import ctypes.util
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

W, H = 640, 480
SKIP = 77  # CTest's SKIP_RETURN_CODE for the window tests



def as_foreground():
    """In the child before its exec: SIGINT and SIGTERM at their default
    action and no signal blocked, as for a user's foreground command,
    however this script was started (a shell's background job ignores
    SIGINT)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, [])

class Failure(Exception):
    pass


def missing_tools():
    return [t for t in ("Xvfb", "xdotool", "import") if shutil.which(t) is None]


def read_pgm(path):
    """The pixels of a binary PGM of palette indices, as bytes."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P5" or int(fields[1]) != W or int(fields[2]) != H:
        raise Failure(f"{path}: not a {W}x{H} PGM")
    pixels = data[pos:pos + W * H]
    if len(pixels) != W * H:
        raise Failure(f"{path}: cut short")
    return pixels


def write_png(path, width, height, rgb):
    """An RGB PNG, for looking at a mismatch."""
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


class Palette:
    def __init__(self, tool):
        out = subprocess.run([tool, "palette"], check=True, capture_output=True, text=True).stdout
        self.colours = [tuple(int(v) for v in line.split()) for line in out.splitlines()]
        if len(self.colours) != 16:
            raise Failure("the screen tool gave no 16-colour palette")
        self.index = {bytes(c): k for k, c in enumerate(self.colours)}
        self._tables = [bytes(self.colours[i % 16][ch] for i in range(256)) for ch in range(3)]

    def to_rgb(self, indices):
        """Palette indices to interleaved RGB bytes."""
        out = bytearray(len(indices) * 3)
        for ch in range(3):
            out[ch::3] = indices.translate(self._tables[ch])
        return bytes(out)

    def to_indices(self, rgb):
        """RGB bytes to palette indices; 255 for a colour not in the palette."""
        return bytes(self.index.get(rgb[k:k + 3], 255) for k in range(0, len(rgb), 3))


class Shot:
    """A screenshot of the window: its size, and the 640x480 screen taken back
    out of it at the integer scale and letterbox offset the window uses."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb
        self.scale = max(1, min(width // W, height // H))
        self.ox = (width - W * self.scale) // 2
        self.oy = (height - H * self.scale) // 2

    def logical(self):
        s, row = self.scale, self.width * 3
        out = bytearray(W * H * 3)
        for y in range(H):
            start = (self.oy + y * s) * row + self.ox * 3
            src = self.rgb[start:start + W * s * 3]
            for ch in range(3):
                out[y * W * 3 + ch:(y + 1) * W * 3:3] = src[ch::3 * s]
        return bytes(out)

    def blocks_uniform(self):
        """Whether every screen pixel is a solid scale x scale block."""
        s, row = self.scale, self.width * 3
        for y in range(H):
            first = (self.oy + y * s) * row + self.ox * 3
            line = self.rgb[first:first + W * s * 3]
            for dy in range(1, s):
                other = (self.oy + y * s + dy) * row + self.ox * 3
                if self.rgb[other:other + W * s * 3] != line:
                    return False
            for dx in range(1, s):
                for ch in range(3):
                    if line[ch::3 * s] != line[dx * 3 + ch::3 * s]:
                        return False
        return True


def screenshot(env, wid, timeout=15):
    """The window's content as a Shot (ImageMagick's import). A window that
    goes away under import can leave it waiting for a click to pick another,
    so a timeout is a Failure like any other."""
    try:
        r = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], env=env, capture_output=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"import of window {wid} took over {timeout} s")
    if r.returncode != 0:
        raise Failure(f"import: {r.stderr.decode(errors='replace').strip()}")
    parts = r.stdout.split(maxsplit=4)
    if len(parts) < 5 or parts[0] != b"P6" or parts[3] != b"255":
        raise Failure("import gave no 8-bit PPM")
    width, height = int(parts[1]), int(parts[2])
    rgb = parts[4][:width * height * 3]
    if len(rgb) != width * height * 3:
        raise Failure("import gave a short PPM")
    return Shot(width, height, rgb)


class Xvfb:
    """A private X server on a display number it picks itself."""

    def __init__(self, width=1600, height=1200):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_end, "rb") as r:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ch = r.read(1)
                if not ch:
                    break
                number += ch
        if not number.strip():
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env["SDL_VIDEODRIVER"] = "x11"
        return env

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Window:
    """A window already on a display, by id."""

    def __init__(self, display, wid):
        self.env = dict(os.environ, DISPLAY=display)
        self.wid = wid

    def shot(self):
        return screenshot(self.env, self.wid)


class Sim:
    """ecgsim on an Xvfb display, in a scratch working folder."""

    def __init__(self, x, ecgsim, extra_env=None, files=()):
        self.x = x
        self.dir = tempfile.mkdtemp(prefix="ecg-e2e-")
        for f in files:
            shutil.copy(f, self.dir)
        env = x.env()
        env.update(extra_env or {})
        self.env = env
        self.proc = subprocess.Popen([ecgsim], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=as_foreground)
        self._focus_after_first_frame()

    def _focus_after_first_frame(self, timeout=15):
        """Holds the window that shows the first presented frame, and gives it
        the keyboard. SDL may replace its first window when the renderer is
        made, so an id found earlier can be gone by the time it is used: the
        window is looked up again once something is drawn, and the focus is
        tried a second time, on a fresh look-up, if the first try fails."""
        deadline = time.monotonic() + timeout
        while True:
            self.wid = self._find_window(max(0.1, deadline - time.monotonic()))
            try:
                shot = screenshot(self.env, self.wid, timeout=3)
                if shot.rgb.count(0) < len(shot.rgb):
                    break
            except Failure:
                pass  # the window went away between the look-up and the shot
            if time.monotonic() > deadline:
                raise Failure("the window showed nothing drawn")
            time.sleep(0.05)
        try:
            self.xdo("windowfocus", "--sync", self.wid)
        except Failure:
            time.sleep(0.2)
            self.wid = self._find_window()
            self.xdo("windowfocus", "--sync", self.wid)

    def xdo(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def _find_window(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure(f"ecgsim ended at start with status {self.proc.returncode}: {self.stderr()}")
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ECG Simulator$"],
                               env=self.env, capture_output=True, text=True, timeout=10)
            ids = r.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.05)
        raise Failure("no window named 'ECG Simulator' appeared")

    def stderr(self):
        if self.proc.poll() is None:
            return ""
        return self.proc.stderr.read().decode(errors="replace").strip()

    def shot(self):
        return screenshot(self.env, self.wid)

    def to_window(self, x, y, shot):
        return shot.ox + x * shot.scale + shot.scale // 2, shot.oy + y * shot.scale + shot.scale // 2

    def move(self, x, y, shot):
        wx, wy = self.to_window(x, y, shot)
        self.xdo("mousemove", "--window", self.wid, str(wx), str(wy))

    def click(self, x, y, shot):
        self.move(x, y, shot)
        self.xdo("click", "1")

    def key(self, *names):
        self.xdo("key", *names)

    def close_window(self):
        """Asks the window to close, as a window manager's close button does:
        a WM_DELETE_WINDOW message, which SDL turns into SDL_QUIT."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = x11.XOpenDisplay(self.x.display.encode())
        if not dpy:
            raise Failure("cannot open the X display to send WM_DELETE_WINDOW")
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = int(self.wid)
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, int(self.wid), 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"ecgsim still running {timeout} s later")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


@contextlib.contextmanager
def running(ecgsim, screen=(1600, 1200), extra_env=None):
    """ecgsim (a Sim) on a private Xvfb of `screen` pixels; both are ended
    on the way out, however the test went."""
    x = Xvfb(*screen)
    try:
        sim = Sim(x, ecgsim, extra_env)
        try:
            yield sim
        finally:
            sim.stop()
    finally:
        x.stop()


class Screens:
    """Expected screens: drawn by the headless backend (the screen tool) or
    read from tests/golden/."""

    def __init__(self, tool, golden_dir, out_dir):
        self.tool, self.golden_dir, self.out_dir = tool, golden_dir, out_dir
        self.palette = Palette(tool)
        # The headless runs get a folder of their own: no record files.
        self.cwd = os.path.join(out_dir, "headless-cwd")
        os.makedirs(self.cwd, exist_ok=True)

    def headless(self, name, steps, pointer=True):
        path = os.path.join(self.out_dir, f"{name}.headless.pgm")
        args = [self.tool, "play", path] + ([] if pointer else ["--no-pointer"]) + list(steps)
        subprocess.run(args, check=True, capture_output=True, cwd=self.cwd, timeout=30)
        return read_pgm(path)

    def checked(self, name, steps, golden, pointer=True):
        """The headless screen of `steps`, which must be tests/golden/GOLDEN.png
        where that file exists (a note says when it does not)."""
        expected = self.headless(name, steps, pointer)
        if golden:
            want = self.golden(golden)
            if want is None:
                print(f"note: no tests/golden/{golden}.png; compared with the headless screen only")
            elif want != expected:
                raise Failure(f"{name}: the headless screen differs from tests/golden/{golden}.png")
        return expected

    def golden(self, name):
        """The golden screen NAME, or None when no such file is in the tree."""
        png = os.path.join(self.golden_dir, f"{name}.png")
        if not os.path.exists(png):
            return None
        path = os.path.join(self.out_dir, f"{name}.golden.pgm")
        subprocess.run([self.tool, "topgm", png, path], check=True, capture_output=True, timeout=30)
        return read_pgm(path)

    def wait_for(self, sim, name, expected, timeout=20.0, ignore=()):
        """Takes screenshots until the window shows `expected` (palette
        indices), byte for byte outside the `ignore` rectangles (x0, y0, x1,
        y1, edges included). On a timeout writes NAME.actual.png and
        NAME.expected.png and fails. Returns seconds taken."""
        expected = masked(expected, ignore, 1)
        want = self.palette.to_rgb(expected)
        start = time.monotonic()
        while True:
            shot = sim.shot()
            got = masked(shot.logical(), ignore, 3, want)
            if got == want:
                return time.monotonic() - start
            if time.monotonic() - start > timeout:
                break
            time.sleep(0.05)
        actual = self.palette.to_indices(got)
        diff = [k for k in range(W * H) if actual[k] != expected[k]]
        first = diff[0]
        write_png(os.path.join(self.out_dir, f"{name}.actual.png"), W, H, got)
        write_png(os.path.join(self.out_dir, f"{name}.expected.png"), W, H, want)
        raise Failure(f"{name}: {len(diff)} pixels differ, first at ({first % W}, {first // W}): "
                      f"window {actual[first]}, expected {expected[first]}; see {self.out_dir}/{name}.*.png")


def masked(screen, rects, depth, source=None):
    """`screen` (depth bytes per pixel) with the rectangles blanked, or taken
    from `source` when given."""
    if not rects:
        return screen
    out = bytearray(screen)
    for x0, y0, x1, y1 in rects:
        for y in range(y0, y1 + 1):
            a, b = (y * W + x0) * depth, (y * W + x1 + 1) * depth
            out[a:b] = source[a:b] if source is not None else bytes(b - a)
    return bytes(out)


def signal_name(status):
    return signal.Signals(-status).name if status < 0 else str(status)


def main():
    """Command line for shell scripts: waits until the window shows the
    screen the headless backend draws for the given steps."""
    import argparse
    import sys
    p = argparse.ArgumentParser(description="wait until an ecgsim window shows a headless screen")
    p.add_argument("--display", required=True)
    p.add_argument("--wid", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--name", required=True)
    p.add_argument("--timeout", type=float, default=5.0)
    p.add_argument("--ignore", action="append", default=[], help="x0,y0,x1,y1")
    p.add_argument("steps", nargs="+")
    a = p.parse_args()
    try:
        screens = Screens(os.path.abspath(a.tool), "", os.path.abspath(a.out))
        ignore = [tuple(int(v) for v in r.split(",")) for r in a.ignore]
        took = screens.wait_for(Window(a.display, a.wid), a.name, screens.headless(a.name, a.steps),
                                a.timeout, ignore)
    except Failure as e:
        print(f"FAIL {e}")
        return 1
    print(f"{took:.2f}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

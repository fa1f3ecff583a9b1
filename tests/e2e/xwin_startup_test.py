"""How xwin.Sim takes hold of the program's window, against stand-ins for
xdotool and ImageMagick's import that play out the two ways the window can
slip away: SDL replacing its first window when the first frame is
presented, and a focus request that fails once. No X server is needed."""

import os
import stat
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwin  # noqa: E402

# One script serves as both tools. State lives in files of $FAKE_X:
# `calls` counts the tool runs (each stands for a moment passing), `current`
# is the window that exists. In the "replaced" world window 111 is replaced
# by 222 at the second tool run (the first frame); in the "flaky" world the
# first focus request fails whatever the window.
FAKE = textwrap.dedent("""\
    #!/usr/bin/env python3
    import os, sys
    state = os.environ["FAKE_X"]
    def get(name, default):
        try:
            return open(os.path.join(state, name)).read()
        except FileNotFoundError:
            return default
    def put(name, value):
        open(os.path.join(state, name), "w").write(value)
    calls = int(get("calls", "0")) + 1
    put("calls", str(calls))
    world = os.environ["FAKE_WORLD"]
    if world == "replaced" and calls >= 2:
        put("current", "222")
    current = get("current", "111")
    tool, args = os.path.basename(sys.argv[0]), sys.argv[1:]
    def bad_window():
        sys.stderr.write("X Error of failed request: BadWindow (invalid Window parameter)\\n")
        sys.exit(1)
    if tool == "import":
        wid = args[args.index("-window") + 1]
        if wid != current:
            bad_window()
        pixel = b"\\x00\\x00\\x00" if world == "replaced" and current == "111" else b"\\x10\\x20\\x30"
        sys.stdout.buffer.write(b"P6 640 480 255\\n" + pixel * (640 * 480))
    elif args[0] == "search":
        print(current)
    elif args[0] == "windowfocus":
        focus_calls = int(get("focus", "0")) + 1
        put("focus", str(focus_calls))
        if args[-1] != current or (world == "flaky" and focus_calls == 1):
            bad_window()
        put("focused", args[-1])
""")


class FakeX:
    def __init__(self, env):
        self._env = env
        self.display = ":99"

    def env(self):
        return dict(self._env)


class SimStartup(unittest.TestCase):
    def run_world(self, world):
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = os.path.join(tmp, "bin")
            os.mkdir(bin_dir)
            for tool in ("xdotool", "import"):
                path = os.path.join(bin_dir, tool)
                with open(path, "w") as f:
                    # This interpreter itself, not a launcher found on
                    # PATH: the stand-ins run often.
                    f.write(FAKE.replace("#!/usr/bin/env python3", "#!" + sys.executable, 1))
                os.chmod(path, stat.S_IRWXU)
            program = os.path.join(bin_dir, "program")
            with open(program, "w") as f:
                f.write("#!/bin/sh\nexec sleep 30\n")
            os.chmod(program, stat.S_IRWXU)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], FAKE_X=tmp,
                       FAKE_WORLD=world)
            sim = xwin.Sim(FakeX(env), program)
            try:
                focused = open(os.path.join(tmp, "focused")).read()
                return sim.wid, focused
            finally:
                sim.stop()

    def test_holds_the_window_that_shows_the_first_frame(self):
        for world in ("replaced", "flaky"):
            with self.subTest(world=world):
                wid, focused = self.run_world(world)
                want = "222" if world == "replaced" else "111"
                self.assertEqual(wid, want)
                self.assertEqual(focused, want)


if __name__ == "__main__":
    unittest.main()

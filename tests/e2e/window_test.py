#!/usr/bin/env python3
"""End-to-end tests of ecgsim in a real X window (a private Xvfb).

  window_test.py CASE --ecgsim PATH --tool PATH --golden DIR --out DIR

Cases:
  foundation    the window at 2x on a big screen, the frame at its scaled
                places, every screen pixel a solid 2x2 block; resized, it
                stays 2x, letterboxed, and the pointer still hits File;
                closing the window ends the program with status 255
  sigterm       SIGTERM ends the program with status 255, like Exit
  small_screen  a 1024x768 desktop gets the window at 1x; Exit by key E
  shell         keys (text, upper case, an arrow) and pointer moves and a
                click drive the menus; each screen is compared byte for byte
                with the same state drawn headless, and with the golden
                screen of that state where there is one
  keyboard      without a pointer device (ECG_NO_POINTER=1): the two console
                lines, then the keyboard alone drives the menus

Exit status 0 pass, 1 fail, 77 skipped (no Xvfb, xdotool or import).
"""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwin  # noqa: E402
from xwin import Failure  # noqa: E402

EXIT_STATUS = 255


def expect_exit(sim, how):
    status = sim.wait_exit()
    if status != EXIT_STATUS:
        raise Failure(f"{how}: exit status {xwin.signal_name(status)}, want {EXIT_STATUS}; {sim.stderr()}")


def check_frame(screens, sim, want_size):
    # The first frame can take a moment: wait for the main menu.
    screens.wait_for(sim, "start", screens.headless("start", ["passes:2"]), timeout=10)
    shot = sim.shot()
    if (shot.width, shot.height) != want_size:
        raise Failure(f"window is {shot.width}x{shot.height}, want {want_size[0]}x{want_size[1]}")
    if not shot.blocks_uniform():
        raise Failure(f"the screen is not made of {shot.scale}x{shot.scale} blocks")
    green = bytes(screens.palette.colours[2])
    black = bytes(screens.palette.colours[0])
    s, row = shot.scale, shot.width * 3
    # Border corners, plot outline and strip dividers are green; the plot is black.
    for (x, y), want in {(0, 0): green, (639, 0): green, (0, 479): green, (639, 479): green,
                         (175, 0): green, (175, 400): green, (400, 400): green, (639, 200): green,
                         (475, 440): green, (175, 470): green, (400, 200): black,
                         (176, 1): black}.items():
        for dy in range(s):
            for dx in range(s):
                at = (shot.oy + y * s + dy) * row + (shot.ox + x * s + dx) * 3
                if shot.rgb[at:at + 3] != want:
                    raise Failure(f"window pixel ({x * s + dx}, {y * s + dy}) for screen ({x}, {y}) is "
                                  f"{tuple(shot.rgb[at:at + 3])}, want {tuple(want)}")


def case_foundation(a, screens):
    with xwin.running(a.ecgsim) as sim:
        check_frame(screens, sim, (1280, 960))
        # Resized: still 2x, letterboxed in black, and the pointer still
        # lands on screen pixels.
        sim.xdo("windowsize", "--sync", sim.wid, "1400", "1000")
        deadline = time.monotonic() + 5
        shot = sim.shot()
        while (shot.width, shot.height) != (1400, 1000):
            if time.monotonic() > deadline:
                raise Failure("the window did not take the new size")
            time.sleep(0.05)
            shot = sim.shot()
        screens.wait_for(sim, "resized", screens.headless("resized", ["passes:2"]))
        if (shot.scale, shot.ox, shot.oy) != (2, 60, 20):
            raise Failure(f"resized: scale {shot.scale} at ({shot.ox}, {shot.oy}), want 2 at (60, 20)")
        shot = sim.shot()
        black = bytes(screens.palette.colours[0])
        for wx, wy in ((0, 0), (59, 500), (1340, 500), (700, 19), (700, 980), (1399, 999)):
            at = (wy * shot.width + wx) * 3
            if shot.rgb[at:at + 3] != black:
                raise Failure(f"resized: letterbox pixel ({wx}, {wy}) is {tuple(shot.rgb[at:at + 3])}, not black")
        sim.move(60, 152, shot)
        screens.wait_for(sim, "resized_file", screens.headless("resized_file", ["move:60,152", "passes:2"]))
        sim.close_window()
        expect_exit(sim, "closing the window")


def case_sigterm(a, screens):
    with xwin.running(a.ecgsim) as sim:
        # In the next menu, so the signal is not caught on the very first pass.
        screens.wait_for(sim, "start", screens.headless("start", ["passes:2"]), timeout=10)
        sim.move(10, 470, sim.shot())
        sim.key("n")
        screens.wait_for(sim, "sigterm_next",
                         screens.headless("sigterm_next", ["move:10,470", "passes:2", "key:n", "passes:2"]))
        sim.proc.send_signal(signal.SIGTERM)
        expect_exit(sim, "SIGTERM")


def case_small_screen(a, screens):
    with xwin.running(a.ecgsim, (1024, 768)) as sim:
        check_frame(screens, sim, (640, 480))
        sim.key("E")
        expect_exit(sim, "key E")


# The shell walk: window actions, the same input as headless steps, and the
# golden screen of the state reached, where the headless tests keep one.
# Each checkpoint's headless run replays every step up to it.
SHELL_WALK = [
    ("main_menu", [("move", 10, 470)], ["move:10,470", "passes:2"], "main_menu"),
    ("main_menu_file", [("move", 60, 152)], ["move:60,152", "passes:2"], "main_menu_file"),
    # Upper case through text input; the pointer left of the menus.
    ("next_menu", [("move", 10, 470), ("key", "N")], ["move:10,470", "passes:2", "key:N", "passes:2"],
     "next_menu"),
    ("readout_low", [("move", 300, 400)], ["move:300,400", "passes:2"], "readout_low"),
    # A click on Main Menu at its scaled place, once the hover is on screen
    # (a move and a click in one pass would skip that pass's readout).
    ("hover_main", [("move", 60, 352)], ["move:60,352", "passes:2"], None),
    ("click_main", [("click", 60, 352)], ["down", "passes:1", "up", "passes:2"], None),
    ("next_again", [("key", "n")], ["key:n", "passes:2"], None),
    # Right arrow: 0 then scan code 77, the code of 'M': back to the main menu.
    ("arrow_back", [("key", "Right")], ["ext:77", "passes:2"], None),
]


def case_shell(a, screens):
    with xwin.running(a.ecgsim) as sim:
        shot = sim.shot()
        steps = []
        for name, actions, headless_steps, golden in SHELL_WALK:
            for act in actions:
                if act[0] == "move":
                    sim.move(act[1], act[2], shot)
                elif act[0] == "click":
                    sim.click(act[1], act[2], shot)
                else:
                    sim.key(act[1])
            steps += headless_steps
            screens.wait_for(sim, name, screens.checked(name, steps, golden))
        sim.key("e")
        expect_exit(sim, "key e")


def case_keyboard(a, screens):
    with xwin.running(a.ecgsim, extra_env={"ECG_NO_POINTER": "1"}) as sim:
        shot = sim.shot()
        screens.wait_for(sim, "no_mouse", screens.checked("no_mouse", ["snap"], "no_mouse", pointer=False),
                         timeout=10)
        sim.key("space")
        main = screens.headless("kbd_main", ["key:32", "passes:2"], pointer=False)
        screens.wait_for(sim, "kbd_main", main)
        # The pointer over File: no device, so nothing happens.
        sim.move(60, 152, shot)
        time.sleep(0.3)
        screens.wait_for(sim, "kbd_unmoved", main, timeout=0.5)
        sim.key("n")
        screens.wait_for(sim, "kbd_next",
                         screens.headless("kbd_next", ["key:32", "passes:2", "key:n", "passes:2"], pointer=False))
        sim.key("m")
        sim.key("e")
        expect_exit(sim, "keys m, e")


CASES = {
    "foundation": case_foundation,
    "sigterm": case_sigterm,
    "small_screen": case_small_screen,
    "shell": case_shell,
    "keyboard": case_keyboard,
}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--ecgsim", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--golden", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    a.ecgsim, a.tool, a.golden, a.out = (os.path.abspath(v) for v in (a.ecgsim, a.tool, a.golden, a.out))
    missing = xwin.missing_tools()
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return xwin.SKIP
    screens = xwin.Screens(a.tool, a.golden, os.path.join(a.out, a.case))
    try:
        CASES[a.case](a, screens)
    except Failure as e:
        print(f"FAIL {a.case}: {e}")
        return 1
    print(f"ok {a.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

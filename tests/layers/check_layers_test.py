#!/usr/bin/env python3
"""The layer check on small trees: what it must let through and each way an
include can point wrong (up a layer, between the tests and the benchmarks,
into a window backend, out of the tree, from a folder with no layer)."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def tree(files):
    """A temporary folder holding `files` ({path: text}); removed at exit."""
    d = tempfile.TemporaryDirectory()
    for rel, text in files.items():
        path = os.path.join(d.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return d


# A tree whose includes all point down.
GOOD = {
    "platform/graphics.h": "#pragma once\n",
    "platform/png/png.h": '#include "platform/graphics.h"\n',
    "state/state.h": '#include "platform/graphics.h"\n',
    "dsp/filter.h": '#include "state/state.h"\n#include <vector>\n',
    "sim/sim.cpp": '#include "sim/sim.h"\n#include "dsp/filter.h"\n',
    "sim/sim.h": "",
    "app/main.cpp": '#include "platform/sdl2/sdl2_backend.h"\n#include "sim/sim.h"\n',
    "platform/sdl2/sdl2_backend.h": '#include "platform/graphics.h"\n',
    "text/json.h": "",
    "tools/import/import.h": '#include "sim/sim.h"\n#include "tools/base/tool.h"\n#include "text/json.h"\n',
    "tools/synth/synth.h": '#include "tools/import/import.h"\n',
    "tools/base/tool.h": "",
    "tools/ecg-tool/cli.cpp": '#include "tools/import/import.h"\n',
    "testkit/writer.h": '#include "tools/import/import.h"\n',
    "testkit/browser.mjs": 'import fs from "node:fs";\n',
    "tests/import/import_test.cpp": '#include "testkit/writer.h"\n#include "tests/support/support.h"\n',
    "tests/support/support.h": "",
    "tests/web/page.test.mjs": 'import * as web from "../../testkit/browser.mjs";\n',
    "bench/bench_import.cpp": '#include "testkit/writer.h"\n#include "tools/ecg-tool/cli.h"\n',
    "bench/figures.mjs": 'import {\n  serve,\n} from "../testkit/browser.mjs";\n',
    "web/main.js": 'import { Screen } from "./screen.js";\n',
    "web/screen.js": "",
    "build/CMakeFiles/id.cpp": '#include "tests/anything.h"\n',
    "out/CMakeCache.txt": "",
    "out/CMakeFiles/id.cpp": '#include "tests/anything.h"\n',
    "node_modules/x/index.js": 'import "../../tests/x.mjs";\n',
    "docs/notes.txt": "",
}


class LayerCheck(unittest.TestCase):
    def problems(self, extra):
        with tree({**GOOD, **extra}) as root:
            return check_layers.check(root)

    def test_a_tree_that_points_down_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_each_wrong_way_is_named(self):
        cases = [
            ("an upward include", {"dsp/qrs.cpp": '#include "app/report.h"\n'},
             "dsp/qrs.cpp: includes app/report.h (app/), which dsp/ may not use"),
            ("a product file on the tools", {"records/browse.cpp": '#  include "tools/base/tool.h"\n'},
             "records/browse.cpp: includes tools/base/tool.h (tools/base/), which records/ may not use"),
            ("the platform on its window backend", {"platform/graphics.cpp": '#include "platform/sdl2/sdl2_backend.h"\n'},
             "platform/graphics.cpp: includes platform/sdl2/sdl2_backend.h (platform/sdl2/), which platform/ may not use"),
            ("the importer on ecg-tool", {"tools/import/batch.cpp": '#include "tools/ecg-tool/cli.h"\n'},
             "tools/import/batch.cpp: includes tools/ecg-tool/cli.h (tools/ecg-tool/), which tools/import/ may not use"),
            ("the tools' base on the importer", {"tools/base/tool.cpp": '#include "tools/import/import.h"\n'},
             "tools/base/tool.cpp: includes tools/import/import.h (tools/import/), which tools/base/ may not use"),
            ("truth files on the generator", {"tools/truth/truth.cpp": '#include "tools/synth/synth.h"\n'},
             "tools/truth/truth.cpp: includes tools/synth/synth.h (tools/synth/), which tools/truth/ may not use"),
            ("the text layer on the platform", {"text/json.cpp": '#include "platform/graphics.h"\n'},
             "text/json.cpp: includes platform/graphics.h (platform/), which text/ may not use"),
            ("a benchmark on a test header", {"bench/b.cpp": '#include "tests/import/synth.h"\n'},
             "bench/b.cpp: includes tests/import/synth.h (tests/), which bench/ may not use"),
            ("a test on a benchmark", {"tests/sim/t.cpp": '#include "bench/peer.h"\n'},
             "tests/sim/t.cpp: includes bench/peer.h (bench/), which tests/ may not use"),
            ("a test on the window backend", {"tests/app/t.cpp": '#include "platform/sdl2/sdl2_backend.h"\n'},
             "tests/app/t.cpp: includes platform/sdl2/sdl2_backend.h (platform/sdl2/), which tests/ may not use"),
            ("a module of the benchmarks on the tests'", {"bench/f.mjs": 'import * as w from "../tests/web/support.mjs";\n'},
             "bench/f.mjs: includes tests/web/support.mjs (tests/), which bench/ may not use"),
            ("a dynamic import", {"tests/web/t.mjs": 'await import("../../bench/x.mjs");\n'},
             "tests/web/t.mjs: includes bench/x.mjs (bench/), which tests/ may not use"),
            ("the page on the tests", {"web/files.js": 'export { a } from "../tests/web/a.mjs";\n'},
             "web/files.js: includes tests/web/a.mjs (tests/), which web/ may not use"),
            ("the testkit on the tests", {"testkit/w.h": '#include "tests/support/support.h"\n'},
             "testkit/w.h: includes tests/support/support.h (tests/), which testkit/ may not use"),
            ("a folder of no layer", {"extra/x.cpp": '#include "platform/graphics.h"\n'},
             "extra/: a folder of sources with no layer"),
            ("an include of no layer", {"sim/noise.cpp": '#include "extra/x.h"\n'},
             "sim/noise.cpp: includes extra/x.h, which is in no layer"),
            ("an import out of the tree", {"web/sw.js": 'import "../../elsewhere.js";\n'},
             "web/sw.js: imports ../elsewhere.js, outside the tree"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                got = self.problems(files)
                self.assertEqual(len(got), 1, got)
                self.assertTrue(got[0].startswith(expected), got[0])

    def test_the_longest_folder_decides(self):
        self.assertEqual(check_layers.layer_of("platform/png/png.cpp"), "platform/png")
        self.assertEqual(check_layers.layer_of("platform/pngx.h"), "platform")
        self.assertEqual(check_layers.layer_of("tools/synth/model.h"), "tools/synth")
        self.assertIsNone(check_layers.layer_of("tools/main.cpp"))
        self.assertEqual(check_layers.layer_of("tools/ecg-tool/cli.cpp"), "tools/ecg-tool")
        self.assertIsNone(check_layers.layer_of("toolsx/a.h"))

    def test_the_command_fails_on_a_wrong_include(self):
        out = io.StringIO()
        with tree({**GOOD, "sim/sim.h": '#include "app/program.h"\n'}) as root, contextlib.redirect_stdout(out), \
                contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(check_layers.main(["check_layers.py", root]), 1)
        self.assertIn("sim/sim.h: includes app/program.h (app/), which sim/ may not use", out.getvalue())
        with tree(GOOD) as root:
            self.assertEqual(check_layers.main(["check_layers.py", root]), 0)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The include map's check finds what it is there to find, and the tree passes it."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import layers  # noqa: E402

SRC = pathlib.Path(sys.argv.pop(1)) if len(sys.argv) > 1 else None


def tree(files):
    root = pathlib.Path(tempfile.mkdtemp())
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
    return root


class LayersTest(unittest.TestCase):
    def test_faults_are_named(self):
        cases = [
            ({"comms/link.cpp": '#include "ui/vex_dialog.h"\n'}, "runs upwards"),
            ({"correlation/c.cpp": "#include <QString>\n"}, "includes Qt"),
            ({"screens/files/a.cpp": '#include "screens/comms/b.h"\n'}, "sideways"),
            ({"screens/pipes/p.cpp": '#include "screens/run/korvin_view.h"\n'}, "runs upwards"),
            ({"extra/x.cpp": "\n"}, "no place in the map"),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                faults = layers.check(tree(files))
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])

    def test_downward_and_own_folder_includes_pass(self):
        root = tree({
            "screens/run/v.cpp": '#include "screens/run/v.h"\n#include "ui/vex_dialog.h"\n#include "app/run_control.h"\n#include <QWidget>\n',
            "correlation/c.cpp": '#include "files/kcd.h"\n#include <vector>\n',
        })
        self.assertEqual(layers.check(root), [])

    @unittest.skipIf(SRC is None, "no source folder given")
    def test_the_source_tree_follows_the_map(self):
        self.assertEqual(layers.check(SRC), [])


if __name__ == "__main__":
    unittest.main()

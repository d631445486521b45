"""The Pyomo example of the README: the program shown there is the one in
examples/, and running it prints what the README says it prints."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyomo_client import PYOMO_PATH, SOURCE_DIR, TESSARIN, main  # noqa: E402

EXAMPLE = "examples/pyomo_budget.py"
COMMAND = "    $ PYTHONPATH=/tmp/pyomo python3 " + EXAMPLE + "\n"


def readme_section():
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        text = f.read()
    return text[text.index("From Pyomo"):]


class ReadmeExample(unittest.TestCase):
    def test_the_readme_shows_the_example_program(self):
        section = readme_section()
        start = section.index("```python\n") + len("```python\n")
        with open(os.path.join(SOURCE_DIR, EXAMPLE)) as f:
            self.assertEqual(section[start:section.index("```\n", start)], f.read())

    def test_the_example_prints_what_the_readme_shows(self):
        section = readme_section()
        lines = section[section.index(COMMAND) + len(COMMAND):].split("\n")
        shown = []
        for line in lines:
            if not line.startswith("    "):
                break
            shown.append(line[4:])
        env = dict(os.environ, PYTHONPATH=PYOMO_PATH)
        run = subprocess.run([sys.executable, EXAMPLE, TESSARIN], cwd=SOURCE_DIR, env=env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), shown)


if __name__ == "__main__":
    main()

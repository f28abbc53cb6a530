"""Fixtures of the bandtools tests: the built programs and the C++ helper
that writes the test files with the data-file library."""
import os
import subprocess

import pytest


def _tool(name):
    folder = os.environ.get("BANDTOOLS_BIN")
    if not folder:
        pytest.fail("BANDTOOLS_BIN is not set: run the tests through ctest, which names the "
                    "folder of the built programs")
    return os.path.join(folder, name)


class Tools:
    """Runs the built programs and the file-writing helper in a folder."""

    def __init__(self, folder):
        self.folder = folder
        self.helper = os.environ.get("BANDTOOLS_FIXTURE")
        if not self.helper:
            pytest.fail("BANDTOOLS_FIXTURE is not set: run the tests through ctest")

    def path(self, name):
        return os.path.join(self.folder, name)

    def fixture(self, *words):
        """Runs bandtools_fixture; returns its output lines as lists of floats."""
        done = subprocess.run([self.helper, *map(str, words)], cwd=self.folder,
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return [[float(x) for x in line.split()] for line in done.stdout.splitlines()]

    def run(self, program, *words, code=0):
        done = subprocess.run([_tool(program), *map(str, words)], cwd=self.folder,
                              capture_output=True, text=True)
        assert done.returncode == code, done.stdout + done.stderr
        return done


@pytest.fixture
def tools(tmp_path):
    return Tools(str(tmp_path))

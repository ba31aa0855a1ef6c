"""Fixtures for the module's tests: the built kelvane-seg to compare with,
the shipped list and the sample texts (paths from tests/CMakeLists.txt)."""
import os
import pathlib
import subprocess

import pytest

SEG = os.environ["KELVANE_SEG"]
ABBREV = pathlib.Path(os.environ["KELVANE_DATA"]) / "abbrev.ini"
SAMPLES = pathlib.Path(os.environ["KELVANE_SAMPLES"])


class Seg:
    """Runs kelvane-seg in a folder."""

    def __init__(self, folder):
        self.folder = folder

    def run(self, *args, data=None):
        return subprocess.run([SEG, *map(os.fsdecode, args)], cwd=self.folder, input=data,
                              capture_output=True)

    def out(self, *args, data=None):
        """The bytes kelvane-seg writes to standard output; it must succeed."""
        r = self.run(*args, data=data)
        assert r.returncode == 0, r.stderr
        return r.stdout

    def error(self, *args, data=None):
        """kelvane-seg's one error message, without its prefix; it must fail."""
        r = self.run(*args, data=data)
        assert r.returncode == 1, r
        lines = r.stderr.decode().splitlines()
        assert len(lines) == 1 and lines[0].startswith("kelvane-seg: "), r.stderr
        return lines[0][len("kelvane-seg: "):]


@pytest.fixture
def seg(tmp_path):
    return Seg(tmp_path)

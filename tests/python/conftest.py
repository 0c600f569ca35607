# The Python package against the headless runner: STARSIM_BATCH names the
# runner, and PYTHONPATH the build's python/ folder (tests/CMakeLists.txt
# sets both).
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def batch():
    """Runs starsim-batch with the given arguments; returns its standard
    output as bytes and fails the test on a non-zero exit status."""
    runner = os.environ.get("STARSIM_BATCH", "starsim-batch")

    def run(*args):
        done = subprocess.run([runner, "--quiet", *map(str, args)], capture_output=True)
        assert done.returncode == 0, done.stderr.decode(errors="replace")
        return done.stdout

    return run

"""Builds the extension starsim._starsim with the project's CMake build of it
(python/CMakeLists.txt) for `pip install .`; pyproject.toml has the rest.

The CMake build compiles the program's libraries again for a shared object
and puts the importable package (the extension and starsim/*.py) in the
folder it is given: here the one the wheel is made from. CMAKE_BUILD_PARALLEL_LEVEL
and CMAKE_CXX_COMPILER_LAUNCHER (ccache) from the environment are honoured.
"""

import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


def version():
    """The program's version, from the top-level CMakeLists.txt."""
    text = (HERE / "CMakeLists.txt").read_text()
    return re.search(r"project\(starsim VERSION ([0-9]+\.[0-9]+\.[0-9]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake",
            "-S",
            str(HERE / "python"),
            "-B",
            str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DSTARSIM_PACKAGE_DIR={package}",
            # The interpreter pip runs (a virtual environment's), whose
            # headers and extension suffix the module must have.
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "_starsim", "-j", jobs], check=True)


# setuptools' own files go beside the program's build folders (build*/,
# ignored by git), not into the source tree or inside those folders.
(HERE / "build-pip").mkdir(exist_ok=True)

setup(
    version=version(),
    packages=["starsim"],
    package_dir={"starsim": "python/starsim"},
    ext_modules=[Extension("starsim._starsim", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)

# The wheel of the velmora package, configured by CMake for the build in @PROJECT_BINARY_DIR@:
# the package as `cmake --install --component python` puts it, with libvelmora's shared object
# beside the compiled module, which finds it there ($ORIGIN is in its RPATH). Build the project
# before the wheel; the wheel is for this Python (@Python_VERSION@) and this machine's system
# libraries (Qt 5 Core from Debian).
import os
import shutil
import subprocess
import tempfile

from setuptools import setup
from setuptools.command.build_ext import build_ext
from setuptools.dist import Distribution

BUILD_DIR = "@PROJECT_BINARY_DIR@"
CMAKE = "@CMAKE_COMMAND@"
PACKAGE_DIR = "@VELMORA_PYTHON_INSTALL_DIR@"
LIBRARY = "@library_file@"
LIBRARY_SONAME = "@library_soname@"


class CompiledDistribution(Distribution):
    """A platform wheel: the package holds compiled code."""

    def has_ext_modules(self):
        return True


class StagePackage(build_ext):
    """Takes the installed package and the library instead of compiling anything."""

    def run(self):
        target = os.path.join(self.build_lib, "velmora")
        # An earlier wheel's staging may hold files the package no longer has.
        shutil.rmtree(target, ignore_errors=True)
        with tempfile.TemporaryDirectory(prefix="velmora-wheel-") as prefix:
            subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix, "--component",
                            "python"], check=True, stdout=subprocess.DEVNULL)
            shutil.copytree(os.path.join(prefix, PACKAGE_DIR, "velmora"), target,
                            dirs_exist_ok=True)
        shutil.copyfile(LIBRARY, os.path.join(target, LIBRARY_SONAME))


setup(
    name="velmora",
    version="@PROJECT_VERSION@",
    description="The velmora radar tracking library from Python, with numpy",
    python_requires="==@Python_VERSION_MAJOR@.@Python_VERSION_MINOR@.*",
    install_requires=["numpy"],
    # The sweep command; it runs on dask.distributed, from the system's packages as numpy does.
    entry_points={"console_scripts": ["velmora-sweep = velmora._sweep:main"]},
    distclass=CompiledDistribution,
    cmdclass={"build_ext": StagePackage},
    zip_safe=False,
)

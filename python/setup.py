"""The build of the verrin module, with the native libraries in its wheel.

The project's metadata is in pyproject.toml; this file adds the libraries.
They come from a build of the repository: the folder VERRIN_BUILD_DIR names
(absolute, or from the repository's root), else the repository's build/native
when it holds them. There the build's lib/ has libverrin.so.1 and
libverrin_analysis.so.1, which go into the package beside its modules, stripped,
under those names; verrin/_library.py looks there before the system's library
path, so an installed wheel needs no VERRIN_LIBRARY. The build gives both
libraries the run path $ORIGIN, so either finds what lies beside it wherever
the wheel is unpacked. Such a wheel is tagged for this platform
(py3-none-linux_x86_64 and the like); without libraries it is the module alone,
for any platform, and takes the library from the system.

Build it with Debian's Python (/usr/bin/python3, with python3-wheel): a Python
without the wheel package stops with "invalid command 'bdist_wheel'".
"""

import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARIES = ("libverrin.so.1", "libverrin_analysis.so.1")


def native_libraries():
    """{name in the package: built file}, empty when there is no build."""
    named = os.environ.get("VERRIN_BUILD_DIR")
    if sys.platform == "win32":
        return {}
    build = os.path.join(os.path.dirname(HERE), named or os.path.join("build", "native"))
    found = {name: os.path.join(build, "lib", name) for name in LIBRARIES}
    missing = [path for path in found.values() if not os.path.isfile(path)]
    if missing and named:
        # A named build must hold the libraries: a wheel without them would
        # quietly depend on the system's.
        raise SystemExit(f"VERRIN_BUILD_DIR={named}: no {', '.join(missing)} "
                         "(build it first: cmake --build --preset native)")
    if missing:
        print(f"verrin: no libraries in {build}/lib; the package is the module alone",
              file=sys.stderr)
        return {}
    return {name: os.path.realpath(path) for name, path in found.items()}


class BuildWithLibraries(build_py):
    """Copies the libraries into the package as it is built."""

    def run(self):
        super().run()
        strip = shutil.which("strip")
        for name, path in native_libraries().items():
            target = os.path.join(self.build_lib, "verrin", name)
            if strip:
                # The build's copies carry their debug information (tens of MB).
                subprocess.run([strip, "--strip-unneeded", "-o", target, path], check=True)
            else:
                shutil.copyfile(path, target)
            os.chmod(target, 0o755)


class NativeDistribution(Distribution):
    """With libraries the package is installed as platform-specific code
    (platlib, the wheel's root), as a package with extension modules is."""

    def has_ext_modules(self):
        return bool(native_libraries())


commands = {"build_py": BuildWithLibraries}
try:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """A wheel that holds libraries is for this platform, any Python 3."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = not native_libraries()

        def get_tag(self):
            if self.root_is_pure:
                return super().get_tag()
            platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
            return "py3", "none", platform

    commands["bdist_wheel"] = PlatformWheel
except ImportError:  # no wheel package: pip installs from the source folder
    pass

setup(cmdclass=commands, distclass=NativeDistribution)

"""The Python page's session on the sample, word for word, and examples/calibrate.py."""

import doctest
import os
import pathlib
import re
import subprocess
import sys

import pytest

import ombrive
from conftest import SOURCE


PAGE = pathlib.Path("docs") / "python.md"


def documented_session():
    text = (SOURCE / PAGE).read_text()
    section = text.split("## A session on the sample", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_documented_session_runs_word_for_word(monkeypatch):
    monkeypatch.chdir(SOURCE)
    test = doctest.DocTestParser().get_doctest(
        documented_session(), {}, "python.md", str(PAGE), 0)
    assert len(test.examples) > 10
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0


def test_calibrate_example_prints_every_zone():
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(ombrive.__file__).parents[1]))
    done = subprocess.run(
        [sys.executable, str(SOURCE / "examples" / "calibrate.py")],
        capture_output=True, text=True, env=env, timeout=300, check=True,
    )
    zones = ombrive.Model(SOURCE / "examples" / "sample").labels()["P"]["rows"]
    lines = done.stdout.splitlines()
    header = next(n for n, line in enumerate(lines) if "osservati" in line)
    assert [line.split("  ")[0] for line in lines[header + 1 :]] == zones
    assert "beta adattato 0.097118" in done.stdout


def test_installed_package_imports_from_its_prefix(tmp_path):
    build = os.environ.get("OMBRIVE_BUILD_DIR")
    if not build:
        pytest.skip("run through ctest, which names the build folder")
    subprocess.run(
        [os.environ["OMBRIVE_CMAKE"], "--install", build, "--prefix", str(tmp_path)],
        capture_output=True, check=True, timeout=120,
    )
    site = tmp_path / os.environ["OMBRIVE_PYTHON_INSTALL_DIR"]
    env = dict(os.environ, PYTHONPATH=str(site))
    done = subprocess.run(
        [sys.executable, "-c",
         "import ombrive, sys; m = ombrive.Model(sys.argv[1]); m.simulate();"
         " print(ombrive.__file__, m.matrix('E').shape)", str(SOURCE / "examples" / "sample")],
        capture_output=True, text=True, env=env, check=True, timeout=120,
        cwd=tmp_path,  # not a folder that holds another ombrive
    )
    assert done.stdout.startswith(str(site / "ombrive" / "__init__.py"))
    assert "(14, 11)" in done.stdout

"""Under an address-space limit (ulimit -v) every run of the package ends in
success or a MemoryError, never with the process killed: worker threads and
the calling thread get what a throw needs before the work."""

import os
import pathlib
import resource
import subprocess
import sys
import textwrap

import pytest

from conftest import synthetic_area

CHILD = textwrap.dedent(
    """
    import sys
    import ombrive
    try:
        m = ombrive.Model.load(sys.argv[1], "area.OMB")
        m.simulate()
        m.calibrate_w()
        m.calibrate_beta()
        m.save(sys.argv[2])
        print("ok")
    except MemoryError as e:
        print("MemoryError:", e)
    """
)


def limited(megabytes):
    def apply():
        limit = megabytes << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return apply


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="address-space limits do not work under AddressSanitizer",
)
def test_every_limit_ends_in_success_or_a_memory_error(tmp_path):
    synthetic_area(tmp_path, zones=800).save(str(tmp_path / "area.OMB"))
    out = tmp_path / "out.OMB"
    outcomes = set()
    for megabytes in range(90, 430, 7):
        out.unlink(missing_ok=True)
        done = subprocess.run(
            [sys.executable, "-c", CHILD, str(tmp_path), str(out)],
            capture_output=True,
            text=True,
            timeout=120,
            preexec_fn=limited(megabytes),
        )
        where = f"ulimit -v of {megabytes} MB: {done.stdout}{done.stderr}"
        assert done.returncode == 0, where
        said = done.stdout.strip().splitlines()[-1]
        # The message is the batch tool's, in Italian.
        assert said == "ok" or (said.startswith("MemoryError:") and "emoria" in said), where
        assert out.exists() == (said == "ok"), where
        outcomes.add(said == "ok")
    assert outcomes == {True, False}

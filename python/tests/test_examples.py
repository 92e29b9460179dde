"""The examples in tools/examples run as documented."""

import os
import subprocess
import sys

import pytest

EXAMPLES = os.environ.get("VELMORA_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), "..", "..", "tools", "examples"))


def example(name, *args, cwd=None):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *args], check=True,
                          capture_output=True, text=True, cwd=cwd).stdout


def test_hand_made_batch():
    out = example("hand_made_batch.py")
    assert "beam on track 1" in out and "beam dwell (mode 3)" in out


def test_notebook_session():
    # Both aircraft tracked at their own speeds, the first cell run twice.
    pytest.importorskip("pandas")
    out = example("notebook_session.py")
    assert "10 scans, 20 row elements, 2 track ids, 0 deleted" in out
    last = {int(line.split()[0]): float(line.split()[4]) for line in out.splitlines()
            if line[:1] in "12" and len(line.split()) == 6}
    assert last == pytest.approx({1: 120.0, 2: 80.0}, abs=0.1)


def test_plot_scenario(tmp_path):
    picture = tmp_path / "zones.png"
    out = example("plot_scenario.py", "zones", "--output", str(picture),
                  "--profile", "search_gate_limit=4.0")
    assert "zones:" in out and picture.stat().st_size > 10000


if __name__ == "__main__":
    sys.exit(pytest.main([__file__]))

"""velmora.run_scenario runs the simulator in this process: the same files as velmora-sim, byte
for byte, and the metrics of velmora_report.py."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import velmora
from conftest import run

SCENARIO = "beam"  # search and beam cycles, a grant, an operator's deletion
TOOLS = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
# Wall-clock figures differ from run to run.
TIMING = {"search_cycle_ms_mean", "search_cycle_ms_max", "processing_ms_per_turn"}


@pytest.fixture(scope="module")
def both(velmora_sim, tmp_path_factory):
    out = tmp_path_factory.mktemp("runs")
    run(velmora_sim, "--builtin", SCENARIO, "--out", str(out / "sim"), "--quiet")
    result = velmora.run_scenario(SCENARIO, out=out / "module")
    return out / "sim" / SCENARIO, result


def test_files_agree_with_velmora_sim_byte_for_byte(both):
    sim, result = both
    assert result.folder == str(sim).replace(os.sep + "sim" + os.sep, os.sep + "module" + os.sep)
    for name in ("rows.csv", "plots.csv", "truth.csv", "scenario.json"):
        with open(os.path.join(result.folder, name), "rb") as mine, open(sim / name, "rb") as ref:
            assert mine.read() == ref.read(), name
    ref_run = json.loads((sim / "run.json").read_text())
    assert {k: v for k, v in result.run.items() if k not in TIMING} == \
        {k: v for k, v in ref_run.items() if k not in TIMING}
    assert result.run["gate_messages"] > 0  # counted through the simulator's handler


def test_arrays_hold_every_line(both):
    sim, result = both
    lines = (sim / "rows.csv").read_text().splitlines()[1:]
    kinds = [line.split(",")[3] for line in lines]
    assert len(result.rows) == kinds.count("track") + kinds.count("grant")
    assert len(result.deleted) == kinds.count("deleted") > 0
    assert len(result.cycles) == kinds.count("cycle")
    assert "grant" in result.rows["kind"]
    first = lines[kinds.index("track")].split(",")
    r = result.rows[0]
    assert (r["call"], r["kind"], r["track_id"]) == (int(first[0]), first[3], int(first[6]))
    assert r["x"] == float(first[8]) and r["meas_azimuth_deg"] == float(first[23])
    assert len(result.plots) == len((sim / "plots.csv").read_text().splitlines()) - 1
    assert result.truth.dtype["target_id"] == np.int64
    assert set(np.unique(result.truth["target_id"])) == {t["id"] for t in result.run["targets"]}


def test_metrics_are_velmora_reports(both):
    sim, result = both
    subprocess.run([sys.executable, os.path.join(TOOLS, "velmora_report.py"), "--no-picture",
                    str(sim)], check=True, capture_output=True)
    report = json.loads((sim / "metrics.json").read_text())
    assert {k: v for k, v in result.metrics.items() if k not in TIMING} == \
        {k: v for k, v in report.items() if k not in TIMING}
    with open(os.path.join(result.folder, "metrics.json")) as f:
        assert json.load(f) == result.metrics


def test_a_run_profile_is_checked_and_leaves_the_process_profile_alone():
    before = velmora.profile()
    velmora.run_scenario("crossing", profile={"search_gate_limit": 11.34})
    assert velmora.profile() == before
    with pytest.raises(ValueError, match="invalid profile field 'search_gate_limit'"):
        velmora.run_scenario("crossing", profile={"search_gate_limit": 0.0})
    with pytest.raises(ValueError, match="unknown profile field"):
        velmora.run_scenario("crossing", profile={"gate": 1.0})
    with pytest.raises(ValueError, match="profile must be"):
        velmora.run_scenario("crossing", profile="radr")
    assert velmora.profile() == before


def test_the_radar_profile_follows_the_scenario_noise():
    run = velmora.run_scenario("secondary", profile="radar").run
    assert run["profile_source"] == "radar"
    assert run["profile"]["radial_velocity_measured"] == 0
    recorded = {k: v for k, v in run["profile"].items() if k != "size"}
    radar = json.loads(velmora.builtin_scenario_document("secondary"))["radar"]
    assert recorded == velmora.profile_for_radar(
        radar["range_noise"], radar["azimuth_noise"], -1.0)


def test_bad_scenarios_are_refused_by_name(tmp_path):
    document = json.loads(velmora.builtin_scenario_document("crossing"))
    document["duration"] = -5
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(document))
    with pytest.raises(ValueError, match="duration"):
        velmora.run_scenario(str(bad))
    with pytest.raises(ValueError, match="duration"):
        velmora.run_scenario(document)  # the document as a dict
    with pytest.raises(ValueError, match="neither a built-in scenario"):
        velmora.run_scenario("no-such-scenario")

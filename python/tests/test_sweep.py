"""velmora-sweep: the same rows whichever way the runs are executed (serially, on a LocalCluster,
on a dask-scheduler and dask-worker processes started from the command line), every row once
when a worker dies mid-task, whole files after Ctrl-C, a resume that runs only what is missing,
and a refused value as its row's error.

Everything listens on 127.0.0.1 only, on ports the system picks; every process started here is
ended here. Only the dev preset runs these (python tests are skipped under the sanitizers and
absent in i386); the sweeps are small: a few seconds of runs each.
"""

import csv
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import velmora
from velmora import _sweep, _sweep_plan

distributed = pytest.importorskip("distributed")
psutil = pytest.importorskip("psutil")

SLICE_BLOCKS = 1000  # ASTERIX blocks of the recording slice: about a minute of the radar


@pytest.fixture(scope="module")
def recording_slice(tmp_path_factory):
    """The first blocks of a real recording, cut at a block boundary, or None without one."""
    folder = os.environ.get("VELMORA_RECORDING_DIR", "")
    found = sorted(glob.glob(os.path.join(folder, "*.ast"))) if folder else []
    if not found or not os.environ.get("VELMORA_REPLAY"):
        return None
    with open(found[0], "rb") as f:
        data = f.read()
    end = 0
    for _ in range(SLICE_BLOCKS):
        if end + 3 > len(data):
            break
        end += int.from_bytes(data[end + 1:end + 3], "big")  # CAT, then LEN of the whole block
    path = tmp_path_factory.mktemp("recording") / "slice.ast"
    path.write_bytes(data[:end])
    return str(path)


def small_spec(recording):
    spec = {"scenarios": ["fighter", "crossing"], "seeds": "1-3", "profiles": ["default", "radar"]}
    if recording:
        spec["recordings"] = [recording]
    return spec


def comparable(rows):
    return sorted(({k: v for k, v in r.items() if k not in _sweep_plan.TIMING_COLUMNS}
                   for r in rows), key=lambda r: r["index"])


def read_rows(folder):
    with open(os.path.join(folder, _sweep.ROWS_JSONL)) as f:
        text = f.read()
    assert text == "" or text.endswith("\n")
    jsonl = [json.loads(line) for line in text.splitlines()]
    with open(os.path.join(folder, _sweep.ROWS_CSV), newline="") as f:
        table = list(csv.DictReader(f))
    assert [r["run"] for r in table] == [r["run"] for r in jsonl]
    return jsonl


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """A dask-scheduler and two single-threaded dask-worker processes on loopback."""
    scheduler_cmd, worker_cmd = shutil.which("dask-scheduler"), shutil.which("dask-worker")
    if not scheduler_cmd or not worker_cmd:
        pytest.skip("dask-scheduler and dask-worker not installed (python3-distributed)")
    folder = tmp_path_factory.mktemp("cluster")
    address_file = str(folder / "scheduler.json")
    started = []

    def start(*command):
        started.append(subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True))

    start(scheduler_cmd, "--host", "127.0.0.1", "--port", "0", "--dashboard-address",
          "127.0.0.1:0", "--scheduler-file", address_file)
    try:
        for _ in range(2):
            start(worker_cmd, "--scheduler-file", address_file, "--nthreads", "1",
                  "--nworkers", "1", "--host", "127.0.0.1", "--no-dashboard")
        for _ in range(600):
            if os.path.exists(address_file) and os.path.getsize(address_file):
                break
            time.sleep(0.05)
        with open(address_file) as f:
            address = json.load(f)["address"]
        assert address.startswith("tcp://127.0.0.1:")
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        yield address, started
    finally:
        for p in started:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in started:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait(timeout=20)


def test_serial_local_cluster_and_command_line_cluster_give_the_same_rows(
        tmp_path, recording_slice, cluster):
    spec = small_spec(recording_slice)
    serial = velmora.sweep(spec, tmp_path / "serial", serial=True, progress=False, quiet=True)
    local = velmora.sweep(spec, tmp_path / "local", workers=2, progress=False, quiet=True)
    remote = velmora.sweep(spec, tmp_path / "remote", scheduler=cluster[0], progress=False,
                           quiet=True)
    runs = 12 + (2 if recording_slice else 0)
    assert serial["runs"] == serial["done"] == runs and serial["failed"] == 0
    assert comparable(serial["rows"]) == comparable(local["rows"]) == comparable(remote["rows"])
    assert comparable(read_rows(tmp_path / "local")) == comparable(serial["rows"])
    # Two worker processes each did some of the runs; the serial sweep ran in this process.
    assert len({r["worker"] for r in local["rows"]}) == 2
    assert {r["worker"].rsplit(":", 1)[1] for r in serial["rows"]} == {str(os.getpid())}
    r = serial["rows"][0]
    assert r["gospa_mean"] > 0 and r["to_reference.gospa"] == r["gospa_mean"] / r["reference.gospa_mean"]
    assert r["peak_rss_mb"] > 0 and r["cycle_ms_max"] >= r["cycle_ms_mean"] > 0
    if recording_slice:
        rec = [x for x in serial["rows"] if x["kind"] == "recording"]
        assert rec[1]["profile"] == "radar" and rec[1]["tracked"] > 0 and rec[1]["radar.tracked"] > 0
    page = (tmp_path / "serial" / "sweep.html").read_text()
    assert page.count("<script>") == 2  # plotly.js once, the panels once
    assert "| fighter | radar | 3 |" in (tmp_path / "serial" / "summary.md").read_text()


def test_a_worker_killed_mid_task_still_gives_every_row_once(tmp_path, cluster):
    address, started = cluster
    spec = {"scenarios": ["crossing"], "seeds": "1-10", "profiles": ["default"]}
    result = {}
    thread = threading.Thread(target=lambda: result.update(velmora.sweep(
        spec, tmp_path / "sweep", scheduler=address, progress=False, quiet=True)))
    thread.start()
    killed = None
    try:
        jsonl = tmp_path / "sweep" / _sweep.ROWS_JSONL
        for _ in range(1200):  # until the first run is in: both workers are then busy
            if jsonl.exists() and jsonl.read_text().count("\n") >= 1:
                break
            time.sleep(0.05)
        # The nanny's worker process (its other child is multiprocessing's resource tracker).
        workers = [c for p in started[1:] for c in psutil.Process(p.pid).children()
                   if "spawn_main" in " ".join(c.cmdline())]
        assert len(workers) == 2
        busy = jsonl.read_text().count("\n")
        workers[0].kill()  # the worker process itself; its nanny starts a new one
        killed = workers[0].pid
    finally:
        thread.join(timeout=300)
    assert not thread.is_alive()
    rows = read_rows(tmp_path / "sweep")
    assert sorted(r["index"] for r in rows) == list(range(10))
    assert result["failed"] == 0 and result["done"] == 10
    assert busy < 9  # the kill came while runs were left for both workers
    # The killed worker's runs before the kill kept their rows; none came from it after.
    assert sum(1 for r in rows if r["worker"].endswith(":%d" % killed)) <= busy


def test_interrupt_keeps_whole_rows_and_resume_runs_only_the_missing(tmp_path):
    spec_path = tmp_path / "spec.json"
    spec_path.write_text(json.dumps({"scenarios": ["fighter", "crossing"], "seeds": "1-8"}))
    out = tmp_path / "sweep"
    launcher = os.environ.get("VELMORA_SWEEP")
    if not launcher:
        pytest.skip("VELMORA_SWEEP is not set (CTest sets it)")
    command = [launcher, str(spec_path), "--out", str(out), "--no-progress"]
    child = subprocess.Popen(command + ["--workers", "2"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    try:
        jsonl = out / _sweep.ROWS_JSONL
        for _ in range(1200):
            if jsonl.exists() and jsonl.read_text().count("\n") >= 2:
                break
            time.sleep(0.05)
        child.send_signal(signal.SIGINT)
        output, _ = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == _sweep.EXIT_INTERRUPTED, output
    assert "interrupted" in output
    before = read_rows(out)
    assert 2 <= len(before) < 16
    assert sorted(os.listdir(out)) == ["rows.csv", "rows.jsonl", "spec.json"]  # no summary yet

    again = subprocess.run(command + ["--workers", "2"], capture_output=True, text=True,
                           timeout=300)
    assert again.returncode == 2 and "--resume" in again.stderr  # never over a sweep's rows
    resumed = subprocess.run(command + ["--resume", "--serial"], capture_output=True,
                             text=True, timeout=300)
    assert resumed.returncode == 0, resumed.stdout + resumed.stderr
    assert "16 runs, %d to run" % (16 - len(before)) in resumed.stdout
    after = read_rows(out)
    assert after[:len(before)] == before
    assert sorted(r["index"] for r in after) == list(range(16))
    other = dict(json.loads(spec_path.read_text()), seeds=[1])
    with pytest.raises(ValueError, match="another spec"):
        velmora.sweep(other, out, resume=True, serial=True, quiet=True)


def test_a_refused_value_is_its_rows_error_and_the_rest_complete(tmp_path, recording_slice):
    spec = {"scenarios": ["fighter"], "seeds": [1],
            "profiles": {"base": "radar", "grid": {"search_gate_limit": [0, 3]}},
            "params": {"grid": {"confirm_plot_count": [4, 11]}}}
    if recording_slice:
        spec["recordings"] = [recording_slice]
    folder = tmp_path / "sweep"
    spec_path = tmp_path / "spec.json"
    spec_path.write_text(json.dumps(spec))
    status = _sweep.main([str(spec_path), "--out", str(folder), "--serial", "--no-progress"])
    rows = read_rows(folder)
    assert status == 1
    errors = {(r["profile.search_gate_limit"], r.get("params.confirm_plot_count")): r["error"]
              for r in rows}
    assert errors[(3, 4)] is None
    assert "search_gate_limit" in errors[(0, 4)] and "confirm_plot_count" in errors[(3, 11)]
    good = [r for r in rows if r["error"] is None]
    assert all(r["gospa_mean"] is not None for r in good if r["kind"] == "scenario")
    if recording_slice:
        rec = {r["profile.search_gate_limit"]: r for r in rows if r["kind"] == "recording"}
        assert "search_gate_limit" in rec[0]["error"] and rec[3]["error"] is None
    summary = (folder / "summary.md").read_text()
    assert "runs failed" in summary and "search_gate_limit" in summary


@pytest.mark.parametrize("spec, message", [
    ({"scenarios": ["fighter"], "seeds": "3-1"}, "empty"),
    ({"scenarios": ["fighter"], "profile": ["radar"]}, "unknown key 'profile'"),
    ({"scenarios": ["fighter"], "figures": ["gospa"]}, "unknown figure 'gospa'"),
    ({"scenarios": ["fighter", "fighter"]}, "the same run twice"),
    ({"recordings": ["/nonexistent/*.ast"]}, "matches no file"),
    ({"recordings": ["x.ast"], "replay": {"radar_hieght": 3}}, "not a velmora-replay option"),
    ({"scenarios": ["fighter"], "profiles": {"grid": {"imm_model_set": []}}}, "non-empty list"),
])
def test_a_bad_spec_is_refused_naming_the_key(tmp_path, spec, message):
    with pytest.raises(ValueError, match=message):
        velmora.sweep(spec, tmp_path / "sweep", serial=True, quiet=True)
    assert not (tmp_path / "sweep").exists()


def test_grids_and_combinations_expand_every_run():
    runs, columns = _sweep_plan.expand({
        "scenarios": ["fighter"], "seeds": [1, "4-5"],
        "profiles": {"base": ["default", "radar"],
                     "grid": {"imm_stay_probability": [0.6, 0.95], "imm_model_set": [0, 1]}},
        "params": {"combinations": {"slow": {"confirm_plot_count": 5}, "plain": {}}},
        "figures": ["gospa_mean"]})
    assert len(runs) == 3 * 2 * 4 * 2
    labels = {r["profile"] for r in runs}
    assert "radar imm_stay_probability=0.95 imm_model_set=1 slow" in labels and len(labels) == 16
    doc = json.loads(runs[0]["document"])
    assert doc["seed"] == 1 and doc["profile"] == {"base": "default", "imm_stay_probability": 0.6,
                                                   "imm_model_set": 0}
    assert doc["params"]["confirm_plot_count"] == 5
    assert columns[columns.index("error") + 1:] == [
        "profile.imm_stay_probability", "profile.imm_model_set", "params.confirm_plot_count",
        "gospa_mean", *_sweep_plan.TIMING_COLUMNS]
    assert len({r["run"] for r in runs}) == len(runs)

"""velmora-sweep: every run of a sweep spec as a task on a Dask cluster, one result row per run.

    velmora-sweep SPEC --out DIR [--scheduler tcp://HOST:PORT] [--workers N] [--resume] [--serial]

A scenario run executes in the worker's own process, through the package's simulator core (the
same code and files as velmora-sim): the library holds one processor per process, so a worker
is a single-threaded process and runs one task at a time (a lock keeps it so on a worker started
with more threads). A recording run starts velmora-replay from the worker, since the replay is a
program of its own. Rows go to DIR/rows.csv and DIR/rows.jsonl as each run completes; README
"Sweeps" has the spec, the files and the cluster.
"""

import argparse
import csv
import io
import itertools
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from . import _sweep_plan
from ._sweep_plan import SpecError, TIMING_COLUMNS

ROWS_CSV, ROWS_JSONL, SPEC_COPY = "rows.csv", "rows.jsonl", "spec.json"
# Every file a sweep writes into its folder.
OUTPUT_FILES = (ROWS_CSV, ROWS_JSONL, SPEC_COPY, "summary.md", "summary.json", "sweep.html")
EXIT_INTERRUPTED = 130
# Runs submitted ahead of the workers: enough that no worker waits for the next one.
IN_FLIGHT_PER_WORKER = 4
MIN_IN_FLIGHT = 64
_ONE_TASK = threading.Lock()


# ---- one run, in the worker ----

def _reset_peak_memory():
    """Starts a new peak of this process's resident memory (Linux: VmHWM, reset by clear_refs 5)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def _peak_memory_mb():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def _figure(data, path):
    for part in path.split("."):
        if not isinstance(data, dict) or part not in data:
            return None
        data = data[part]
    return data


def _scenario(run, tmp):
    from . import _velmora, velmora_metrics

    _reset_peak_memory()
    folder = _velmora._run_scenario(run["document"], run["origin"], tmp, None)
    metrics, _, _, record = velmora_metrics.compute_folder(folder)
    figures = {name: _figure(metrics, name) for name in run["figures"]
               if name in _sweep_plan.SCENARIO_FIGURES}
    return figures, record, _peak_memory_mb()


def replay_program():
    """velmora-replay on this machine: $VELMORA_REPLAY, the build tree's beside the package
    (build/<preset>/python/velmora -> build/<preset>/tools), or the one on PATH."""
    given = os.environ.get("VELMORA_REPLAY")
    if given:
        return given
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.join(os.path.dirname(os.path.dirname(here)), "tools", "velmora-replay")
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    found = shutil.which("velmora-replay")
    if not found:
        raise RuntimeError("velmora-replay not found on %s (install velmora-tools, or set "
                           "VELMORA_REPLAY)" % socket.gethostname())
    return found


def _recording(run, tmp):
    profile = os.path.join(tmp, "profile.json")
    with open(profile, "w") as f:
        json.dump(run["profile_document"], f)
    out = os.path.join(tmp, "replay")
    command = [replay_program(), run["recording"], "--out", out, "--profile", profile,
               "--quiet", "--no-view"]
    for k, v in sorted(run["replay"].items()):
        command += ["--" + k.replace("_", "-"), str(v)]
    with open(os.path.join(tmp, "stderr"), "w+") as err:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=err)
        try:
            _, status, usage = os.wait4(child.pid, 0)
        except BaseException:
            child.kill()
            child.wait()
            raise
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        message = err.read().strip()
    if child.returncode != 0:
        raise RuntimeError("velmora-replay exit status %d: %s"
                           % (child.returncode, message.splitlines()[-1] if message else ""))
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    with open(os.path.join(out, "run.json")) as f:
        record = json.load(f)
    figures = {}
    for name in run["figures"]:
        if name not in _sweep_plan.REPLAY_FIGURES:
            continue
        figures[name] = _figure(report, name if name.startswith("radar.") else "library." + name)
    return figures, record, usage.ru_maxrss / 1024.0


def run_task(run):
    """Runs one run of the sweep and returns its row; a failure is the row's error."""
    with _ONE_TASK:
        start = time.perf_counter()
        row = _sweep_plan.identity(run)
        row["error"] = None
        try:
            with tempfile.TemporaryDirectory(prefix="velmora-sweep-") as tmp:
                work = _scenario if run["kind"] == "scenario" else _recording
                figures, record, peak = work(run, tmp)
            row.update(figures)
            row["cycle_ms_mean"] = record.get("search_cycle_ms_mean")
            row["cycle_ms_max"] = record.get("search_cycle_ms_max")
            row["peak_rss_mb"] = peak
        except Exception as e:  # the row says what failed; the sweep goes on
            row["error"] = "%s: %s" % (type(e).__name__, e)
        row["wall_s"] = time.perf_counter() - start
        row["worker"] = "%s:%d" % (socket.gethostname(), os.getpid())
        return row


# ---- the rows on disk ----

def _cell(v):
    if v is None:
        return ""
    if isinstance(v, (list, dict)):
        return json.dumps(v)
    if isinstance(v, float):
        return repr(v)
    return str(v)


class Rows:
    """DIR/rows.csv and DIR/rows.jsonl, appended one whole line per run, each line with a single
    write: an interrupted sweep leaves complete lines only. The CSV's header is the spec's."""

    def __init__(self, folder, columns, resume):
        self.columns = columns
        self.csv_path = os.path.join(folder, ROWS_CSV)
        self.jsonl_path = os.path.join(folder, ROWS_JSONL)
        self.done = []
        if resume and os.path.exists(self.jsonl_path):
            with open(self.jsonl_path) as f:
                for line in f:
                    if line.endswith("\n"):  # only a killed process leaves a line without one
                        self.done.append(json.loads(line))
        # The CSV is rewritten from the JSON lines, so that both hold the same rows.
        tmp = self.csv_path + ".tmp"
        with open(tmp, "w", newline="") as f:
            f.write(self._csv_line(columns))
            for r in self.done:
                f.write(self._csv_line([_cell(r.get(c)) for c in columns]))
        with open(self.jsonl_path + ".tmp", "w") as f:
            for r in self.done:
                f.write(json.dumps(r) + "\n")
        os.replace(self.jsonl_path + ".tmp", self.jsonl_path)
        os.replace(tmp, self.csv_path)
        self._csv = os.open(self.csv_path, os.O_WRONLY | os.O_APPEND)
        self._jsonl = os.open(self.jsonl_path, os.O_WRONLY | os.O_APPEND)

    @staticmethod
    def _csv_line(cells):
        buf = io.StringIO()
        csv.writer(buf, lineterminator="\n").writerow(cells)
        return buf.getvalue()

    def add(self, row):
        row = {c: row.get(c) for c in self.columns}
        for fd, text in ((self._jsonl, json.dumps(row) + "\n"),
                         (self._csv, self._csv_line([_cell(row[c]) for c in self.columns]))):
            data = text.encode()
            while data:
                data = data[os.write(fd, data):]
        self.done.append(row)

    def close(self):
        for fd in (self._csv, self._jsonl):
            os.close(fd)


# ---- the sweep ----

class _Stop:
    """SIGINT and SIGTERM end the sweep after the row being written: the handler only notes it."""

    def __init__(self):
        self.signal = None
        self._old = {}

    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            for s in (signal.SIGINT, signal.SIGTERM):
                self._old[s] = signal.signal(s, self._note)
        return self

    def _note(self, signum, frame):
        self.signal = signum

    def __exit__(self, *exc):
        for s, h in self._old.items():
            signal.signal(s, h)
        return False


def _progress(total, enabled):
    if not enabled:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="run", file=sys.stderr, dynamic_ncols=True)


def _has_bokeh():
    import importlib.util

    return importlib.util.find_spec("bokeh") is not None


def _dashboard(client, say):
    # The scheduler serves its web pages without bokeh too, but the dashboard needs it there.
    services = client.scheduler_info().get("services", {})
    if "dashboard" in services and client.run_on_scheduler(_has_bokeh):
        say("Dask dashboard: %s" % client.dashboard_link)
    else:
        say("Dask dashboard: not available (it needs bokeh, which Debian 12 does not package)")


# Dask's statistical profiler samples the running task's stack every 10 ms, in a thread that
# takes the GIL from the run's Python metrics: off, as on a cluster started with
# DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED=False (README, "Sweeps"). And the nanny's
# environment for its worker without Dask's MALLOC_TRIM_THRESHOLD_ of 64 KiB, with which glibc
# hands freed memory back to the system so eagerly that the runs, short-lived numpy arrays in
# their thousands, took 5 to 10 % more processor time; the one-thread numerical libraries stay.
WORKER_CONFIG = {
    "distributed.worker.profile.enabled": False,
    "distributed.nanny.pre-spawn-environ": {
        "OMP_NUM_THREADS": 1, "MKL_NUM_THREADS": 1, "OPENBLAS_NUM_THREADS": 1},
}


def _local_cluster(workers):
    import logging

    import dask
    from distributed import LocalCluster

    dask.config.set(WORKER_CONFIG)
    # One single-threaded worker process per core, on loopback only.
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address="127.0.0.1:0",
                        silence_logs=logging.ERROR)


def _run_on_dask(todo, rows, stop, bar, scheduler, workers, say):
    from distributed import Client, as_completed

    # The package must import in the local workers as here, wherever it was found.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [package_parent] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    cluster = None if scheduler else _local_cluster(workers)
    client = Client(scheduler or cluster)
    try:
        say("Dask scheduler: %s, %d workers" % (client.scheduler.address,
                                                len(client.scheduler_info()["workers"])))
        _dashboard(client, say)
        # A window of runs in flight, topped up as they complete: the scheduler holds a few
        # documents per worker, not the whole sweep's (10^5 runs would be gigabytes).
        window = max(MIN_IN_FLIGHT, IN_FLIGHT_PER_WORKER * len(client.scheduler_info()["workers"]))
        queue = iter(todo)
        futures = {}

        def submit(count):
            for run in itertools.islice(queue, count):
                future = client.submit(run_task, run, key="velmora-run-%s" % run["run"],
                                       pure=False)
                futures[future] = run
                yield future

        # The results come in the background as the runs complete, not one request each.
        pending = as_completed(list(submit(window)), with_results=True, raise_errors=False)
        while not pending.is_empty() and stop.signal is None:
            batch = pending.next_batch(block=False)
            if not batch:
                time.sleep(0.05)
                continue
            for future in submit(len(batch)):
                pending.add(future)
            for future, result in batch:
                run = futures.pop(future)
                if future.status == "error":  # the task never returned: its workers kept dying
                    e = result[1]
                    result = dict(_sweep_plan.identity(run),
                                  error="%s: %s" % (type(e).__name__, e))
                rows.add(result)
                if bar is not None:
                    bar.update(1)
        if futures:
            client.cancel(list(futures))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def _write_atomic(path, text):
    tmp = "%s.tmp-%d" % (path, os.getpid())
    try:
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def remove_outputs(folder):
    """Removes a sweep's files from its folder (nothing else), so that it may start afresh."""
    for name in OUTPUT_FILES:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            os.remove(path)


def sweep(spec, out, scheduler=None, workers=None, resume=False, serial=False, progress=True,
          say=print):
    """Runs a sweep spec (a dict, or the path of a JSON file, whose folder file names are
    relative to) into the folder `out`; returns {"runs", "ran", "failed", "interrupted",
    "rows"}. Serial runs every run in this process without Dask; otherwise on the Dask
    scheduler at `scheduler`, or on a LocalCluster of `workers` single-threaded worker processes
    (default: one per core). An existing sweep in `out` is continued only with resume=True.
    A bad spec raises SpecError."""
    from . import _sweep_report

    here = "."
    if not isinstance(spec, dict):
        here = os.path.dirname(os.path.abspath(spec))
        try:
            with open(spec) as f:
                spec = json.load(f)
        except (OSError, ValueError) as e:
            raise SpecError("%s: %s" % (spec, e))
    runs, columns = _sweep_plan.expand(spec, here)
    os.makedirs(out, exist_ok=True)
    spec_text = json.dumps(spec, indent=2, sort_keys=True) + "\n"
    spec_copy = os.path.join(out, SPEC_COPY)
    if os.path.exists(os.path.join(out, ROWS_JSONL)):
        if not resume:
            raise SpecError("%s holds a sweep's rows: give --resume to run what is missing, or "
                            "another --out" % out)
        with open(spec_copy) as f:
            if json.load(f) != spec:
                raise SpecError("%s holds a sweep of another spec (%s): --resume continues the "
                                "same spec only" % (out, spec_copy))
    _write_atomic(spec_copy, spec_text)
    rows = Rows(out, columns, resume)
    try:
        done = {r["run"] for r in rows.done}
        todo = [r for r in runs if r["run"] not in done]
        say("velmora-sweep: %d runs, %d to run" % (len(runs), len(todo)))
        before = len(rows.done)
        bar = _progress(len(todo), progress) if todo else None
        with _Stop() as stop:
            if serial or not todo:
                for run in todo:
                    if stop.signal is not None:
                        break
                    rows.add(run_task(run))
                    if bar is not None:
                        bar.update(1)
            else:
                _run_on_dask(todo, rows, stop, bar, scheduler,
                             workers or len(os.sched_getaffinity(0)), say)
        if bar is not None:
            bar.close()
    finally:
        rows.close()
    interrupted = stop.signal is not None
    # A row of a run the spec no longer has (a scenario file edited since: another run key)
    # stays in the files but leaves the result and the summary.
    current = {r["run"] for r in runs}
    kept = [r for r in rows.done if r["run"] in current]
    result = {"runs": len(runs), "ran": len(rows.done) - before, "done": len(kept),
              "failed": sum(1 for r in kept if r.get("error")), "interrupted": interrupted,
              "rows": sorted(kept, key=lambda r: r["index"])}
    if not interrupted:
        _sweep_report.write(out, result["rows"], spec, say)
    return result


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="velmora-sweep", description="Runs a sweep spec's scenarios, seeds, profiles and "
        "recordings on Dask, one result row per run (README, \"Sweeps\").",
        epilog="The spec is a JSON object: scenarios (built-in names, scenario files, or "
        "\"all\"), seeds (\"1-8\"), recordings (files or globs), profiles (a list of bases, "
        "or {\"base\": ..., \"grid\": {FIELD: [VALUES]}} or {\"base\": ..., "
        "\"combinations\": {NAME: {FIELD: VALUE}}}), params (the scenarios' host parameters) "
        "and replay (velmora-replay's options) in the same forms, figures (the columns to keep). "
        "DIR receives rows.csv and rows.jsonl, a row per run as it completes, then summary.md, "
        "summary.json and sweep.html. Exit status: 0 every run succeeded, 1 some failed (their "
        "rows hold the error), 2 a bad spec or command line, 130 interrupted (--resume runs the "
        "rest).")
    parser.add_argument("spec", help="the sweep spec (JSON)")
    parser.add_argument("--out", required=True, help="the folder of the rows and the summary")
    parser.add_argument("--scheduler", help="an existing Dask scheduler, tcp://HOST:PORT")
    parser.add_argument("--workers", type=int, help="local worker processes (default: one per core)")
    parser.add_argument("--resume", action="store_true", help="run only the runs without a row")
    parser.add_argument("--serial", action="store_true", help="run in this process, without Dask")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers: at least 1")
    if args.scheduler and (args.serial or args.workers):
        parser.error("--scheduler runs on that cluster's workers: not with --serial or --workers")
    try:
        result = sweep(args.spec, args.out, args.scheduler, args.workers, args.resume,
                       args.serial, not args.no_progress)
    except (SpecError, OSError) as e:
        print("velmora-sweep: %s" % e, file=sys.stderr)
        return 2
    print("velmora-sweep: %d of %d runs done (%d now), %d failed%s" % (
        result["done"], result["runs"], result["ran"], result["failed"],
        ", interrupted: --resume runs the rest" if result["interrupted"] else ""))
    if result["interrupted"]:
        return EXIT_INTERRUPTED
    return 1 if result["failed"] else 0


if __name__ == "__main__":  # python3 -m velmora._sweep: the tasks must come from the package
    from velmora import _sweep

    sys.exit(_sweep.main())

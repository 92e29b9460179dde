#!/usr/bin/python3
"""velmora-sweep on 1, 2, 4 and 8 workers against the same runs done directly.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/sweep_benchmark.py
        [--workers 1,2,4,8] [--seeds 32] [--out out/sweep-bench]

The runs: four built-in scenarios (crossing, fighter, beam, zones) x seeds 1..32 x the default
and radar profiles, 256 scenario runs, each a simulation through the library and its metrics
with the clairvoyant reference, as velmora-sweep runs them.

- Direct: the 256 runs one after the other in this process, calling the task function itself
  (velmora._sweep.run_task) with no Dask, no rows file and no summary: the work alone.
- Sweep on N workers: velmora.sweep(spec, workers=N) from the call to its return, so with
  starting and closing the LocalCluster, writing the rows as they come and the summary and page
  at the end; and the same LocalCluster started and closed alone, whose time is given apart.
- Throughput: runs per second. Against linear: the throughput over N times the direct one.
- Overhead per task on one worker: (the sweep's time without the cluster's start and close -
  the direct time) / 256, and as a share of the mean direct run. Each task's own time inside
  its worker (the row's wall_s) gives the mean and the slowest run. Apart: the direct loop run
  as one single task in a one-worker cluster, which tells what the worker's process and thread
  cost from what Dask costs per task; and the direct loop once more, for the drift of the load.
- Idle per task: the workers' time outside a task (N x (sweep - cluster) - the tasks' own
  times) per run: what Dask and the rows take between runs, whatever the load does to the runs
  themselves.

The machine's load average is printed beside every line: on a shared machine other work takes
cores, and the figures for many workers say as much about that as about the sweep.
"""

import argparse
import os
import shutil
import statistics
import tempfile
import time

import velmora
from velmora import _sweep, _sweep_plan

SCENARIOS = ["crossing", "fighter", "beam", "zones"]


def spec(seeds):
    return {"scenarios": SCENARIOS, "seeds": "1-%d" % seeds, "profiles": ["default", "radar"]}


def direct(runs):
    start = time.perf_counter()
    rows = [_sweep.run_task(r) for r in runs]
    elapsed = time.perf_counter() - start
    assert not any(r["error"] for r in rows)
    return elapsed, rows


def _all_in_one(runs):
    start = time.perf_counter()
    for r in runs:
        _sweep.run_task(r)
    return time.perf_counter() - start


def in_one_task(runs):
    """The direct loop as one task of a one-worker LocalCluster: the worker's process and thread
    without Dask's per-task work."""
    from distributed import Client

    cluster = _sweep._local_cluster(1)
    try:
        with Client(cluster) as client:
            return client.submit(_all_in_one, runs, pure=False).result()
    finally:
        cluster.close()


def cluster_alone(workers):
    start = time.perf_counter()
    cluster = _sweep._local_cluster(workers)
    from distributed import Client

    with Client(cluster) as client:
        client.wait_for_workers(workers)
    cluster.close()
    return time.perf_counter() - start


def on_dask(the_spec, workers, out):
    folder = os.path.join(out, "w%d" % workers)
    shutil.rmtree(folder, ignore_errors=True)
    start = time.perf_counter()
    result = velmora.sweep(the_spec, folder, workers=workers, progress=False, quiet=True)
    elapsed = time.perf_counter() - start
    assert result["failed"] == 0 and result["done"] == result["runs"]
    return elapsed, result["rows"]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--seeds", type=int, default=32)
    parser.add_argument("--out", default=None, help="where the sweeps write (default: a "
                        "temporary folder, removed)")
    args = parser.parse_args(argv)
    the_spec = spec(args.seeds)
    runs, _ = _sweep_plan.expand(the_spec)
    out = args.out or tempfile.mkdtemp(prefix="velmora-sweep-bench-")
    try:
        load = os.getloadavg()[0]
        t_direct, rows = direct(runs)
        walls = [r["wall_s"] for r in rows]
        per_run = t_direct / len(runs)
        print("%d runs; cores %d; direct: %.1f s, %.3f s a run (slowest %.2f s), load %.1f"
              % (len(runs), len(os.sched_getaffinity(0)), t_direct, per_run, max(walls), load))
        print()
        print("| workers | sweep [s] | cluster start+close [s] | runs/s | x linear | "
              "task mean / max [s] | idle per task [ms] | load before |")
        print("|---|---|---|---|---|---|---|---|")
        direct_rate = len(runs) / t_direct
        overhead = None
        for n in [int(w) for w in args.workers.split(",")]:
            load = os.getloadavg()[0]
            t_cluster = cluster_alone(n)
            t, rows = on_dask(the_spec, n, out)
            rate = len(runs) / t
            walls = [r["wall_s"] for r in rows]
            idle = (n * (t - t_cluster) - sum(walls)) / len(runs)
            print("| %d | %.1f | %.1f | %.2f | %.2f | %.3f / %.2f | %.1f | %.1f |" % (
                n, t, t_cluster, rate, rate / (n * direct_rate), statistics.mean(walls),
                max(walls), 1000 * idle, load))
            if n == 1:
                overhead = (t - t_cluster - t_direct) / len(runs)
        if overhead is not None:
            load = os.getloadavg()[0]
            t_one = in_one_task(runs)
            t_again, _ = direct(runs)
            print()
            print("overhead per task on one worker: %.1f ms, %.1f %% of a direct run (%.0f ms)"
                  % (1000 * overhead, 100 * overhead / per_run, 1000 * per_run))
            print("the direct loop as one task in a worker: %.1f s (%.1f ms a run more than "
                  "direct), load %.1f; direct again: %.1f s, load %.1f"
                  % (t_one, 1000 * (t_one - t_direct) / len(runs), load, t_again,
                     os.getloadavg()[0]))
    finally:
        if args.out is None:
            shutil.rmtree(out, ignore_errors=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

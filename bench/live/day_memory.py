#!/usr/bin/python3
"""velmora-live's memory over a day of traffic: the one-hour recording looped LOOPS times by
velmora-replay --send at SPEED x into velmora-live on loopback (each loop's times start again,
which velmora-live takes as a new timeline: every track ends and a fresh processor starts).
velmora-live's resident memory (VmRSS) is sampled every few seconds; printed per simulated
hour: the largest sample, then the start and the end, and the tool's own counters.

    /usr/bin/python3 bench/live/day_memory.py --live build/release/tools/velmora-live \\
        --replay build/release/tools/velmora-replay --recording REC [--loops 24] [--speed 20]
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--live", required=True)
    ap.add_argument("--replay", required=True)
    ap.add_argument("--recording", required=True)
    ap.add_argument("--loops", type=int, default=24)
    ap.add_argument("--speed", type=float, default=20)
    ap.add_argument("--every", type=float, default=5.0, help="seconds between samples")
    args = ap.parse_args()
    sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # the CAT062 goes here, unread
    sink.bind(("127.0.0.1", 0))
    feed = free_udp_port()
    hour_wall = 3600.0 / args.speed
    with tempfile.TemporaryDirectory() as tmp:
        stats = os.path.join(tmp, "stats.json")
        live = subprocess.Popen([args.live, "--listen", "127.0.0.1:%d" % feed, "--cat062",
                                 "127.0.0.1:%d" % sink.getsockname()[1], "--site", "41.297,2.078,30",
                                 "--turn-period", "4", "--stats", stats, "--quiet",
                                 "--exit-after", str(hour_wall * args.loops + 600)])
        time.sleep(1.0)
        start = time.monotonic()
        sender = subprocess.Popen([args.replay, args.recording, "--send", "udp://127.0.0.1:%d" % feed,
                                   "--speed", str(args.speed), "--loops", str(args.loops), "--quiet"])
        samples = []
        try:
            while sender.poll() is None:
                samples.append((time.monotonic() - start, rss_kib(live.pid)))
                time.sleep(args.every)
            samples.append((time.monotonic() - start, rss_kib(live.pid)))
        finally:
            if sender.poll() is None:
                sender.kill()
            live.send_signal(signal.SIGTERM)
            live.wait(timeout=120)
        with open(stats) as f:
            s = json.load(f)
    print("hour  max RSS [MiB]  first  last")
    for h in range(args.loops):
        hour = [kib for t, kib in samples if h * hour_wall <= t < (h + 1) * hour_wall]
        if hour:
            print("%4d  %13.1f  %5.1f  %5.1f" % (h + 1, max(hour) / 1024, hour[0] / 1024, hour[-1] / 1024))
    keys = ("datagrams", "lost_datagrams", "timeline_restarts", "search_cycles", "track_records",
            "end_records", "max_rss_kib", "output_latency_p50_ms", "output_latency_p99_ms",
            "output_latency_max_ms")
    print(json.dumps({k: s[k] for k in keys}))
    return 0


if __name__ == "__main__":
    sys.exit(main())

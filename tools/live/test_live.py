#!/usr/bin/python3
"""velmora-live end to end on loopback: the recording played by velmora-replay --send into
velmora-live at high speed gives the offline replay's tracks, compared through tshark's
decoding of the CAT062 that came out; while the feed runs, headless Chromium (driven through
its DevTools protocol) loads the live page, which must show tracks. Skips (77) without the recording, tshark or Chromium.

    test_live.py --live BIN --replay BIN --recording FILE --out DIR [--speed N] [--minutes M]

Every process is bounded in time and every socket is on 127.0.0.1.
"""
import argparse
import base64
import csv
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "view"))
import test_view  # noqa: E402  (the page test's Chromium arguments and status reader)

SKIP = 77
SITE = "41.297,2.078,30"
TURN = "4"


def free_port(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Receiver(threading.Thread):
    """The CAT062 datagrams sent to a loopback port, in arrival order."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.datagrams = []
        self.stop = False

    def run(self):
        while not self.stop:
            try:
                self.datagrams.append(self.sock.recv(65536))
            except socket.timeout:
                pass


def write_pcap(path, datagrams):
    """Ethernet/IPv4/UDP frames to port 8600, which tshark decodes as ASTERIX."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
        for i, d in enumerate(datagrams):
            udp = struct.pack(">HHHH", 40000, 8600, 8 + len(d), 0) + d
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), i & 0xffff, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
            frame = b"\0" * 12 + b"\x08\x00" + ip + udp
            f.write(struct.pack("<IIII", i, 0, len(frame), len(frame)) + frame)


def cat062_records(tshark, pcap):
    out = subprocess.run([tshark, "-n", "-r", pcap, "-T", "json", "--no-duplicate-keys", "-J",
                          "asterix"], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    records = []
    for p in json.loads(out.stdout):
        blocks = p["_source"]["layers"]["asterix"]
        for b in blocks if isinstance(blocks, list) else [blocks]:
            assert b["asterix.category"] == "62"
            m = b["asterix.message"]
            records.extend(m if isinstance(m, list) else [m])
    return records


def expected_records(folder):
    """The CAT062 records the offline replay's rows.csv makes, in order: per cycle the last
    element of each row (the track's estimate) and an end per deleted id."""
    plots = {}
    with open(os.path.join(folder, "plots.csv")) as f:
        for r in csv.DictReader(f):
            plots[int(r["serial"])] = r
    out = []
    rows = {}
    with open(os.path.join(folder, "rows.csv")) as f:
        for r in csv.DictReader(f):
            if r["kind"] == "track":
                key = (r["call"], r["row"])
                if key not in rows:
                    rows[key] = len(out)
                    out.append(None)
                out[rows[key]] = dict(r, end=False, fresh=int(r["point_count"]) > 1,
                                      plot=plots.get(int(r["plot_serial"])))
            elif r["kind"] == "deleted":
                out.append({"track_id": r["track_id"], "end": True})
    return out


def check_tracks(records, expected):
    def item(m, name):
        return m.get("asterix.062_" + name)

    def num(m, name, field):
        return float(item(m, name)["asterix.062_%s_%s" % (name, field)])

    assert len(records) >= len(expected), (len(records), len(expected))
    live = set()
    for i, e in enumerate(expected):
        m = records[i]
        where = "record %d (track %s)" % (i, e["track_id"])
        tn = int(item(m, "040")["asterix.062_040_VALUE"], 0)
        assert tn == int(e["track_id"]), where + ": track number %d" % tn
        status = item(m, "080")
        assert int(status["asterix.062_080_TSE"]) == (1 if e["end"] else 0), where
        if e["end"]:
            live.discard(tn)
            continue
        live.add(tn)
        # rows.csv holds x, y to 0.01 m, vx, vy to 0.001 m/s and the time to 0.001 s.
        assert abs(num(m, "100", "X") - float(e["y"])) <= 0.25 + 0.006, where
        assert abs(num(m, "100", "Y") - float(e["x"])) <= 0.25 + 0.006, where
        assert abs(num(m, "185", "VX") - float(e["vy"])) <= 0.125 + 0.0006, where
        assert abs(num(m, "185", "VY") - float(e["vx"])) <= 0.125 + 0.0006, where
        assert abs(num(m, "070", "VALUE") - float(e["time_s"]) % 86400) <= 1 / 256 + 0.0006, where
        assert int(status["asterix.062_080_TSB"]) == (1 if e["fresh"] else 0), where
        assert int(status["asterix.062_080_CST"]) == (1 if e["updated"] == "0" else 0), where
        adr = item(m, "380")
        assert (adr["asterix.062_380_ADR"]["asterix.062_380_ADR_VALUE"][2:] if adr else "") == \
            e["identity"], where
        p = e["plot"]
        fl = item(m, "136")
        if p is not None and p["flight_level"]:
            assert fl and abs(num(m, "136", "VALUE") - float(p["flight_level"])) <= 0.125 + 0.006, where
        else:
            assert fl is None, where
    # After the replay's last cycle, only the ends of the tracks still alive.
    tail = records[len(expected):]
    ends = sorted(int(item(m, "040")["asterix.062_040_VALUE"], 0) for m in tail)
    assert all(int(item(m, "080")["asterix.062_080_TSE"]) == 1 for m in tail)
    assert ends == sorted(live), (ends, sorted(live))
    return len(expected), len(tail)


class DevTools:
    """Chromium's DevTools protocol over a minimal WebSocket client (the standard library has
    none): enough to navigate a page, evaluate an expression and take a screenshot, each
    answer awaited with a deadline."""

    def __init__(self, ws_url, timeout=60):
        host, rest = ws_url[len("ws://"):].split("/", 1)
        addr, port = host.split(":")
        self.sock = socket.create_connection((addr, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (rest, host, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        assert b" 101 " in head.split(b"\r\n")[0], head
        self.next_id = 0

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            assert chunk, "DevTools closed the connection"
            data += chunk
        return data

    def _send(self, text):
        payload = text.encode()
        n = len(payload)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _message(self):
        data = b""
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7f
            if n == 126:
                n = struct.unpack(">H", self._exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exact(8))[0]
            data += self._exact(n)
            if b0 & 0x80:
                return json.loads(data)

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            m = self._message()
            if m.get("id") == self.next_id:
                assert "error" not in m, m
                return m["result"]


def check_page(chromium, url, out):
    """The live page in headless Chromium while the feed runs, through the DevTools protocol
    (a screenshot flag would wait on the event stream, which never ends): it must report no
    error, a few turns received and tracks drawn on both maps, and its screenshot must hold
    coloured tracks in both."""
    shot = os.path.join(out, "live.png")
    # Chromium's helper processes may still write into the profile for a moment after the
    # browser is killed: its whole process group is ended and waited for, and what they leave
    # does not fail the cleanup.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        args = [a for a in test_view.chromium_args(profile) if not a.startswith("--virtual-time")]
        browser = subprocess.Popen([chromium] + args + ["--remote-debugging-port=0",
                                                        "about:blank"],
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            deadline = time.monotonic() + 60
            port = None
            while port is None and time.monotonic() < deadline:
                line = browser.stderr.readline()
                if "DevTools listening on ws://" in line:
                    port = int(line.split("ws://127.0.0.1:")[1].split("/")[0])
            assert port, "Chromium gave no DevTools address"
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=30) as r:
                pages = [p for p in json.load(r) if p["type"] == "page"]
            tools = DevTools(pages[0]["webSocketDebuggerUrl"])
            tools.call("Emulation.setDeviceMetricsOverride", width=test_view.WINDOW[0],
                       height=test_view.WINDOW[1], deviceScaleFactor=1, mobile=False)
            tools.call("Page.navigate", url=url)
            status = None
            while time.monotonic() < deadline:
                value = tools.call("Runtime.evaluate", returnByValue=True,
                                   expression="JSON.stringify(window.velmoraLive || null)")
                status = json.loads(value["result"].get("value") or "null")
                if status and status["ready"] and status["turns"] >= 3:
                    break
                time.sleep(0.3)
            assert status and status["ready"] and status["turns"] >= 3, status
            assert not status["errors"], status["errors"]
            assert status["drawn"]["library"] > 0 and status["drawn"]["radar"] > 0, status
            png = tools.call("Page.captureScreenshot", format="png")["data"]
            with open(shot, "wb") as f:
                f.write(base64.b64decode(png))
        finally:
            try:
                os.killpg(browser.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            browser.wait(timeout=30)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:  # the group's last helper gone
                try:
                    os.killpg(browser.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
    left = test_view.check_screenshot(shot)
    import matplotlib.image
    img = matplotlib.image.imread(shot)[..., :3]
    right = img[130:720, img.shape[1] // 2 + 60:]
    coloured = int(((right.max(axis=2) - right.min(axis=2)) > 0.3).sum())
    assert coloured > 300, "only %d coloured pixels in the radar's map" % coloured
    return status, left, coloured, shot


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--live", required=True)
    ap.add_argument("--replay", required=True)
    ap.add_argument("--recording", required=True)
    ap.add_argument("--tshark", default="tshark")
    ap.add_argument("--out", required=True)
    ap.add_argument("--speed", type=float, default=100)
    args = ap.parse_args()
    tshark = shutil.which(args.tshark) if args.tshark else None
    if not os.path.exists(args.recording) or not tshark:
        print("skipped: no recording at %s or no tshark" % args.recording)
        return SKIP
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)

    # The offline replay runs beside the live one (separate processes, separate processors).
    offline = os.path.join(args.out, "offline")
    replay = subprocess.Popen([args.replay, args.recording, "--out", offline, "--turn-period", TURN,
                               "--no-view", "--quiet"])
    receiver = Receiver()
    receiver.start()
    feed_port = free_port(socket.SOCK_DGRAM)
    http_port = free_port(socket.SOCK_STREAM)
    stats = os.path.join(args.out, "live_stats.json")
    live = subprocess.Popen([args.live, "--listen", "127.0.0.1:%d" % feed_port,
                             "--cat062", "127.0.0.1:%d" % receiver.port, "--site", SITE,
                             "--turn-period", TURN, "--http", str(http_port), "--stats", stats,
                             "--idle-exit", "60", "--exit-after", "600", "--quiet"])
    try:
        time.sleep(1.0)
        sender = subprocess.Popen([args.replay, args.recording, "--send",
                                   "udp://127.0.0.1:%d" % feed_port, "--speed", str(args.speed),
                                   "--quiet"])
        if chromium:
            time.sleep(4.0)  # a few turns drawn
            status, left, right, shot = check_page(chromium, "http://127.0.0.1:%d/" % http_port,
                                                   args.out)
            print("live page: %d turns received, %d library and %d radar tracks drawn, %d and %d "
                  "coloured pixels in the two maps -> %s"
                  % (status["turns"], status["drawn"]["library"], status["drawn"]["radar"], left,
                     right, shot))
        else:
            print("live page not checked: Debian's chromium is not installed")
        assert sender.wait(timeout=900) == 0
        time.sleep(1.0)
        live.send_signal(signal.SIGTERM)
        assert live.wait(timeout=120) == 0, "velmora-live did not end cleanly on SIGTERM"
        assert replay.wait(timeout=900) == 0
    finally:
        for p in (live, replay):
            if p.poll() is None:
                p.kill()
        receiver.stop = True
        receiver.join()

    with open(stats) as f:
        s = json.load(f)
    with open(os.path.join(offline, "run.json")) as f:
        run = json.load(f)
    for key in ("lost_datagrams", "late_dropped", "flood_dropped", "malformed_datagrams",
                "strays", "timeline_restarts", "cat062_refused"):
        assert s[key] == 0, (key, s[key])
    if chromium:
        assert s["page_events"] > 0, "the page got no turn"
    assert s["sent"] == run["reports_sent"], (s["sent"], run["reports_sent"])
    assert s["search_cycles"] == run["search_cycles"], (s["search_cycles"], run["search_cycles"])
    pcap = os.path.join(args.out, "cat062.pcap")
    write_pcap(pcap, receiver.datagrams)
    records = cat062_records(tshark, pcap)
    same, ends = check_tracks(records, expected_records(offline))
    print("velmora-live: %d CAT062 records equal the offline replay's rows, then %d ends; "
          "output latency p50 %.3f ms, p99 %.3f ms (this build)"
          % (same, ends, s["output_latency_p50_ms"], s["output_latency_p99_ms"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

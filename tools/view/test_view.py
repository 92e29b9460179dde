#!/usr/bin/python3
"""The pages velmora-sim and velmora-replay write, loaded in headless Chromium.

    test_view.py --sim VELMORA_SIM --replay VELMORA_REPLAY --recording-writer PROGRAM
                 --tshark TSHARK --out DIR

For a simulated run and a replay of a small recording: the tool writes view.html by default;
Chromium loads it with no console message and no script error and reports it drawn; the page's
embedded data holds exactly the run's plots and track estimates (plots.csv, rows.csv); its
first drawing shows every plot and every track of the run, and a window of five scans the plots
of those scans; a track's hover names its id, speed and course, and the model probabilities when
rows.csv has them; a screenshot has coloured track pixels in the left map. Also: --no-view writes no page, and a missing interpreter stops the tool
with a message that names --no-view. Exits 77 (skipped) without Chromium.
"""

import argparse
import csv
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]

import velmora_metrics  # noqa: E402

SKIP = 77
DAY = 86400.0
WINDOW = (1400, 1300)


def chromium_args(user_data_dir):
    args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + user_data_dir, "--hide-scrollbars",
            "--window-size=%d,%d" % WINDOW, "--virtual-time-budget=20000",
            "--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:  # Chromium's sandbox refuses to run as root
        args.append("--no-sandbox")
    return args


class StatusParser(html.parser.HTMLParser):
    """The text of the page's <pre id="velmora-status"> in a dumped DOM."""

    def __init__(self):
        super().__init__()
        self.inside, self.text = False, None

    def handle_starttag(self, tag, attrs):
        self.inside = dict(attrs).get("id") == "velmora-status"

    def handle_data(self, data):
        if self.inside:
            self.text = (self.text or "") + data

    def handle_endtag(self, tag):
        self.inside = False


def load(chromium, page, screenshot):
    """(status the page reported, console lines) after loading page; writes the screenshot."""
    url = "file://" + os.path.abspath(page)
    with tempfile.TemporaryDirectory() as profile:
        dom = subprocess.run([chromium] + chromium_args(profile) + ["--dump-dom", url],
                             capture_output=True, text=True, timeout=120)
    with tempfile.TemporaryDirectory() as profile:
        shot = subprocess.run([chromium] + chromium_args(profile) + ["--screenshot=" + screenshot, url],
                              capture_output=True, text=True, timeout=120)
    assert dom.returncode == 0 and shot.returncode == 0, dom.stderr + shot.stderr
    console = [line for line in (dom.stderr + shot.stderr).splitlines() if ":CONSOLE" in line]
    parser = StatusParser()
    parser.feed(dom.stdout)
    assert parser.text, "the page wrote no status: " + dom.stderr[-2000:]
    return json.loads(parser.text), console


def embedded(page):
    with open(page) as f:
        text = f.read()
    start = text.index('<script id="velmora-data" type="application/json">')
    start = text.index(">", start) + 1
    return json.loads(text[start:text.index("</script>", start)])


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def check_data(data, folder, to_map):
    """The page holds every plot where plots.csv has it and every track estimate of rows.csv."""
    plots = read_csv(os.path.join(folder, "plots.csv"))
    p = data["plots"]
    assert p["serial"] == [int(r["serial"]) for r in plots]
    for i, r in enumerate(plots):
        h, v = to_map(float(r["x"]), float(r["y"]))
        assert abs(p["h"][i] - h / 1000) < 6e-4 and abs(p["v"][i] - v / 1000) < 6e-4, (i, r)
        # Times on the host's clock, counted on past midnight where the radar's clock wraps.
        assert abs((p["t"][i] - int(r["time_ms"]) / 1000 + 1) % DAY - 1) < 6e-4
        if "track_id" in r:  # the replay says which library track took each plot
            taken = data["tracks"][p["track"][i]]["id"] if p["track"][i] >= 0 else None
            assert taken == (int(r["track_id"]) if r["track_id"] else None), (i, r)

    rows = read_csv(os.path.join(folder, "rows.csv"))
    lives = velmora_metrics.track_lifetimes(
        [{"kind": r["kind"], "track_id": int(r["track_id"]), "mode": int(r["mode"]),
          "point_count": int(r["point_count"] or 0), "element": int(r["element"] or 0),
          "row": r} for r in rows])
    expected = {}
    for life in lives:
        r = life["row"]
        if r["kind"] == "track":
            h, v = to_map(float(r["x"]), float(r["y"]))
            expected[(life["life"], round(float(r["time_s"]) % DAY, 3))] = (round(h / 1000, 3), round(v / 1000, 3))
    page = {}
    for tr in data["tracks"]:
        assert tr["life"].split(".")[0] == str(tr["id"])
        for t, h, v in zip(tr["t"], tr["h"], tr["v"]):
            page[(tr["life"], round(t % DAY, 3))] = (h, v)
        assert tr["t"] == sorted(tr["t"])  # no step back at midnight
    assert set(page) == set(expected), sorted(set(page) ^ set(expected))[:5]
    # Where one estimate time appears in several rows the page keeps the latest row's, as here.
    assert all(abs(page[k][0] - expected[k][0]) < 2e-3 and abs(page[k][1] - expected[k][1]) < 2e-3
               for k in page)
    if os.path.exists(os.path.join(folder, "report.json")):
        # The red rings are the replay's impurity: purity = 1 - ringed / identified plots taken.
        with open(os.path.join(folder, "report.json")) as f:
            purity = json.load(f)["library"]["purity"]
        identified = sum(1 for i, t in enumerate(p["track"]) if t >= 0 and p["src"][i] > 0)
        assert abs(1 - sum(p["foreign"]) / identified - purity) < 1e-12, (purity, sum(p["foreign"]))
    return len(plots), len({k[0] for k in expected})


def check_screenshot(path):
    """The left map holds coloured (track) pixels: a blank or grey-only page has none."""
    import matplotlib.image

    img = matplotlib.image.imread(path)[..., :3]
    h, w = img.shape[:2]
    assert (h, w) == (WINDOW[1], WINDOW[0]), img.shape
    left_map = img[130:720, 60:w // 2]
    saturation = left_map.max(axis=2) - left_map.min(axis=2)
    coloured = int((saturation > 0.3).sum())
    non_white = float((img.min(axis=2) < 0.9).mean())
    assert coloured > 300, "only %d coloured pixels in the left map" % coloured
    assert non_white > 0.02, "the page is nearly blank (%.3f non-white)" % non_white
    return coloured


def check_page(chromium, page, folder, to_map, out):
    status, console = load(chromium, page, out)
    assert not console, "console messages:\n" + "\n".join(console)
    assert status["ready"] and not status["errors"], status
    n_plots, n_tracks = check_data(embedded(page), folder, to_map)
    shown = status["shown"]
    # A short run opens on every scan: every plot and every track is drawn.
    assert shown["window"] == 0 and shown["plots"] == n_plots and shown["tracks"] == n_tracks, (
        shown, n_plots, n_tracks)
    assert n_tracks > 0
    for word in ("track ", "speed ", " m/s", "course "):
        assert word in shown["hover"], shown["hover"]
    coloured = check_screenshot(out)
    print("%s: %d plots, %d tracks, %d coloured pixels -> %s" % (page, n_plots, n_tracks, coloured, out))


def check_window(chromium, page, folder, out):
    """Scan 30 with a window of 5 scans draws the plots and tracks of those five turns only."""
    status, console = load(chromium, page + "#scan=30&window=5", out)
    assert not console and status["ready"] and not status["errors"], (console, status)
    rows = read_csv(os.path.join(folder, "rows.csv"))
    cycles = sorted({float(r["sim_time_s"]) for r in rows if r["kind"] == "cycle" and r["mode"] == "1"})
    t0, t1 = cycles[24] + 1e-3, cycles[29] + 1e-3
    plots = [r for r in read_csv(os.path.join(folder, "plots.csv")) if t0 < int(r["time_ms"]) / 1000 <= t1]
    shown = status["shown"]
    assert (shown["scan"], shown["window"], shown["plots"]) == (29, 5, len(plots)), (shown, len(plots))
    assert 0 < shown["tracks"] and shown["track_points"] < sum(
        1 for r in rows if r["kind"] == "track"), shown


def check_probabilities(chromium, folder, out):
    """Model probabilities in rows.csv (columns model_probability_*) appear in a track's hover."""
    copy = os.path.join(out, "with-probabilities")
    shutil.copytree(folder, copy)
    rows = read_csv(os.path.join(copy, "rows.csv"))
    names = list(rows[0].keys()) + ["model_probability_cv", "model_probability_turn"]
    with open(os.path.join(copy, "rows.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, names)
        w.writeheader()
        for r in rows:
            track = r["kind"] == "track"
            w.writerow(dict(r, model_probability_cv="0.875" if track else "",
                            model_probability_turn="0.125" if track else ""))
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "velmora_view.py"), copy], check=True)
    status, console = load(chromium, os.path.join(copy, "view.html"), os.path.join(out, "probabilities.png"))
    assert not console and status["ready"], (console, status)
    assert "models cv 0.88, turn 0.13" in status["shown"]["hover"], status["shown"]["hover"]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--replay")
    ap.add_argument("--recording-writer")
    ap.add_argument("--tshark")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, QT_LOGGING_RULES="default.debug=false")

    # Without the page, and with no interpreter to write it.
    r = run([args.sim, "--builtin", "crossing", "--out", out + "/no-view", "--quiet", "--no-view"], env=env)
    assert r.returncode == 0 and not os.path.exists(out + "/no-view/crossing/view.html"), r.stderr
    r = run([args.sim, "--builtin", "crossing", "--out", out + "/no-python", "--quiet"],
            env=dict(env, VELMORA_PYTHON=out + "/no-such-python"))
    assert r.returncode == 1 and "--no-view" in r.stderr and "no-such-python" in r.stderr, r.stderr
    assert os.path.exists(out + "/no-python/crossing/rows.csv")  # the run itself is kept

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("skipped: Debian's chromium is not installed (scripts/lib/packages.sh, view_packages)")
        return SKIP

    # A simulated run: the beam scenario (tracks start and end, beam dwells, clutter).
    r = run([args.sim, "--builtin", "beam", "--profile", "radar", "--out", out, "--quiet"], env=env)
    assert r.returncode == 0, r.stderr
    check_page(chromium, out + "/beam/view.html", out + "/beam", lambda x, y: (x, y), out + "/beam.png")
    check_window(chromium, out + "/beam/view.html", out + "/beam", out + "/beam-window.png")
    check_probabilities(chromium, out + "/beam", out)

    if args.replay and args.tshark and os.path.exists(args.tshark):
        subprocess.run([args.recording_writer, out + "/fleet.ast"], check=True)
        r = run([args.replay, out + "/fleet.ast", "--out", out + "/replay", "--tshark", args.tshark,
                 "--quiet"], env=env)
        assert r.returncode == 0, r.stderr
        # x north, y east: east to the right, north up.
        check_page(chromium, out + "/replay/view.html", out + "/replay", lambda x, y: (y, x), out + "/replay.png")
    else:
        print("replay page not checked: no velmora-replay or tshark")
    return 0


if __name__ == "__main__":
    sys.exit(main())

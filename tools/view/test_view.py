#!/usr/bin/python3
"""The pages velmora-sim and velmora-replay write, loaded in headless Chromium.

    test_view.py --sim VELMORA_SIM --replay VELMORA_REPLAY --recording-writer PROGRAM
                 --tshark TSHARK --out DIR

For a simulated run and a replay of a small recording: the tool writes view.html by default;
Chromium loads it with no console message and no script error and reports it drawn; the page's
embedded data holds exactly the run's plots and track estimates (plots.csv, rows.csv); its
first drawing shows every plot and every track of the run, and a window of five scans the plots
of those scans; a track's hover names its id, speed and course, and the model probabilities when
rows.csv has them; a screenshot has coloured track pixels in the left map. What a user sees:
each track is drawn in the colour of the truth of the target most of its plots came from; the
zones scene's page draws its two exclusion zones where they are; zooming in (a zoom of the map,
as a drag does) draws every plot of the view where the whole map draws one in k; the search box
finds an aircraft by callsign and by Mode 3/A code, and a click on the per-aircraft panel
selects the aircraft of the row clicked. Pages of several scenarios share one plotly.js beside
their folders; a single page embeds it. Also: --no-view writes no page, and a missing
interpreter stops the tool with a message that names --no-view. Exits 77 (skipped) without
Chromium.
"""

import argparse
import csv
import html.parser
import json
import math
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


def load(chromium, page, screenshot=None):
    """(status the page reported, console lines) after loading page; writes the screenshot."""
    url = "file://" + os.path.abspath(page)
    with tempfile.TemporaryDirectory() as profile:
        dom = subprocess.run([chromium] + chromium_args(profile) + ["--dump-dom", url],
                             capture_output=True, text=True, timeout=120)
    stderr = dom.stderr
    assert dom.returncode == 0, stderr
    if screenshot:
        with tempfile.TemporaryDirectory() as profile:
            shot = subprocess.run([chromium] + chromium_args(profile) + ["--screenshot=" + screenshot, url],
                                  capture_output=True, text=True, timeout=120)
        assert shot.returncode == 0, shot.stderr
        stderr += shot.stderr
    console = [line for line in stderr.splitlines() if ":CONSOLE" in line]
    parser = StatusParser()
    parser.feed(dom.stdout)
    assert parser.text, "the page wrote no status: " + dom.stderr[-2000:]
    return json.loads(parser.text), console


def load_acting(chromium, page, actions):
    """Loads a copy of page whose extra script runs actions (JavaScript) once the page is drawn,
    as a user would act on it, then waits for the page to draw again; (status, console)."""
    with open(page) as f:
        text = f.read()
    script = ("<script>(function () { var n = 0; function go() { var s = window.velmoraView;"
              " if (!s || !s.ready) { if (++n < 800) setTimeout(go, 25); return; } %s }"
              " setTimeout(go, 25); })();</script></body>" % actions)
    acting = page[:-len(".html")] + "-acting.html"
    with open(acting, "w") as f:
        f.write(text.replace("</body>", script))
    try:
        return load(chromium, acting)
    finally:
        os.remove(acting)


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
    return status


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


def track_mains(folder):
    """Each track life's main target: the truth id most of the plots it took came from, from
    plots.csv and rows.csv (lives whose first two truth ids tie are left out)."""
    truth_of = {r["serial"]: r["truth_id"] for r in read_csv(os.path.join(folder, "plots.csv"))}
    rows = read_csv(os.path.join(folder, "rows.csv"))
    lives = velmora_metrics.track_lifetimes(
        [{"kind": r["kind"], "track_id": int(r["track_id"]), "mode": int(r["mode"]),
          "point_count": int(r["point_count"] or 0), "element": int(r["element"] or 0),
          "row": r} for r in rows])
    taken = {}  # plot serial -> the life that took it
    for life in lives:
        if life["row"]["kind"] == "track" and life["row"]["updated"] == "1":
            taken[life["row"]["plot_serial"]] = life["life"]
    counts = {}
    for serial, life in taken.items():
        c = counts.setdefault(life, {})
        c[truth_of[serial]] = c.get(truth_of[serial], 0) + 1
    mains = {}
    for life, c in counts.items():
        ranked = sorted(c.values(), reverse=True)
        if len(ranked) == 1 or ranked[0] > ranked[1]:
            mains[life] = max(c, key=c.get)
    return mains


def check_colours(status, page, folder):
    """A track is drawn in the colour its target's truth is drawn in; targets differ."""
    data = embedded(page)
    shown = status["shown"]
    truth = {int(k): c for k, c in shown["reference_colours"].items()}
    targets = {i: s for i, s in enumerate(data["sources"]) if s.startswith("target ")}
    assert set(truth) == set(targets), (truth, targets)
    assert len(set(truth.values())) == len(truth), truth  # one colour per target
    mains = track_mains(folder)
    checked = 0
    for tr in shown["track_colours"]:
        main = mains.get(tr["life"])
        if main is None:
            continue
        if main == "0":  # mostly clutter: no target's colour
            assert tr["colour"] not in truth.values(), tr
        else:
            assert tr["colour"] == truth[data["sources"].index("target " + main)], (tr, main, truth)
            checked += 1
    assert checked >= len(truth), (checked, truth)
    return checked


def check_zones(chromium, page, folder):
    """The zones scene's page draws its initiation and beam exclusion zones: outlines between
    their ranges, across their azimuths (the simulator's: from the x axis towards y)."""
    with open(os.path.join(folder, "scenario.json")) as f:
        params = json.load(f)["params"]
    status, console = load(chromium, page)
    assert not console and status["ready"] and not status["errors"], (console, status)
    areas = embedded(page)["zones"]["areas"]
    expected = [("init", z) for z in params["init_zones"]] + [("beam", z) for z in params["beam_zones"]]
    assert len(status["shown"]["zones"]) == len(expected) == len(areas) == 2, (status["shown"]["zones"], areas)
    for (kind, z), area in zip(expected, areas):
        assert area["kind"] == kind and area["label"] in status["shown"]["zones"], (area, status["shown"])
        r = [math.hypot(h, v) * 1000 for h, v in zip(area["h"], area["v"])]
        az = [math.degrees(math.atan2(v, h)) % 360 for h, v in zip(area["h"], area["v"])]
        assert abs(min(r) - z["range_min"]) < 2 and abs(max(r) - z["range_max"]) < 2, (r, z)
        assert abs(min(az) - z["azimuth_min"]) < 0.01 and abs(max(az) - z["azimuth_max"]) < 0.01, (az, z)


def check_thinning(chromium, page, folder):
    """The whole map of a long window draws one plot in k; a zoom (as a drag makes it) draws
    every plot of the view, and the view stays when the window changes."""
    full, console = load(chromium, page)
    assert not console and full["ready"] and not full["errors"], (console, full)
    assert full["shown"]["window"] == 0 and full["shown"]["step"] > 1, full["shown"]
    assert full["shown"]["plots_drawn"] <= embedded(page)["max_markers"] < full["shown"]["plots_in_view"]
    zoomed, console = load_acting(chromium, page, """
        Plotly.relayout(document.getElementById("maps"), {"xaxis.range": [0, 12], "yaxis.range": [0, 12]});
        var w = document.getElementById("window");
        [["60", 300], ["0", 600]].forEach(function (c) {
          setTimeout(function () { w.value = c[0]; w.dispatchEvent(new Event("change")); }, c[1]);
        });""")
    assert not console and not zoomed["errors"], (console, zoomed)
    view = zoomed["shown"]["view"]
    assert zoomed["shown"]["window"] == 0, zoomed["shown"]  # after a window of 60 scans
    # The axes keep a km a km: the zoom's box, widened to the map's shape.
    assert view[0] <= 0 and view[1] >= 12 and view[2] <= 0 and view[3] >= 12 and view[1] - view[0] < 20, view
    in_view = sum(1 for r in read_csv(os.path.join(folder, "plots.csv"))
                  if view[0] <= float(r["x"]) / 1000 <= view[1] and view[2] <= float(r["y"]) / 1000 <= view[3])
    shown = zoomed["shown"]
    assert shown["step"] == 1 and shown["plots_drawn"] == shown["plots_in_view"] == in_view > 0, (shown, in_view)
    # The zoomed view draws all of its plots; the whole map drew one in k of them.
    assert in_view > math.ceil(in_view / full["shown"]["step"])
    return full["shown"]["plots_drawn"], in_view


def check_search(chromium, page, folder, whole):
    """The search box finds an aircraft by callsign (in any case) and by Mode 3/A code: it
    selects the aircraft and zooms to its plots; a name nobody has leaves the whole map (whole:
    the status of the page as it opens)."""
    plots = read_csv(os.path.join(folder, "plots.csv"))
    mine = [(float(r["y"]) / 1000, float(r["x"]) / 1000) for r in plots if r["callsign"] == "TST2"]
    codes = {r["mode3a"] for r in plots if r["callsign"] == "TST2"}
    assert len(mine) > 20 and len(codes) == 1, (len(mine), codes)
    code = codes.pop()
    for query in ("tst2", "A" + code):
        status, console = load(chromium, page + "#find=" + query)
        assert not console and status["ready"] and not status["errors"], (console, status)
        assert status["found"]["label"].startswith("TST2") and status["shown"]["selected"].startswith("TST2"), status
        v = status["shown"]["view"]
        assert all(v[0] <= h <= v[1] and v[2] <= n <= v[3] for h, n in mine), (query, v)
        assert v[1] - v[0] < 0.5 * (whole["shown"]["view"][1] - whole["shown"]["view"][0]), (v, whole["shown"]["view"])
    status, _ = load(chromium, page + "#find=NOSUCH")
    assert status["found"] is None and status["shown"]["view"] == whole["shown"]["view"], status


def check_panel_click(chromium, page, folder):
    """Sorted worst first, a click on the first row of the per-aircraft panel selects that
    aircraft: the worst airborne one by the share of its main track."""
    with open(os.path.join(folder, "report.json")) as f:
        report = {a["identity"]: a for a in json.load(f)["aircraft"]}
    aircraft = embedded(page)["metric"]["aircraft"]
    share = [a["main_share"] if a["main_share"] is not None else 2 for a in aircraft]
    worst = sorted(range(len(aircraft)), key=lambda i: (not aircraft[i]["airborne"], share[i], -(aircraft[i]["ids"] or 0)))
    expected = aircraft[worst[0]]["label"]
    assert report[expected.split()[-1]]["library"]["main_share"] == aircraft[worst[0]]["main_share"]
    status, console = load_acting(chromium, page, """
        var sort = document.getElementById("sort");
        sort.value = "worst";
        sort.dispatchEvent(new Event("change"));
        setTimeout(function () {
          var m = document.getElementById("metric"), fl = m._fullLayout, r = m.getBoundingClientRect();
          var x = r.left + fl.xaxis._offset + fl.xaxis._length / 2, y = r.top + fl.yaxis._offset + fl.yaxis.l2p(0);
          m.dispatchEvent(new MouseEvent("mousedown", { clientX: x, clientY: y, bubbles: true }));
          window.dispatchEvent(new MouseEvent("mouseup", { clientX: x, clientY: y, bubbles: true }));
        }, 200);""")
    assert not console and not status["errors"], (console, status)
    assert status["shown"]["selected"] == expected, (status["shown"]["selected"], expected)
    assert status["shown"]["selected_plots"] > 0, status["shown"]


def check_shared_plotly(folders, single):
    """Pages of one run of several scenarios load one plotly.js beside their folders; a page of
    a single scenario embeds it."""
    parent = {os.path.dirname(f) for f in folders}
    assert len(parent) == 1, parent
    copies = [n for n in os.listdir(parent.pop()) if n.startswith("plotly-") and n.endswith(".min.js")]
    assert len(copies) == 1, copies
    for f in folders:
        with open(os.path.join(f, "view.html")) as page:
            text = page.read()
        assert '<script src="../%s"></script>' % copies[0] in text and len(text) < 4e6, (f, len(text))
    with open(os.path.join(single, "view.html")) as page:
        text = page.read()
    assert "<script src=" not in text and len(text) > 4e6, len(text)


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
    status = check_page(chromium, out + "/beam/view.html", out + "/beam", lambda x, y: (x, y), out + "/beam.png")
    check_window(chromium, out + "/beam/view.html", out + "/beam", out + "/beam-window.png")
    check_probabilities(chromium, out + "/beam", out)
    print("beam: %d tracks in their target's colour" % check_colours(status, out + "/beam/view.html", out + "/beam"))

    # Two scenarios in one run: their pages share one plotly.js. The zones scene draws its zones;
    # the mass scene (100 aircraft, 11,000 plots) has more plots than the whole map draws.
    r = run([args.sim, "--builtin", "zones", "--builtin", "mass", "--out", out + "/many", "--quiet"], env=env)
    assert r.returncode == 0, r.stderr
    check_shared_plotly([out + "/many/zones", out + "/many/mass"], out + "/beam")
    check_zones(chromium, out + "/many/zones/view.html", out + "/many/zones")
    print("mass: whole map %d plots drawn, a zoomed view all its %d" %
          check_thinning(chromium, out + "/many/mass/view.html", out + "/many/mass"))

    if args.replay and args.tshark and os.path.exists(args.tshark):
        subprocess.run([args.recording_writer, out + "/fleet.ast"], check=True)
        r = run([args.replay, out + "/fleet.ast", "--out", out + "/replay", "--tshark", args.tshark,
                 "--quiet"], env=env)
        assert r.returncode == 0, r.stderr
        # x north, y east: east to the right, north up.
        status = check_page(chromium, out + "/replay/view.html", out + "/replay", lambda x, y: (y, x),
                            out + "/replay.png")
        check_search(chromium, out + "/replay/view.html", out + "/replay", status)
        check_panel_click(chromium, out + "/replay/view.html", out + "/replay")
    else:
        print("replay page not checked: no velmora-replay or tshark")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""view.html: one page to look at a velmora-sim or velmora-replay run.

    /usr/bin/python3 velmora_view.py FOLDER [--out FILE] [--shared-plotly]

velmora-sim and velmora-replay run this script themselves at the end of every run (unless
given --no-view); it can also be run on a folder they wrote. The page needs no network: it
embeds Debian's plotly.js (package python3-plotly) and the run's data, and draws them in the
browser (view.js beside this script). With --shared-plotly (velmora-sim gives it when it runs
several scenarios) the page loads plotly.js from plotly-VERSION.min.js in the folder above its
own, written there once, instead of embedding its own 8.7 MB.

What the page shows:
- left, the plots (a target's or an aircraft's grey, clutter or plots without an address tan,
  beam dwell plots open diamonds) and the library's tracks (a track is one life of an id, as in
  velmora_metrics.py), each track in the colour of the target or aircraft most of its plots
  came from, a filled circle where it starts and a cross where it ends, over the truth (sim) or
  the radar's tracks (replay) drawn thin and dashed; plots that a track took from another
  aircraft (another target, or clutter, in the sim) are ringed in red;
- right, with the same axes, the truth (sim: every target, coloured by target) or the radar's
  own tracks (replay: the plots of each radar track number, coloured by the aircraft's Mode S
  address), labelled;
- on both, the radar's range window (sim; the replay's comparison range) and the run's
  exclusion zones (run.json's init_zones and beam_zones), the beam grants (sim);
- below, over time: GOSPA per scan with its missed and false counts (sim; velmora_metrics.py's
  definition), or one row per aircraft coloured by the library track that held its plots,
  labelled with its track ids and the share its main track took (replay; report.json's
  figures), scrolling under a fixed time axis, sorted and filtered; a click selects an aircraft;
- a slider over the scans, a play button with its speed, a window of 1 to all scans, a toggle
  per series, a search box that zooms to the airport, a track id, a callsign, an address or a
  Mode 3/A code; zoom and pan (linked between the two maps), hover with id, time, speed,
  course, height or flight level, range, azimuth, amplitude, Mode 3/A and the model
  probabilities when rows.csv has them (columns named model_probability_*).

Decimation: the page holds every plot and every track estimate of the run, positions rounded to
the metre and times to the millisecond. What is drawn is the window chosen and the part of the
map in view: when that holds more than MAX_MARKERS plots, every k-th plot is drawn (k the
smallest that fits; the page says so under the slider) and a zoom draws more of them, while the
plots a track took from another aircraft, the tracks and their starts and ends are always drawn
whole.

Exit status: 0 written, 1 an unreadable folder, 3 plotly.js missing (install python3-plotly).
"""

import argparse
import csv
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# velmora_metrics.py sits beside this script in the build and install trees, one folder up in
# the source tree.
sys.path[:0] = [HERE, os.path.dirname(HERE)]

MAX_MARKERS = 6000  # plot markers drawn at once; SVG beyond this slows every redraw
PROBABILITY_PREFIX = "model_probability"


class ViewError(Exception):
    pass


def plotly_js():
    """The text of Debian's plotly.js, or ViewError when it is not installed."""
    try:
        from plotly.offline import get_plotlyjs
    except ImportError as e:
        raise ViewError("plotly.js not found (%s): install Debian's python3-plotly, or run the "
                        "tool with --no-view" % e)
    return get_plotlyjs()


def read_csv(path):
    if not os.path.exists(path):
        raise ViewError("%s: missing" % path)
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def _f(v):
    return float(v) if v not in ("", None) else math.nan


def _km(v):
    return round(float(v) / 1000.0, 3)


def _s(v):
    return round(float(v), 3)


def _num_or_none(v, digits=1):
    return None if v is None or math.isnan(v) else round(v, digits)


def clock_period_s(run):
    """The period of the host's wrapping clock [s] (0: it never wraps)."""
    return run.get("profile", {}).get("clock_period_ms", 0) / 1000.0


class PlotClock:
    """Plot times counted on past each wrap of the host's clock: the plots come in time order,
    so a step back by more than half a period is a wrap."""

    def __init__(self, period_s):
        self.period, self.offset, self.last = period_s, 0.0, None

    def __call__(self, t):
        if self.period > 0 and self.last is not None and t + self.offset < self.last - self.period / 2:
            self.offset += self.period
        self.last = t + self.offset
        return self.last


def load_track_rows(path, time_key, period_s):
    """rows.csv as the dicts velmora_metrics.track_lifetimes reads, every row with its life and
    its estimate times counted on past the clock's wraps, as the host's own time is."""
    import velmora_metrics

    raw = read_csv(path)
    probability_keys = sorted(k for k in (raw[0].keys() if raw else []) if k.startswith(PROBABILITY_PREFIX))
    rows = []
    for r in raw:
        row = {"call": int(r["call"]), "mode": int(r["mode"]), "host_time_s": float(r[time_key]),
               "kind": r["kind"], "track_id": int(r["track_id"])}
        if r["kind"] not in ("deleted", "cycle"):
            for k in ("element", "point_count", "updated"):
                row[k] = int(r[k])
            for k in ("x", "y", "height", "time_s", "speed", "course", "range", "azimuth"):
                row[k] = _f(r[k])
            row["plot_serial"] = int(r["plot_serial"])
            row["probabilities"] = [_f(r[k]) for k in probability_keys]
            if period_s > 0:  # the wrap nearest the row's host time
                row["time_s"] += period_s * round((row["host_time_s"] - row["time_s"]) / period_s)
        rows.append(row)
    velmora_metrics.track_lifetimes(rows)
    return rows, [k[len(PROBABILITY_PREFIX):].strip("_") for k in probability_keys]


def build_tracks(rows, to_map):
    """Every life's estimates in time order, one per estimate time, and the plot each took."""
    lives = {}
    taken = {}  # plot serial -> life
    current, ended = {}, set()  # id -> its life now; lives whose id was deleted
    for r in rows:
        if r["kind"] == "deleted" and r["track_id"] in current:
            ended.add(current.pop(r["track_id"]))
        if r["kind"] != "track":
            continue
        current[r["track_id"]] = r["life"]
        life = lives.setdefault(r["life"], {"id": r["track_id"], "points": {}})
        # A row carries the track's last point_count estimates; the latest row's value of an
        # estimate time wins (the confirming row repeats the chain it was started from).
        life["points"][round(r["time_s"], 3)] = r
        if r["updated"] == 1:
            taken[r["plot_serial"]] = r["life"]
    tracks = []
    for key in sorted(lives, key=lambda k: min(lives[k]["points"])):
        life = lives[key]
        pts = [life["points"][t] for t in sorted(life["points"])]
        h, v = zip(*(to_map(p["x"], p["y"]) for p in pts))
        tracks.append({
            "id": life["id"], "life": key, "ended": key in ended,
            "t": [_s(p["time_s"]) for p in pts], "h": list(h), "v": list(v),
            "speed": [_num_or_none(p["speed"]) for p in pts],
            "course": [_num_or_none(p["course"]) for p in pts],
            "z": [_num_or_none(p["height"], 0) for p in pts],
            "updated": [p["updated"] for p in pts],
            "prob": [[_num_or_none(q, 3) for q in p["probabilities"]] for p in pts]
                    if pts[0]["probabilities"] else None,
        })
    return tracks, taken


def main_sources(tracks, plots, taken, unknown):
    """Each life's main source (most frequent among the plots it took, unknown ones aside) and
    whether each plot was taken by a life whose main source is another."""
    counts = {}
    for p in plots:
        life = taken.get(p["serial"])
        if life is not None and p["source"] != unknown:
            c = counts.setdefault(life, {})
            c[p["source"]] = c.get(p["source"], 0) + 1
    main = {life: max(sorted(c), key=lambda s: c[s]) for life, c in counts.items()}
    index = {t["life"]: i for i, t in enumerate(tracks)}
    for t in tracks:
        t["main"] = main.get(t["life"])
    for p in plots:
        life = taken.get(p["serial"])
        p["track"] = index.get(life, -1)
        p["foreign"] = int(life is not None and main.get(life) is not None and p["source"] != main[life])


def columns(plots, keys):
    return {k: [p[k] for p in plots] for k in keys}


def sim_page(folder):
    import velmora_metrics

    metrics, truth, _, run = velmora_metrics.compute_folder(folder)
    rows, probability_names = load_track_rows(os.path.join(folder, "rows.csv"), "sim_time_s",
                                              clock_period_s(run))

    def to_map(x, y):  # x to the right, y up, as in tracks.png
        return _km(x), _km(y)

    tracks, taken = build_tracks(rows, to_map)
    plots = []
    plot_clock = PlotClock(clock_period_s(run))
    for r in read_csv(os.path.join(folder, "plots.csv")):
        h, v = to_map(r["x"], r["y"])
        slant, elevation = float(r["range"]), math.radians(float(r["elevation"]))
        plots.append({"serial": int(r["serial"]), "t": _s(plot_clock(int(r["time_ms"]) / 1000.0)), "h": h, "v": v,
                      "source": r["truth_id"], "beam": int(r["report_type"] == "1"),
                      "range": round(slant / 1000.0, 2), "az": round(float(r["azimuth"]), 2),
                      "alt": round(slant * math.sin(elevation), -1), "amp": _num_or_none(_f(r["amplitude"]))})
    main_sources(tracks, plots, taken, unknown=None)  # clutter (truth id 0) is a source too
    # Source 0 is clutter even in a run without any, as the page's colours take it.
    sources = sorted({"0"} | {p["source"] for p in plots} | {str(t) for t in truth}, key=int)
    label = {s: ("clutter" if s == "0" else "target %s" % s) for s in sources}
    src = {s: i for i, s in enumerate(sources)}
    for p in plots:
        p["src"] = src[p["source"]]
    for t in tracks:
        t["main"] = src[t["main"]] if t["main"] is not None else -1
    references = []
    for tid, tr in sorted(truth.items()):
        references.append({"label": "target %d" % tid, "src": src[str(tid)], "tag": "T%d" % tid,
                           "t": [_s(x) for x in tr.t],
                           "h": [_km(x) for x in tr.x], "v": [_km(y) for y in tr.y],
                           "z": [round(float(z)) for z in tr.z],
                           "speed": [round(math.hypot(a, b), 1) for a, b in zip(tr.vx, tr.vy)],
                           "course": [round(math.degrees(math.atan2(b, a)) % 360, 1)
                                      for a, b in zip(tr.vx, tr.vy)]})
    # The operator's beam grants: where the beam was sent, for which track.
    grants = [{"t": _s(r["host_time_s"]), "id": r["track_id"], "range": round(r["range"] / 1000.0, 2),
               "az": round(r["azimuth"], 2)} for r in rows
              if r["kind"] == "grant" and math.isfinite(r["range"]) and math.isfinite(r["azimuth"])]
    for g in grants:
        g["h"], g["v"] = to_map(g["range"] * 1000 * math.cos(math.radians(g["az"])),
                                g["range"] * 1000 * math.sin(math.radians(g["az"])))
    cycles = metrics["per_cycle"]
    scans = [_s(c["time_s"]) for c in cycles]
    profile = run.get("profile_source", "")
    return {
        "kind": "sim",
        "title": "velmora-sim: %s (%s profile)" % (run.get("name", os.path.basename(folder)), profile),
        "subtitle": run.get("description", ""),
        "axes": {"h": "x [km]", "v": "y [km]"},
        "clock": "seconds",
        "turn_s": run.get("revisit_period_s", 0),
        "scans": scans,
        "sources": [label[s] for s in sources],
        "plots": columns(plots, ("serial", "t", "h", "v", "src", "track", "foreign", "beam", "range", "az",
                                 "alt", "amp")),
        "grants": columns(grants, ("t", "h", "v", "id", "range", "az")),
        "reference_altitude": "m",
        "unknown_source": "clutter",
        "tracks": tracks,
        "probability_names": probability_names,
        "reference_title": "truth, coloured by target",
        "references": references,
        "metric": {
            "kind": "gospa", "t": scans,
            "gospa": [round(c["gospa"], 1) for c in cycles],
            "missed": [c["missed"] for c in cycles], "false": [c["false"] for c in cycles],
            "c_m": metrics["gospa"]["c_m"], "mean": _num_or_none(metrics["gospa_mean"]),
        },
        "zones": sim_zones(run, to_map),
        "max_markers": MAX_MARKERS,
    }


ZONE_ARC_STEP_DEG = 2.0  # a zone's arcs drawn as chords of at most this


def sector(r0, r1, a0, a1, to_map):
    """The outline of the annular sector r0..r1 [m], azimuth a0..a1 [deg] (a1 < a0: across
    north or zero) on the map, as two lists of km, closed."""
    span = (a1 - a0) % 360.0 or 360.0
    n = max(2, int(math.ceil(span / ZONE_ARC_STEP_DEG)) + 1)
    arc = [a0 + span * i / (n - 1) for i in range(n)]
    ring = [(r1, a) for a in arc] + [(r0, a) for a in reversed(arc)]
    ring.append(ring[0])
    h, v = zip(*(to_map(r * math.cos(math.radians(a)), r * math.sin(math.radians(a))) for r, a in ring))
    return list(h), list(v)


def zone_areas(zones, kind, label, to_map):
    out = []
    for z in zones:
        h, v = sector(z["range_min"], z["range_max"], z["azimuth_min"], z["azimuth_max"], to_map)
        out.append({"kind": kind, "h": h, "v": v,
                    "label": "%s: range %.1f to %.1f km, azimuth %g to %g°" % (
                        label, z["range_min"] / 1000, z["range_max"] / 1000, z["azimuth_min"], z["azimuth_max"])})
    return out


def sim_zones(run, to_map):
    """What the radar covers (its range window) and the exclusion zones of the parameter record
    the run started with, on the map. Ranges are slant ranges, drawn as ground ranges: the
    heights of these scenes are small beside their ranges. The simulator's azimuth turns from
    the x axis towards the y axis."""
    return {
        "range_max_km": _km(run.get("range_max_m", 0)),
        "coverage_km": [_km(run.get("range_min_m", 0)), _km(run.get("range_max_m", 0))],
        "areas": zone_areas(run.get("init_zones", []), "init", "initiation exclusion zone", to_map) +
                 zone_areas(run.get("beam_zones", []), "beam", "beam exclusion zone", to_map),
    }


RADAR_TRACK_SILENCE_S = 20.0  # a radar track number silent longer than this is a new track
# The search box's "airport": the radar stands on it, and its runways, taxiways and approach
# lie within a few km (the hour's ground traffic is 0.4 to 3.5 km out).
AIRPORT_KM = 4.0


def replay_page(folder):
    with open(os.path.join(folder, "run.json")) as f:
        run = json.load(f)
    with open(os.path.join(folder, "report.json")) as f:
        report = json.load(f)
    rows, probability_names = load_track_rows(os.path.join(folder, "rows.csv"), "host_time_s",
                                              clock_period_s(run))

    def to_map(x, y):  # x north, y east: east to the right, north up
        return _km(y), _km(x)

    tracks, taken = build_tracks(rows, to_map)
    plots = []
    plot_clock = PlotClock(clock_period_s(run))
    callsign = {}
    for r in read_csv(os.path.join(folder, "plots.csv")):
        h, v = to_map(r["x"], r["y"])
        ident = r["identity"]
        if ident and r["callsign"]:
            callsign.setdefault(ident, r["callsign"])
        fl = _f(r["flight_level"])
        code = r.get("mode3a", "")
        plots.append({"serial": int(r["serial"]), "t": _s(plot_clock(int(r["time_ms"]) / 1000.0)), "h": h, "v": v,
                      "source": ident, "radar_track": r["radar_track"],
                      "range": round(float(r["range"]) / 1000.0, 2), "az": round(float(r["azimuth"]), 2),
                      "alt": _num_or_none(fl, 0), "m3a": code or None,
                      "radar_speed": _f(r["radar_speed"]), "radar_heading": _f(r["radar_heading"])})
    main_sources(tracks, plots, taken, unknown="")
    sources = [""] + sorted({p["source"] for p in plots if p["source"]})
    labels = ["no address"] + ["%s %s" % (callsign.get(s, ""), s) for s in sources[1:]]
    src = {s: i for i, s in enumerate(sources)}
    codes = [{} for _ in sources]  # per aircraft: how often each Mode 3/A code came
    for p in plots:
        p["src"] = src[p["source"]]
        if p["m3a"] is not None:
            c = codes[p["src"]]
            c[p["m3a"]] = c.get(p["m3a"], 0) + 1
    # What the search box finds an aircraft by: its address, callsign and main Mode 3/A code.
    source_keys = [{"address": s, "callsign": callsign.get(s, ""),
                    "m3a": max(sorted(c), key=lambda k: c[k]) if c else None}
                   for s, c in zip(sources, codes)]
    source_keys[0]["address"] = ""
    for t in tracks:
        t["main"] = src[t["main"]] if t["main"] is not None else -1

    # The radar's own tracks through the plots they were reported with, one line per track
    # number and stretch, coloured by the aircraft most of its plots came from.
    radar = {}
    last = {}
    for p in plots:
        n = p["radar_track"]
        if not n:
            continue
        if n not in last or p["t"] - last[n][0] > RADAR_TRACK_SILENCE_S:
            last[n] = (p["t"], len(radar))
            radar[len(radar)] = {"number": n, "plots": []}
        last[n] = (p["t"], last[n][1])
        radar[last[n][1]]["plots"].append(p)
    references = []
    for k in sorted(radar):
        ps = radar[k]["plots"]
        ids = {}
        for p in ps:
            ids[p["src"]] = ids.get(p["src"], 0) + 1
        main = max(sorted(ids), key=lambda s: ids[s])
        references.append({"label": "radar track %s" % radar[k]["number"], "src": main,
                           "tag": radar[k]["number"],
                           "t": [p["t"] for p in ps], "h": [p["h"] for p in ps], "v": [p["v"] for p in ps],
                           "z": [p["alt"] for p in ps],
                           "speed": [_num_or_none(p["radar_speed"]) for p in ps],
                           "course": [_num_or_none(p["radar_heading"]) for p in ps]})

    # Per aircraft over time: the stretches its plots spent in each library track.
    aircraft = []
    figures = {a["identity"]: a for a in report.get("aircraft", [])}
    by_source = {}
    for p in plots:
        if p["source"]:
            by_source.setdefault(p["source"], []).append(p)
    for ident, ps in by_source.items():
        a = figures.get(ident, {})
        lib = a.get("library", {})
        # A stretch runs on to the aircraft's next plot, so that a plot no track took shows as
        # one turn of grey between two stretches rather than as a gap.
        stretches = []
        for p in ps:
            near = stretches and p["t"] - stretches[-1][1] <= RADAR_TRACK_SILENCE_S
            if near:
                stretches[-1][1] = p["t"]
            if not near or stretches[-1][2] != p["track"]:
                stretches.append([p["t"], p["t"], p["track"]])
        aircraft.append({"label": labels[src[ident]], "src": src[ident], "first": ps[0]["t"],
                         "airborne": bool(a.get("airborne_in_range", False)),
                         "ids": lib.get("track_ids"), "main_share": lib.get("main_share"),
                         "radar_ids": a.get("radar", {}).get("track_ids"),
                         "stretches": stretches})
    aircraft.sort(key=lambda a: a["first"])
    scans = sorted({_s(r["host_time_s"]) for r in rows if r["kind"] == "cycle" and r["mode"] == 1})
    lib = report.get("library", {})
    return {
        "kind": "replay",
        "title": "velmora-replay: %s (%s profile)" % (os.path.basename(run.get("recording", folder)),
                                                       run.get("profile_name", "")),
        "subtitle": "%d reports, %d search cycles, turn %.2f s; %s/%s airborne aircraft within range "
                    "tracked, %s track ids per aircraft, purity %s" % (
                        run.get("reports_sent", 0), run.get("search_cycles", 0), run.get("turn_period_s", 0),
                        lib.get("tracked"), lib.get("airborne_aircraft_in_range"),
                        _fmt(lib.get("track_ids_per_aircraft_mean"), "%.2f"), _fmt(lib.get("purity"), "%.4f")),
        "axes": {"h": "east [km]", "v": "north [km]"},
        "clock": "time of day",
        "turn_s": run.get("turn_period_s", 0),
        "scans": scans,
        "sources": labels,
        "plots": columns(plots, ("serial", "t", "h", "v", "src", "track", "foreign", "range", "az", "alt",
                                 "m3a")),
        "reference_altitude": "FL",
        "unknown_source": "no address",
        "source_keys": source_keys,
        "tracks": tracks,
        "probability_names": probability_names,
        "reference_title": "the radar's own tracks, coloured by aircraft",
        "references": references,
        "metric": {"kind": "aircraft", "aircraft": aircraft},
        # The radar sits at the airport; the report compares within compare_range_m of it.
        "zones": {"range_max_km": _km(report.get("compare_range_m", 0)),
                  "coverage_km": [0, _km(report.get("compare_range_m", 0))], "areas": [],
                  "coverage_label": "compared within"},
        "airport_km": AIRPORT_KM,
        "max_markers": MAX_MARKERS,
    }


def _fmt(v, fmt):
    return "-" if v is None else fmt % v


def shared_plotly_name():
    """The file name of the plotly.js copy a folder of pages shares: its version in the name, so
    that pages written by another plotly.js never load the wrong one."""
    from plotly.offline import get_plotlyjs_version
    return "plotly-%s.min.js" % get_plotlyjs_version()


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = "%s.tmp-%d" % (path, os.getpid())  # pages written side by side may race here
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def page(data, js, js_src=None):
    """The page's text: plotly.js embedded (js), or loaded from js_src beside it."""
    with open(os.path.join(HERE, "view.js")) as f:
        view_js = f.read()
    with open(os.path.join(HERE, "view.css")) as f:
        css = f.read()
    # "</" would end the script element early inside the JSON; "<\/" is the same JSON string.
    blob = json.dumps(data, separators=(",", ":"), allow_nan=False).replace("</", "<\\/")
    title = data["title"].replace("&", "&amp;").replace("<", "&lt;")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>%s</title>\n"
            "<style>%s</style>\n%s\n</head><body>\n"
            "<script id=\"velmora-data\" type=\"application/json\">%s</script>\n"
            "<script>%s</script>\n</body></html>\n") % (
                title, css, '<script src="%s"></script>' % js_src if js_src else "<script>%s</script>" % js,
                blob, view_js)


def write(folder, out=None, js=None, shared_plotly=False):
    """Writes FOLDER/view.html (or out) through a temporary name; returns its path. With
    shared_plotly the page loads plotly.js from one copy in the folder above its own, written
    there unless it is there already: a folder of pages (velmora-sim --all) then holds one copy
    instead of one per page. Without, the page is self-contained."""
    folder = os.path.abspath(folder)
    if os.path.exists(os.path.join(folder, "report.json")):
        data = replay_page(folder)
    elif os.path.exists(os.path.join(folder, "truth.csv")):
        data = sim_page(folder)
    else:
        raise ViewError("%s: neither a velmora-sim run (truth.csv) nor a velmora-replay run "
                        "(report.json)" % folder)
    js = js if js is not None else plotly_js()
    out = out or os.path.join(folder, "view.html")
    js_src = None
    if shared_plotly:
        js_src = "../" + shared_plotly_name()
        write_if_changed(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(out))),
                                      shared_plotly_name()), js)
    text = page(data, js, js_src)
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, out)
    if os.path.dirname(os.path.abspath(out)) == folder:
        import velmora_metrics
        # Listed in the folder's marker, so that the tool may replace the folder later.
        velmora_metrics.note_output(folder, os.path.basename(out))
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", help="a folder velmora-sim or velmora-replay wrote")
    parser.add_argument("--out", help="the page to write (default FOLDER/view.html)")
    parser.add_argument("--shared-plotly", action="store_true",
                        help="load plotly.js from %s in the folder above the page's (written "
                             "there when missing) instead of embedding it" % "plotly-VERSION.min.js")
    args = parser.parse_args(argv)
    try:
        js = plotly_js()
    except ViewError as e:
        print("velmora_view: %s" % e, file=sys.stderr)
        return 3
    try:
        write(args.folder, args.out, js, args.shared_plotly)
    except (ViewError, OSError, KeyError, ValueError) as e:
        print("velmora_view: %s: %s" % (args.folder, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

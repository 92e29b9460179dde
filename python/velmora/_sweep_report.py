"""A sweep's summary: per (scene, profile) means and spread over seeds, and its page.

summary.md holds the scenarios' table (GOSPA and the ratios to the clairvoyant reference, scans
to confirm, id switches, false tracks, as tools/quality_seeds.py prints it, with the spread over
seeds beside it) and the recordings' table; summary.json the same as data; sweep.html draws the
ratio to the reference per scene against the swept fields' values (a line over one field, a
heat map over two) and the recordings' figures beside it, with Debian's plotly.js embedded once.
"""

import json
import math
import os

# The recordings' figures of the summary and the page: what a profile trades on a real radar.
RECORDING_FIGURES = (
    ("tracked", "aircraft tracked", "%d"),
    ("track_ids_per_aircraft_mean", "ids per aircraft", "%.3f"),
    ("purity_airborne_in_range", "purity airborne", "%.4f"),
    ("speed_error_median_mps", "speed err median [m/s]", "%.2f"),
    ("speed_error_p90_mps", "speed err p90 [m/s]", "%.2f"),
    ("course_error_p90_deg", "course err p90 [deg]", "%.2f"),
)
SWEPT_PREFIXES = ("profile.", "params.", "replay.")


def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else None


def spread(values):
    """The sample standard deviation (n - 1), None below two values."""
    values = [v for v in values if v is not None]
    if len(values) < 2:
        return None
    m = sum(values) / len(values)
    return math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1))


def _groups(rows, kind):
    """{(scene, profile): [rows]} in the order of the sweep, and the failed rows' count."""
    groups, failed = {}, {}
    for r in rows:
        if r["kind"] != kind:
            continue
        key = (r["scene"], r["profile"])
        groups.setdefault(key, [])
        if r.get("error"):
            failed[key] = failed.get(key, 0) + 1
        else:
            groups[key].append(r)
    return groups, failed


def _over(runs, key):
    a, b = mean([r.get(key) for r in runs]), mean([r.get("reference." + key) for r in runs])
    return a / b if a is not None and b else None


def scenario_summary(rows):
    """Per (scene, profile) over the seeds: means, sums and the spread of GOSPA and its ratio."""
    groups, failed = _groups(rows, "scenario")
    out = []
    for (scene, profile), runs in groups.items():
        ratios = [r.get("to_reference.gospa") for r in runs if r.get("to_reference.gospa")]
        g, gr = mean([r.get("gospa_mean") for r in runs]), mean([r.get("reference.gospa_mean") for r in runs])
        out.append({
            "scenario": scene, "profile": profile, "seeds": len(runs),
            "failed": failed.get((scene, profile), 0),
            "fields": {k: v for k, v in (runs or [{}])[0].items() if k.startswith(SWEPT_PREFIXES)},
            "gospa": g, "reference_gospa": gr, "gospa_ratio": g / gr if g and gr else None,
            "worst_seed_ratio": max(ratios) if ratios else None,
            "gospa_sd": spread([r.get("gospa_mean") for r in runs]),
            "gospa_ratio_sd": spread(ratios),
            "rmse_position_ratio": _over(runs, "rmse_position_m"),
            "rmse_velocity_ratio": _over(runs, "rmse_velocity_mps"),
            "scans_to_confirm": mean([r.get("scans_to_confirm_mean") for r in runs]),
            "reference_scans_to_confirm": mean([r.get("reference.scans_to_confirm_mean") for r in runs]),
            "id_switches": sum(r.get("id_switches") or 0 for r in runs),
            "seeds_with_switches": sum(1 for r in runs if r.get("id_switches")),
            "reference_id_switches": sum(r.get("reference.id_switches") or 0 for r in runs),
            "false_tracks": sum(r.get("false_tracks") or 0 for r in runs),
        })
    return out


def _f(v, digits):
    return "-" if v is None else "%.*f" % (digits, v)


def scenario_table(summary, with_spread=False):
    """The Markdown table of scenario_summary (tools/quality_seeds.py's table; with_spread adds
    the standard deviations over seeds of GOSPA and of its ratio, and the failed runs)."""
    head = ("| scenario | profile | seeds | GOSPA [m] | ref GOSPA [m] | /ref | worst /ref | "
            "pos /ref | vel /ref | scans to confirm | ref scans | id sw (seeds) | ref id sw | false |")
    rule = "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    if with_spread:
        head += " GOSPA sd [m] | /ref sd | failed |"
        rule += "---|---|---|"
    lines = [head, rule]
    for r in summary:
        line = "| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %d (%d) | %d | %d |" % (
            r["scenario"], r["profile"], r["seeds"], _f(r["gospa"], 0),
            _f(r["reference_gospa"], 0), _f(r["gospa_ratio"], 2), _f(r["worst_seed_ratio"], 2),
            _f(r["rmse_position_ratio"], 2), _f(r["rmse_velocity_ratio"], 2),
            _f(r["scans_to_confirm"], 2), _f(r["reference_scans_to_confirm"], 2),
            r["id_switches"], r["seeds_with_switches"], r["reference_id_switches"],
            r["false_tracks"])
        if with_spread:
            line += " %s | %s | %d |" % (_f(r["gospa_sd"], 0), _f(r["gospa_ratio_sd"], 2), r["failed"])
        lines.append(line)
    return "\n".join(lines)


def recording_summary(rows):
    groups, failed = _groups(rows, "recording")
    out = []
    for (scene, profile), runs in groups.items():
        entry = {"recording": scene, "profile": profile, "failed": failed.get((scene, profile), 0),
                 "fields": {k: v for k, v in (runs or [{}])[0].items() if k.startswith(SWEPT_PREFIXES)}}
        for key, _, _ in RECORDING_FIGURES:
            entry[key] = mean([r.get(key) for r in runs])
            entry["radar." + key] = mean([r.get("radar." + key) for r in runs])
        out.append(entry)
    return out


def recording_table(summary):
    heads = [h for _, h, _ in RECORDING_FIGURES]
    lines = ["| recording | profile | " + " | ".join(heads) + " | failed |",
             "|---|---|" + "---|" * (len(heads) + 1)]
    for recording in dict.fromkeys(r["recording"] for r in summary):
        runs = [r for r in summary if r["recording"] == recording]
        for r in runs:
            cells = ["-" if r[k] is None else fmt % r[k] for k, _, fmt in RECORDING_FIGURES]
            lines.append("| %s | %s | %s | %d |" % (recording, r["profile"], " | ".join(cells),
                                                    r["failed"]))
        radar = next((r for r in runs if r["radar.tracked"] is not None), None)
        if radar is not None:  # the radar's own tracker, the same in every run of the recording
            cells = ["-" if radar["radar." + k] is None else fmt % radar["radar." + k]
                     for k, _, fmt in RECORDING_FIGURES]
            lines.append("| %s | radar's tracker | %s | - |" % (recording, " | ".join(cells)))
    return "\n".join(lines)


def swept_fields(rows, kind):
    """The swept columns that take more than one value in the rows of one kind of run
    (scenario or recording), in column order; a column the kind does not have is left out."""
    values = {}
    for r in rows:
        if r["kind"] != kind:
            continue
        for k, v in r.items():
            if k.startswith(SWEPT_PREFIXES) and v is not None:
                values.setdefault(k, set()).add(json.dumps(v))
    return [k for k, v in values.items() if len(v) > 1]


def _axis_values(entries, field):
    vals = list(dict.fromkeys(e["fields"].get(field) for e in entries))
    if all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in vals):
        return sorted(vals), False
    return vals, True


def _panels(entries, figure, title, fields, group_key):
    """Plotly figures (one per group: a scene, or a recording) of `figure` against the fields."""
    panels = []
    for group in dict.fromkeys(e[group_key] for e in entries):
        sub = [e for e in entries if e[group_key] == group]
        # What the swept fields leave apart: the profile's base and any other fixed choice.
        def rest(e):
            label = e["profile"]
            for f in fields:
                label = label.replace("%s=%s" % (f.split(".", 1)[1], json.dumps(e["fields"].get(f))), "")
            return " ".join(label.split()) or "runs"
        def layout(text, xaxis, yaxis):
            return {"title": {"text": text, "font": {"size": 14}, "x": 0.01, "xanchor": "left"},
                    "height": 320, "margin": {"l": 60, "r": 20, "t": 50, "b": 50},
                    "xaxis": xaxis, "yaxis": yaxis}

        if len(fields) == 2:
            xs, _ = _axis_values(sub, fields[0])
            ys, _ = _axis_values(sub, fields[1])
            for name in dict.fromkeys(rest(e) for e in sub):
                z = [[None] * len(xs) for _ in ys]
                for e in sub:
                    if rest(e) == name:
                        z[ys.index(e["fields"].get(fields[1]))][xs.index(e["fields"].get(fields[0]))] = e[figure]
                trace = {"type": "heatmap", "x": [json.dumps(x) for x in xs],
                         "y": [json.dumps(y) for y in ys], "z": z, "name": name,
                         "colorscale": "Viridis", "colorbar": {"title": {"text": title}}}
                panels.append({"data": [trace], "layout": layout(
                    "%s (%s): %s" % (group, name, title),
                    {"title": {"text": fields[0]}, "type": "category"},
                    {"title": {"text": fields[1]}, "type": "category"})})
            continue
        traces = []
        field = fields[0] if fields else None
        for name in dict.fromkeys(rest(e) for e in sub):
            points = [e for e in sub if rest(e) == name]
            if field is not None:
                xs, categorical = _axis_values(points, field)
                by_x = {json.dumps(e["fields"].get(field)): e[figure] for e in points}
                ys = [by_x.get(json.dumps(x)) for x in xs]
                xs = [json.dumps(x) for x in xs] if categorical else xs
            else:
                xs, ys = [e["profile"] for e in points], [e[figure] for e in points]
            traces.append({"type": "scatter", "mode": "lines+markers", "x": xs, "y": ys, "name": name})
        panels.append({"data": traces, "layout": layout(
            "%s: %s" % (group, title), {"title": {"text": field or "profile"}},
            {"title": {"text": title}})})
    return panels


def page(summary, recordings, fields, title, plotly_js):
    """The page: fields = (the scenarios' swept fields, the recordings'), each at most two."""
    left = _panels(summary, "gospa_ratio", "GOSPA / reference", fields[0], "scenario") if summary else []
    right = []
    for key, head, _ in RECORDING_FIGURES[1:4]:
        right += _panels(recordings, key, head, fields[1], "recording") if recordings else []
    swept = list(dict.fromkeys(fields[0] + fields[1]))
    data = json.dumps({"left": left, "right": right}).replace("</", "<\\/")
    return """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%(title)s</title>
<style>body{font-family:sans-serif;margin:12px}#cols{display:flex;gap:12px}
.col{flex:1;min-width:0}h1{font-size:18px}h2{font-size:15px}</style>
<script>%(js)s</script></head>
<body><h1>%(title)s</h1><p>%(what)s</p><div id="cols">
<div class="col" id="left"><h2>Scenarios: GOSPA over the clairvoyant reference's (mean over seeds)</h2></div>
<div class="col" id="right"><h2>Recordings</h2></div></div>
<script>
const panels = %(data)s;
for (const side of ["left", "right"]) {
  const col = document.getElementById(side);
  if (!panels[side].length) col.appendChild(document.createTextNode("none in this sweep"));
  for (const p of panels[side]) {
    const div = document.createElement("div");
    col.appendChild(div);
    Plotly.newPlot(div, p.data, p.layout, {displaylogo: false, responsive: true});
  }
}
</script></body></html>
""" % {"title": title, "js": plotly_js, "data": data,
       "what": "swept: %s" % (", ".join(swept) if swept else "no field, or more than two "
                              "(a point per profile)")}


def write(out, rows, spec, say=print):
    """Writes OUT/summary.md, OUT/summary.json and OUT/sweep.html, and prints the tables."""
    from ._sweep import _write_atomic

    summary, recordings = scenario_summary(rows), recording_summary(rows)
    failed = sum(1 for r in rows if r.get("error"))
    text = []
    if summary:
        text.append(scenario_table(summary, with_spread=True))
    if recordings:
        text.append(recording_table(recordings))
    if failed:
        text.append("%d runs failed:\n" % failed + "\n".join(
            "- %s seed %s, %s: %s" % (r["scene"], r["seed"], r["profile"], r["error"])
            for r in rows if r.get("error")))
    md = "\n\n".join(text) + "\n"
    _write_atomic(os.path.join(out, "summary.md"), md)
    _write_atomic(os.path.join(out, "summary.json"), json.dumps(
        {"scenarios": summary, "recordings": recordings, "failed": failed}, indent=2) + "\n")
    fields = [swept_fields(rows, kind) for kind in ("scenario", "recording")]
    try:
        from plotly.offline import get_plotlyjs
    except ImportError:
        say("velmora-sweep: no sweep.html (it needs Debian's python3-plotly)")
    else:
        shown = [f if len(f) <= 2 else [] for f in fields]
        _write_atomic(os.path.join(out, "sweep.html"),
                      page(summary, recordings, shown, "velmora sweep: %s" % os.path.basename(
                          os.path.abspath(out)), get_plotlyjs()))
    say(md)

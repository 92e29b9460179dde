"""A sweep spec expanded into runs, and the columns of their result rows.

A spec (JSON, README "Sweeps") names scenarios with seeds and/or recordings, profiles (bases with
a grid over fields, or named combinations), host parameter overrides (the scenario's "params",
the replay's options) in the same two forms, and which figures to keep. Every run is a plain
dict (picklable, small: a scenario goes as its document, so that a worker on another machine
needs no copy of the spec's files; a recording goes by its path, which every worker must see).
"""

import glob
import hashlib
import itertools
import json
import os

# Figures of a scenario run: paths into metrics.json (velmora_metrics.compute).
SCENARIO_FIGURES = (
    "targets", "tracks", "confirmed_fraction", "scans_to_confirm_mean", "scans_to_confirm_max",
    "rmse_position_m", "rmse_velocity_mps", "gospa_mean", "id_switches", "fragmentations",
    "false_tracks", "false_tracks_per_hour", "beam.update_rate_hz", "gate_messages",
    "reference.confirmed_fraction", "reference.scans_to_confirm_mean",
    "reference.scans_to_confirm_max", "reference.rmse_position_m", "reference.rmse_velocity_mps",
    "reference.gospa_mean", "reference.id_switches", "reference.fragmentations",
    "reference.straight_flight.by_scan",
    "to_reference.gospa", "to_reference.rmse_position", "to_reference.rmse_velocity",
    "to_reference.scans_to_confirm_excess",
)
# Figures of a recording run: report.json's comparison, the library's side by its name and the
# radar's own tracker's as radar.NAME (the recording's reference).
_REPLAY_SIDE = (
    "airborne_aircraft_in_range", "tracked", "track_ids_per_aircraft_mean",
    "track_ids_per_aircraft_max", "tracks", "tracks_without_identity", "tracks_below_purity_0_99",
    "purity", "purity_airborne_in_range", "velocity_compared_plots", "speed_error_median_mps",
    "speed_error_p90_mps", "course_error_median_deg", "course_error_p90_deg",
    "wings_level_compared_plots", "wings_level_speed_error_median_mps",
    "wings_level_speed_error_p90_mps", "wings_level_course_error_median_deg",
    "wings_level_course_error_p90_deg", "speed_max_mps",
)
REPLAY_FIGURES = _REPLAY_SIDE + ("tracks_above_init_speed_max",) + tuple(
    "radar." + k for k in _REPLAY_SIDE)
# Columns that differ from one execution of the same run to the next.
TIMING_COLUMNS = ("wall_s", "cycle_ms_mean", "cycle_ms_max", "peak_rss_mb", "worker")
IDENTITY_COLUMNS = ("index", "run", "kind", "scene", "seed", "profile", "base", "error")
# velmora-replay's options a spec may set or sweep (the names without the leading "--").
REPLAY_OPTIONS = ("range_sigma", "azimuth_sigma", "radar_height", "turn_period", "udp_port",
                  "airborne_fl", "compare_range", "airborne_min_plots", "tshark")
SPEC_KEYS = ("scenarios", "seeds", "recordings", "profiles", "params", "replay", "figures")
PROFILE_WORDS = ("default", "radar")


class SpecError(ValueError):
    """A spec that cannot be expanded; the message names the key."""


def _seeds(value):
    """[int] from 3, "1-8", "1-4,7", [1, 2, "5-6"]."""
    items = value if isinstance(value, list) else [value]
    seeds = []
    for item in items:
        if isinstance(item, bool):
            raise SpecError("seeds: %r is not a seed" % (item,))
        if isinstance(item, int):
            seeds.append(item)
            continue
        if not isinstance(item, str):
            raise SpecError("seeds: %r is neither a seed nor a range like \"1-8\"" % (item,))
        for part in item.split(","):
            lo, _, hi = part.strip().partition("-")
            try:
                a, b = int(lo), int(hi or lo)
            except ValueError:
                raise SpecError("seeds: %r is neither a seed nor a range like \"1-8\"" % (part,))
            if b < a:
                raise SpecError("seeds: the range %r is empty" % (part,))
            seeds += range(a, b + 1)
    if any(s < 0 for s in seeds):
        raise SpecError("seeds: a seed is not negative")
    return list(dict.fromkeys(seeds))


def _variants(value, what):
    """[(label, {field: value})] of a fixed dict, {"grid": {...}} or {"combinations": {...}}."""
    if value is None:
        return [("", {})]
    if not isinstance(value, dict):
        raise SpecError("%s: an object of fields, {\"grid\": ...} or {\"combinations\": ...}" % what)
    if "grid" in value or "combinations" in value:
        extra = set(value) - {"grid", "combinations", "base"}
        if extra or ("grid" in value and "combinations" in value):
            raise SpecError("%s: either \"grid\" or \"combinations\", not %s" % (what, sorted(set(value) - {"base"})))
    if "grid" in value:
        grid = value["grid"]
        if not isinstance(grid, dict) or not grid:
            raise SpecError("%s.grid: an object of fields, each with a list of values" % what)
        names = list(grid)
        for n in names:
            if not isinstance(grid[n], list) or not grid[n]:
                raise SpecError("%s.grid.%s: a non-empty list of values" % (what, n))
        return [(_label(dict(zip(names, combo))), dict(zip(names, combo)))
                for combo in itertools.product(*(grid[n] for n in names))]
    if "combinations" in value:
        combos = value["combinations"]
        if not isinstance(combos, dict) or not combos:
            raise SpecError("%s.combinations: an object of named objects of fields" % what)
        for name, fields in combos.items():
            if not isinstance(fields, dict):
                raise SpecError("%s.combinations.%s: an object of fields" % (what, name))
        return [(name, dict(fields)) for name, fields in combos.items()]
    # The same for every run: in the rows' columns, not in the label.
    return [("", {k: v for k, v in value.items() if k != "base"})]


def _label(fields):
    return " ".join("%s=%s" % (n, json.dumps(v)) for n, v in fields.items())


def _read_json(path, what):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise SpecError("%s: %s" % (what, e))


def _bases(profiles, here):
    """[(label, profile document or None for a word, word)] of the spec's profile bases."""
    if isinstance(profiles, dict):
        bases = profiles.get("base", "default")
    else:
        bases = profiles
    bases = bases if isinstance(bases, list) else [bases]
    out = []
    for b in bases:
        if not isinstance(b, str):
            raise SpecError("profiles: a base is \"default\", \"radar\" or a profile file, not %r" % (b,))
        if b in PROFILE_WORDS:
            out.append((b, {"base": b}))
            continue
        path = os.path.join(here, b)
        document = _read_json(path, "profiles: %s" % b)
        if not isinstance(document, dict):
            raise SpecError("profiles: %s is not a profile document (a JSON object)" % b)
        out.append((os.path.splitext(os.path.basename(b))[0], dict(document)))
    return out


def _profiles(spec, here):
    """[(label, base label, swept fields, profile document)]."""
    profiles = spec.get("profiles", ["default"])
    grid = profiles if isinstance(profiles, dict) else None
    out = []
    for base_label, document in _bases(profiles, here):
        for label, fields in _variants(grid, "profiles"):
            full = dict(document)
            full.setdefault("base", "default")
            full.update(fields)
            out.append((base_label + (" " + label if label else ""), base_label, fields, full))
    return out


def _scenarios(spec, here):
    """[(scene name, origin, document dict)]."""
    from . import builtin_scenario_document, builtin_scenarios

    names = spec.get("scenarios", [])
    if names in ("all", "builtin"):
        names = builtin_scenarios()
    if not isinstance(names, list):
        raise SpecError("scenarios: a list of built-in names or files, or \"all\"")
    out = []
    for name in names:
        if not isinstance(name, str):
            raise SpecError("scenarios: %r is not a name or a file" % (name,))
        if name in builtin_scenarios():
            out.append((name, "builtin:" + name, json.loads(builtin_scenario_document(name))))
            continue
        path = os.path.join(here, name)
        document = _read_json(path, "scenarios: %s" % name)
        if not isinstance(document, dict):
            raise SpecError("scenarios: %s is not a scenario document" % name)
        scene = document.get("name") or os.path.splitext(os.path.basename(name))[0]
        out.append((str(scene), path, document))
    return out


def _recordings(spec, here):
    items = spec.get("recordings", [])
    items = items if isinstance(items, list) else [items]
    out = []
    for item in items:
        if not isinstance(item, str):
            raise SpecError("recordings: %r is not a file or a pattern" % (item,))
        pattern = os.path.join(here, item)
        found = sorted(glob.glob(pattern)) if glob.has_magic(item) else [pattern]
        if not found:
            raise SpecError("recordings: %s matches no file" % item)
        for path in found:
            if not os.path.isfile(path):
                raise SpecError("recordings: %s is not a file" % path)
            out.append(os.path.abspath(path))
    return list(dict.fromkeys(out))


def _key(*parts):
    return hashlib.sha1(json.dumps(parts, sort_keys=True).encode()).hexdigest()[:16]


def _check_replay_options(variants):
    for _, fields in variants:
        for k in fields:
            if k not in REPLAY_OPTIONS:
                raise SpecError("replay: %r is not a velmora-replay option (%s)"
                                % (k, ", ".join(REPLAY_OPTIONS)))


def expand(spec, here="."):
    """The runs of a spec (a dict; files relative to the folder `here`) and its row columns."""
    if not isinstance(spec, dict):
        raise SpecError("a sweep spec is a JSON object")
    unknown = sorted(set(spec) - set(SPEC_KEYS))
    if unknown:
        raise SpecError("unknown key %s (%s)" % (", ".join(map(repr, unknown)), ", ".join(SPEC_KEYS)))
    params = _variants(spec.get("params"), "params")
    replay = _variants(spec.get("replay"), "replay")
    _check_replay_options(replay)
    profiles = _profiles(spec, here)
    scenarios = _scenarios(spec, here)
    recordings = _recordings(spec, here)
    if not scenarios and not recordings:
        raise SpecError("the spec names no scenario and no recording")
    seeds = _seeds(spec.get("seeds", [1])) if scenarios else []
    figures = _figures(spec, bool(scenarios), bool(recordings))

    runs = []

    def add(run):
        run["index"] = len(runs)
        runs.append(run)

    for scene, origin, document in scenarios:
        for seed in seeds:
            for label, base, fields, profile in profiles:
                for plabel, pfields in params:
                    doc = dict(document, seed=seed, profile=profile)
                    doc["params"] = dict(document.get("params", {}), **pfields)
                    add({"kind": "scenario", "scene": scene, "seed": seed,
                         "profile": label + (" " + plabel if plabel else ""), "base": base,
                         "fields": fields, "params": pfields, "replay": {},
                         "origin": origin, "document": json.dumps(doc),
                         "run": _key("scenario", origin, doc), "figures": figures})
    for path in recordings:
        for label, base, fields, profile in profiles:
            for rlabel, rfields in replay:
                add({"kind": "recording", "scene": os.path.basename(path), "seed": None,
                     "profile": label + (" " + rlabel if rlabel else ""), "base": base,
                     "fields": fields, "params": {}, "replay": rfields,
                     "recording": path, "profile_document": profile,
                     "run": _key("recording", path, profile, rfields), "figures": figures})
    keys = [r["run"] for r in runs]
    if len(set(keys)) != len(keys):
        raise SpecError("the spec names the same run twice (a scenario, seed, profile or "
                        "recording given twice)")
    return runs, columns(runs, figures)


def _figures(spec, scenarios, recordings):
    known = (SCENARIO_FIGURES if scenarios else ()) + (REPLAY_FIGURES if recordings else ())
    known = tuple(dict.fromkeys(known))
    wanted = spec.get("figures")
    if wanted is None:
        return list(known)
    if not isinstance(wanted, list):
        raise SpecError("figures: a list of figure names")
    for name in wanted:
        if name not in known:
            raise SpecError("figures: unknown figure %r for these runs (%s)" % (name, ", ".join(known)))
    return list(dict.fromkeys(wanted))


def columns(runs, figures):
    """The row's columns: who the run is, every swept field's value, the figures, the timing."""
    swept = []
    for r in runs:
        swept += ["profile." + k for k in r["fields"]]
        swept += ["params." + k for k in r["params"]]
        swept += ["replay." + k for k in r["replay"]]
    return list(IDENTITY_COLUMNS) + list(dict.fromkeys(swept)) + list(figures) + list(TIMING_COLUMNS)


def identity(run):
    """The row of a run before it has run: who it is and its swept fields' values."""
    row = {k: run.get(k) for k in IDENTITY_COLUMNS}
    for prefix in ("fields", "params", "replay"):
        name = "profile" if prefix == "fields" else prefix
        for k, v in run[prefix].items():
            row[name + "." + k] = v
    return row

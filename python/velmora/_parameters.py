"""The parameter record from Python: sensible host values, and the checks that refuse a record
with which the library cannot track anything."""

import math
import warnings

import numpy as np

from . import _velmora

# A full turn in radians; a table of azimuths in degrees that all lie within it is most likely a
# table in radians.
_TWO_PI = 2 * math.pi

_NOISE_INTENSITIES = ("q_model1", "q_model2_fast", "q_model2_slow", "q_model3_fast",
                      "q_model3_slow")
# Plots a candidate chain needs to become a track: at least the three of the initial estimate, at
# most the elements of the row that reports the new track.
_CONFIRM_RANGE = (3, _velmora.ROW_ELEMENTS)
# What an antenna turn (the coasting step) can be [s]: an electronically scanned radar revisits
# within a tenth of a second, the slowest rotating long-range antennas turn in 12 to 20 s.
# Outside lies a step in another unit (2000 for a 2 s turn given in ms) or no turn at all.
TURN_PERIOD_S = (0.1, 60.0)


class RadiansWarning(UserWarning):
    """Azimuths that look like radians where the library takes degrees."""


def _plain(value):
    """A record field as a plain Python number or list, float32 values as their shortest
    decimal (which reads back to the same float32)."""
    v = np.asarray(value)
    if v.dtype.kind == "f":
        return [float(str(x)) for x in v] if v.ndim else float(str(v[()]))
    return v.tolist()


def default_parameters(revisit_period_s=2.0):
    """The parameter values velmora-sim gives the library, as a dict for Processor(params) or
    set_parameters: work_mode 0, the initiation speed window 15 .. 700 m/s, the coasting step
    revisit_period [s] (one antenna turn of `revisit_period_s` seconds), confirm_plot_count 4 and
    the five process-noise intensities q_* [m^2/s^5] of the three manoeuvre models; no exclusion
    zones, height_offset 0 m, output_lead_time 0 s. Change what your radar needs:

        params = dict(velmora.default_parameters(), confirm_plot_count=3)
    """
    problem = turn_period_problem(revisit_period_s)
    if problem:
        raise ValueError("revisit_period_s = %r: %s" % (revisit_period_s, problem))
    record = _velmora._simulator_parameters(float(revisit_period_s))[0]
    names = ["height_offset", "output_lead_time", "work_mode", "init_speed_min", "init_speed_max",
             "revisit_period", "confirm_plot_count", *_NOISE_INTENSITIES, "init_zone_count",
             "beam_zone_count"]
    return {name: _plain(record[name]) for name in names}


def warn_if_radians(azimuth_deg, what, stacklevel=3):
    """Warns (RadiansWarning) when several azimuths [deg] all lie within 0 .. 2 pi and spread over
    more than one unit: a turn or a table in radians, not degrees. True when it warned."""
    a = np.asarray(azimuth_deg, dtype=np.float64).reshape(-1)
    if len(a) < 2 or not np.all(np.isfinite(a)):
        return False
    if a.min() >= 0 and a.max() <= _TWO_PI and a.max() - a.min() > 1:
        warnings.warn("%s: every azimuth lies within 0 .. %.4f and they spread over %.2f: they "
                      "look like radians, and the library takes degrees (numpy.degrees converts)"
                      % (what, _TWO_PI, a.max() - a.min()), RadiansWarning, stacklevel=stacklevel)
        return True
    return False


def turn_period_problem(period_s):
    """Why period_s [s] cannot be an antenna turn, or None when it can."""
    low, high = TURN_PERIOD_S
    try:
        period_s = float(period_s)
    except (TypeError, ValueError):
        return "an antenna turn is a number of seconds"
    if low <= period_s <= high:
        return None
    text = "an antenna turn [s] lies within %g .. %g s" % (low, high)
    if low <= period_s / 1000.0 <= high:
        text += "; %g looks like milliseconds: give seconds (%g)" % (period_s, period_s / 1000.0)
    return text


def check_parameters(record):
    """Raises ValueError, naming the field, for a RadarPara record with which no track can form
    or be filtered: a process-noise intensity that is not a finite number >= 0, an empty speed
    window (init_speed_max must exceed init_speed_min >= 0 [m/s]), confirm_plot_count outside
    3 .. 10, a coasting step revisit_period that cannot be an antenna turn (outside 0.1 .. 60 s;
    an entry the work mode does not select may also be 0). Warns (RadiansWarning) for
    exclusion-zone azimuths that look like radians."""
    for name in _NOISE_INTENSITIES:
        q = float(record[name])
        if not (math.isfinite(q) and q >= 0):
            raise ValueError("RadarPara field %r = %r: a process-noise intensity [m^2/s^5] must be "
                             "a finite number >= 0" % (name, q))
    low, high = float(record["init_speed_min"]), float(record["init_speed_max"])
    if not (math.isfinite(low) and math.isfinite(high) and low >= 0 and high > low):
        raise ValueError(
            "RadarPara fields 'init_speed_min' = %r and 'init_speed_max' = %r [m/s]: the speed "
            "window two plots must fit to start a track is empty, so no track can ever start; "
            "init_speed_max must exceed init_speed_min >= 0 (velmora.default_parameters() has "
            "15 .. 700 m/s)" % (low, high))
    count = int(record["confirm_plot_count"])
    if not _CONFIRM_RANGE[0] <= count <= _CONFIRM_RANGE[1]:
        raise ValueError("RadarPara field 'confirm_plot_count' = %d: the plots a chain needs to "
                         "become a track must lie in %d .. %d" % ((count,) + _CONFIRM_RANGE))
    periods = np.asarray(record["revisit_period"], dtype=np.float64)
    mode = int(record["work_mode"])
    in_use = mode if mode in (1, 2) else 0
    for i, period in enumerate(periods.tolist()):
        problem = turn_period_problem(period)
        if problem and (i == in_use or period != 0):
            raise ValueError("RadarPara field 'revisit_period' = %r: entry %d (%s) is %r: %s"
                             % (_plain(periods.astype(np.float32)), i,
                                "the one work_mode %d uses" % mode if i == in_use
                                else "for work_mode %d" % i, period, problem))
    for table in ("init", "beam"):
        n = min(max(int(record[table + "_zone_count"]), 0), 30)
        if n:
            azimuths = np.concatenate([record[table + "_zone_azimuth_min"][:n],
                                       record[table + "_zone_azimuth_max"][:n]])
            warn_if_radians(azimuths, "RadarPara %s_zone azimuths" % table, stacklevel=4)

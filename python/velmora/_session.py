"""What a Processor.scan session has seen: the last turn's time, and the azimuths and ranges of
every turn so far, to catch a notebook loop run again from time 0 and reports in the wrong units
that one turn alone does not give away."""

import math
import warnings

import numpy as np

from ._parameters import _TWO_PI as TWO_PI, RadiansWarning


class TimeJumpWarning(UserWarning):
    """A turn came later than the longest time a track may be predicted over."""


class RangeUnitWarning(UserWarning):
    """Ranges that look like kilometres where the library takes metres."""


# Every range of a session below this [m], over at least _KM_REPORTS reports, is most likely a
# session in kilometres: a surveillance radar's traffic lies kilometres away, and the ranges of
# a 100 km radar given in km never exceed 100.
KM_LOOKING_RANGE_M = 500.0
_KM_REPORTS = 3
# Turns after which a session whose every azimuth lies within 0 .. 2 pi is taken for radians even
# when they spread over less than one unit (one target a turn): traffic that stays within 6.3
# degrees of north for this many turns is rare, a target given in radians does so always.
RADIANS_TURNS = 5


def clock_step_ms(later, earlier, clock_period_ms):
    """later - earlier [ms], on a clock that wraps every clock_period_ms (0: it never wraps) the
    shortest signed difference, as the library forms its time steps."""
    step = int(later) - int(earlier)
    if clock_period_ms > 0:
        step = (step + clock_period_ms // 2) % clock_period_ms - clock_period_ms // 2
    return step


def longest_prediction_s(profile, record):
    """The longest time a track may be predicted over [s]: the profile's max_prediction_step_s,
    or without that bound the longest a search track can coast before it is deleted (its miss
    limit in turns of the revisit period the work mode selects)."""
    bound = float(profile["max_prediction_step_s"])
    if bound > 0:
        return bound, "the profile's max_prediction_step_s"
    mode = int(record["work_mode"])
    period = float(record["revisit_period"][mode if mode in (1, 2) else 0])
    turns = int(profile["search_miss_limit"])
    return turns * period, ("search_miss_limit %d turns of %g s, the longest a track coasts "
                            "(the profile sets no max_prediction_step_s)" % (turns, period))


class Session:
    """The state of one processor's scans that the checks need."""

    def __init__(self):
        self.last_ms = None  # the latest report time of the last turn sent [ms]
        self.turns = 0  # turns with reports
        self.reports = 0
        self.azimuth = [math.inf, -math.inf]  # [deg]
        self.range_max = -math.inf  # [m]
        self.warned = set()

    def check_time(self, first_ms, profile, record):
        """Before a turn whose earliest report is at first_ms [ms] goes to the library: raises
        ValueError when time goes backwards, warns (TimeJumpWarning) on a jump longer than a
        track may be predicted over."""
        if self.last_ms is None:
            return
        step = clock_step_ms(first_ms, self.last_ms, int(profile["clock_period_ms"]))
        if step < 0:
            raise ValueError(
                "scan: this turn's reports start at %d ms, %d ms before the last turn's latest "
                "report (%d ms): time went backwards on this processor (a notebook loop run again "
                "from time 0?). Its tracks would be predicted backwards and the two runs' "
                "histories would mix; nothing was sent. Open a new processor to start again: "
                "velmora.Processor(params, replace=True)" % (first_ms, -step, self.last_ms))
        bound_s, source = longest_prediction_s(profile, record)
        if bound_s > 0 and step > 1000.0 * bound_s:
            warnings.warn(
                "scan: this turn starts %.1f s after the last one, longer than a track may be "
                "predicted over (%.1f s: %s): every track coasts or is thrown off, and new "
                "tracks start. A gap in the data does this; a time in the wrong unit or a "
                "session run on from an earlier one's clock does too"
                % (step / 1000.0, bound_s, source), TimeJumpWarning, stacklevel=3)

    def note(self, reports, turn_ms):
        """After a turn is sent: keeps its time and warns, once a session, when the session's
        azimuths look like radians or its ranges like kilometres."""
        self.last_ms = turn_ms
        if not len(reports):
            return
        self.turns += 1
        self.reports += len(reports)
        azimuth = reports["azimuth"]
        self.azimuth = [min(self.azimuth[0], float(azimuth.min())),
                        max(self.azimuth[1], float(azimuth.max()))]
        self.range_max = max(self.range_max, float(reports["range"].max()))
        low, high = self.azimuth
        if ("radians" not in self.warned and low >= 0 and high <= TWO_PI
                and (high - low > 1 or self.turns >= RADIANS_TURNS) and self.reports >= 2):
            self.warned.add("radians")
            warnings.warn(
                "scan: every azimuth of the %d turns so far lies within 0 .. %.4f: they look "
                "like radians, and the library takes degrees (numpy.degrees converts; if the "
                "traffic really stays within 6.3 degrees of north, filter this warning)"
                % (self.turns, TWO_PI), RadiansWarning, stacklevel=3)
        if ("km" not in self.warned and self.reports >= _KM_REPORTS
                and self.range_max < KM_LOOKING_RANGE_M):
            self.warned.add("km")
            warnings.warn(
                "scan: every range of the %d turns so far is below %g: they look like "
                "kilometres, and the library takes metres (multiply by 1000)"
                % (self.turns, KM_LOOKING_RANGE_M), RangeUnitWarning, stacklevel=3)

    def radians_warned(self):
        """The turn's own check warned: the session's need not again."""
        self.warned.add("radians")


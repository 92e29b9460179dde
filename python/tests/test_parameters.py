"""Parameters a tracking engineer can start from, the values that make tracking impossible
refused by name, and a processor that a notebook can open again."""

import warnings

import numpy as np
import pytest

import velmora


def test_default_parameters_are_the_simulators():
    p = velmora.default_parameters(revisit_period_s=4)
    assert p["revisit_period"] == [4.0, 4.0, 4.0]
    assert (p["init_speed_min"], p["init_speed_max"], p["confirm_plot_count"]) == (15, 700, 4)
    assert p["q_model1"] == 0.4 and p["q_model3_fast"] == 150
    # The dict gives the library the record velmora-sim gives it, value for value.
    record = velmora.radar_para(p)
    assert record.tobytes() == velmora._velmora._simulator_parameters(4.0)[0].tobytes()
    with pytest.raises(ValueError, match="revisit_period_s"):
        velmora.default_parameters(0)


@pytest.mark.parametrize("change, field", [
    ({"q_model1": float("nan")}, "q_model1"),
    ({"q_model3_slow": float("inf")}, "q_model3_slow"),
    ({"q_model2_fast": -1}, "q_model2_fast"),
    ({"init_speed_max": 0, "init_speed_min": 0}, "speed window"),
    ({"init_speed_min": 800}, "speed window"),
    ({"confirm_plot_count": 2}, "confirm_plot_count"),
    ({"confirm_plot_count": 50}, "confirm_plot_count"),
    ({"revisit_period": [float("nan")] * 3}, "revisit_period"),
])
def test_values_that_make_tracking_impossible_are_refused(change, field):
    with pytest.raises(ValueError, match=field):
        velmora.Processor(dict(velmora.default_parameters(), **change))
    # The refused constructor released the processor, and set_parameters refuses the same and
    # keeps the record in force.
    with velmora.Processor(velmora.default_parameters()) as proc:
        with pytest.raises(ValueError, match=field):
            proc.set_parameters(change)
        assert proc.parameters()[0]["confirm_plot_count"] == 4


def test_only_work_mode_is_refused():
    with pytest.raises(ValueError, match="init_speed_min"):
        velmora.Processor({"work_mode": 1})


def test_a_constructor_that_fails_in_the_library_releases_the_processor():
    with pytest.raises(ValueError, match="one record"):
        velmora.Processor(np.zeros(2, velmora.RadarPara))
    with velmora.Processor() as proc:
        assert not proc.closed


def test_zone_azimuths_in_radians_are_warned_about():
    zones = {"init_zone_count": 2, "init_zone_azimuth_min": [0.1, 3.0],
             "init_zone_azimuth_max": [0.5, 4.0], "init_zone_range_max": [5000, 5000]}
    with pytest.warns(velmora.RadiansWarning, match="init_zone"):
        velmora.Processor(dict(velmora.default_parameters(), **zones)).close()
    degrees = dict(zones, init_zone_azimuth_min=[10, 170], init_zone_azimuth_max=[30, 230])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        velmora.Processor(dict(velmora.default_parameters(), **degrees)).close()


def test_a_notebook_cell_that_opens_a_processor_runs_again():
    cell = "proc = velmora.Processor(velmora.default_parameters(), replace=True)"
    namespace = {"velmora": velmora}
    exec(cell, namespace)
    first = namespace["proc"]
    exec(cell, namespace)  # the earlier run's processor is still open, and is closed
    assert first.closed and not namespace["proc"].closed
    assert repr(first) == "<velmora.Processor closed, debug='count', 0 scans>"
    assert velmora.close_processor() is True
    assert namespace["proc"].closed and velmora.close_processor() is False

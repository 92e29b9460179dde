"""The dtypes are the C++ records: names, offsets, sizes and item sizes as offsetof and sizeof
give them in a host compiled against the public headers."""

import json

import numpy as np
import pytest

import velmora
from conftest import run

DTYPES = {
    "DataRev": velmora.DataRev,
    "Track": velmora.Track,
    "TrackingBeam": velmora.TrackingBeam,
    "RadarPara": velmora.RadarPara,
    "Profile": velmora.Profile,
}


@pytest.fixture(scope="module")
def layout(reference_host):
    return json.loads(run(reference_host, "layout").stdout)


@pytest.mark.parametrize("name", sorted(DTYPES))
def test_dtype_is_the_cpp_record(layout, name):
    dtype, record = DTYPES[name], layout[name]
    assert dtype.itemsize == record["size"]
    assert sorted(dtype.names) == sorted(record["fields"])
    for field, (offset, size) in record["fields"].items():
        assert dtype.fields[field][1] == offset, field
        assert dtype.fields[field][0].itemsize == size, field
    # The fields tile the record, so a copy by fields is a copy of every byte.
    spans = sorted((off, off + t.itemsize) for t, off in dtype.fields.values())
    assert spans[0][0] == 0 and spans[-1][1] == dtype.itemsize
    assert all(a[1] == b[0] for a, b in zip(spans, spans[1:]))


def test_field_kinds_follow_the_header():
    # Integer and float fields must not be swapped: the bytes would be read as the other kind.
    assert velmora.DataRev["report_count"] == np.int32
    assert velmora.DataRev["range"] == np.float32
    assert velmora.Track["track_id"] == np.int32 and velmora.Track["course"] == np.float32
    assert velmora.Track["passthrough"].shape == (548,)
    assert velmora.RadarPara["revisit_period"].shape == (3,)
    assert velmora.RadarPara["init_zone_range_max"].shape == (30,)
    assert velmora.Profile["size"] == np.uint32
    assert velmora.Profile["clock_period_ms"] == np.int64


def test_track_row_is_a_track_then_its_indices(layout):
    row = velmora.TrackRow
    for field, (offset, _) in layout["Track"]["fields"].items():
        assert row.fields[field][1] == offset, field
    assert row.fields["row"][1] == layout["Track"]["size"]
    assert row.fields["element"][1] == layout["Track"]["size"] + 4
    assert row.itemsize == layout["Track"]["size"] + 8


def test_profile_dict_and_dtype_follow_the_record_order(layout):
    # Field numbers in velmora_set_profile's answer are positions in this order.
    names = list(velmora.Profile.names)
    assert names == sorted(layout["Profile"]["fields"], key=lambda f: layout["Profile"]["fields"][f][0])
    assert list(velmora.profile_defaults()) == names[1:]  # all but size


def test_radar_para_from_a_dict_writes_the_named_bytes():
    record = velmora.radar_para({"work_mode": 2, "revisit_period": [4, 0.5], "q_model1": 1.5,
                                 "init_zone_count": 1, "init_zone_range_max": [9000]})
    raw = record.tobytes()
    assert len(raw) == 1088
    assert np.frombuffer(raw, np.int32, 1, 1020)[0] == 2
    assert list(np.frombuffer(raw, np.float32, 3, 1036)) == [4, 0.5, 0]
    assert np.frombuffer(raw, np.float32, 1, 1068)[0] == 1.5
    assert np.frombuffer(raw, np.float32, 1, 52)[0] == 9000
    # Everything not named stays zero.
    named = {1020, 1036, 1040, 1068, 48, 52}
    assert all(b == 0 for i, b in enumerate(raw) if i - i % 4 not in named)

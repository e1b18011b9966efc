"""Entries: records built with the library's writers, read back, compared by
bytes; columns into many records at once."""

import array

import pytest

import acl_tcam
from acl_tcam import Entries, Entry, Fcid


def test_record_bytes():
    # size word (big-endian) 25, mask 0x1b (little-endian), then field 0 (one
    # byte), field 1 (VSAN, big-endian), fields 3 and 4 (FCIDs, little-endian).
    e = Entry(0, {0: 1, 1: 100, 3: Fcid(1, 2, 3), 4: 0x0A0B0C})
    assert bytes(e) == bytes.fromhex("00000019" "1b00000000000000" "01" "00000064" "03020100" "0c0b0a00")
    assert e.mask == 0x1B


def test_gen6_record_bytes():
    # Gen-6: a second mask at 12, values from 20; additional fields after the
    # ordinary ones (field 0: one byte, field 2: a byte in an 8-byte slot).
    e = Entry(0, {1: 7}, additional={0: 9, 2: 3})
    assert e.gen6
    assert bytes(e) == bytes.fromhex("00000021" "0200000000000000" "0500000000000000" "00000007" "09"
                                     "0300000000000000")
    assert e.additional == {0: 9, 2: 3}


@pytest.mark.parametrize("kind, bit, value", [
    (0, 0, 255),                 # uint8
    (0, 7, 0xFFFF),              # uint16
    (0, 23, -(2 ** 31)),         # integer, signed
    (0, 24, 2 ** 31 - 1),
    (0, 1, 0xFFFFFFFF),          # VSAN
    (0, 3, 0xFFFFFF),            # FCID
    (0, 13, 2 ** 64 - 1),        # LUN, 64 bits
    (1, 38, 200),                # kind 1: a Uint8 in a 2-byte slot
    (1, 19, 0x1234),             # kind 1's field 19 is a uint16
])
def test_values_read_back(kind, bit, value):
    e = Entry(kind, {bit: value})
    assert e.fields == {bit: value}
    assert Entry.from_bytes(kind, bytes(e)) == e


def test_fcid_fields_read_back_as_fcid():
    e = Entry(0, {3: 0x010203, 44: Fcid(9, 8, 7), 1: 5})
    f = e.fields
    assert isinstance(f[3], Fcid) and (f[3].domain, f[3].area, f[3].port) == (1, 2, 3)
    assert f[44] == Fcid(9, 8, 7) and not isinstance(f[1], Fcid)
    assert list(f) == [1, 3, 44]  # bit order
    assert repr(f[3]) == "Fcid(1, 2, 3)"


@pytest.mark.parametrize("kind, fields, error, words", [
    (0, {0: 256}, ValueError, "field 0 (uint8): 256 is out of range 0..255"),
    (0, {7: -1}, ValueError, "field 7 (uint16): -1 is out of range 0..65535"),
    (0, {23: 2 ** 31}, ValueError, "field 23 (integer)"),
    (0, {3: 0x1000000}, ValueError, "field 3 (fcid): 16777216 is out of range 0..16777215"),
    (0, {13: 2 ** 64}, ValueError, "field 13 (lun)"),
    (0, {64: 1}, ValueError, "field 64: field numbers are 0 to 63"),
    (0, {1: "100"}, TypeError, "field 1 (vsan): needs an int, not str"),
    (0, {1: 1.5}, TypeError, "needs an int, not float"),
    (0, {1: True}, TypeError, "needs an int, not bool"),
    (0, {"1": 1}, TypeError, "field numbers are ints, not str"),
    (2, {}, ValueError, "kind: 0 or 1, not 2"),
    (1, {0: 1, "additional": None}, TypeError, "field numbers are ints"),
])
def test_bad_values_name_the_field(kind, fields, error, words):
    with pytest.raises(error) as e:
        Entry(kind, fields)
    assert words in str(e.value)


def test_additional_fields_need_gen6_kind0():
    with pytest.raises(ValueError, match="kind-1 entries have none"):
        Entry(1, {0: 1}, additional={0: 1})
    with pytest.raises(ValueError, match=r"additional field 0 \(uint8\): 300"):
        Entry(0, {}, additional={0: 300})


@pytest.mark.parametrize("data, words", [
    (b"", "not one whole entry record"),
    (bytes.fromhex("00000019") + bytes(8), "not one whole entry record"),     # says 25, holds 12
    (bytes.fromhex("0000000d" "0100000000000000" "01"), None),                 # one field, 13 bytes: fine
    (bytes.fromhex("0000000e" "0100000000000000" "0102"), "not what the mask says"),
])
def test_from_bytes_checks_the_record(data, words):
    if words is None:
        assert Entry.from_bytes(0, data).fields == {0: 1}
        return
    with pytest.raises(ValueError, match=words):
        Entry.from_bytes(0, data)


def test_compare_and_hash_by_bytes():
    a, b = Entry(0, {1: 5}), Entry(0, {1: 5})
    assert a == b and hash(a) == hash(b) and len({a, b}) == 1
    assert a != Entry(0, {1: 6})
    # Kind 0 and kind 1 of the same bytes are the same record.
    assert Entry(0, {1: 5}) == Entry(1, {1: 5})


def test_fcid():
    assert Fcid(1, 2, 3) == 0x010203 and Fcid(0x010203).port == 3
    for bad in [(256, 0, 0), (0, -1, 0), (0x1000000,)]:
        with pytest.raises(ValueError):
            Fcid(*bad)


# ------------------------------------------------------------------ columns

def test_columns_equal_entries_built_one_by_one():
    n = 1000
    src = array.array("I", range(0x010000, 0x010000 + n))
    vsans = list(range(1, n + 1))
    batch = Entries.from_columns(0, {0: 1, 1: vsans, 3: src, 4: Fcid(2, 0, 1)})
    one_by_one = [Entry(0, {0: 1, 1: v, 3: s, 4: Fcid(2, 0, 1)}) for v, s in zip(vsans, src)]
    assert len(batch) == n
    assert bytes(batch) == b"".join(bytes(e) for e in one_by_one)
    assert batch[7] == one_by_one[7] and batch[-1] == one_by_one[-1]
    assert list(batch) == one_by_one


@pytest.mark.parametrize("typecode", ["b", "B", "h", "H", "i", "I", "l", "L", "q", "Q"])
def test_columns_of_every_integer_buffer(typecode):
    values = array.array(typecode, [0, 1, 100, 127])
    batch = Entries.from_columns(0, {0: values})
    assert [e.fields[0] for e in batch] == [0, 1, 100, 127]
    assert [e.fields[0] for e in Entries.from_columns(0, {0: memoryview(values)})] == [0, 1, 100, 127]


def test_columns_from_numpy_when_present():
    np = pytest.importorskip("numpy")
    col = np.arange(10, dtype=np.uint32)
    batch = Entries.from_columns(0, {3: col, 1: np.full(10, 7, dtype=np.int64)})
    assert [e.fields[3] for e in batch] == list(range(10))
    assert {e.fields[1] for e in batch} == {7}


@pytest.mark.parametrize("fields, kwargs, error, words", [
    ({0: [1, 2], 1: [1, 2, 3]}, {}, ValueError, "field 1: the column holds 3 values, the others 2"),
    ({0: [1, 256]}, {}, ValueError, "field 0 (uint8): 256 is out of range"),
    ({0: array.array("i", [1, -1])}, {}, ValueError, "field 0 (uint8): -1 is out of range"),
    ({3: array.array("Q", [0x1000000])}, {}, ValueError, "field 3 (fcid): 16777216"),
    ({0: array.array("d", [1.0])}, {}, TypeError, "field 0: a column of integers"),
    ({0: 1}, {}, ValueError, "count: needed"),
    ({0: [1, "x"]}, {}, TypeError, "field 0 (uint8): needs an int, not str"),
    ({0: object()}, {}, TypeError, "field 0: a column is a sequence"),
    ({0: [1, 2]}, {"count": 3}, ValueError, "the column holds 2 values, the others 3"),
])
def test_bad_columns(fields, kwargs, error, words):
    with pytest.raises(error) as e:
        Entries.from_columns(0, fields, **kwargs)
    assert words in str(e.value)


def test_columns_broadcast_and_count():
    batch = Entries.from_columns(0, {0: 1, 1: 10}, count=3)
    assert list(batch) == [Entry(0, {0: 1, 1: 10})] * 3
    assert len(Entries.from_columns(0, {0: []})) == 0


def test_gen6_columns():
    batch = Entries.from_columns(0, {1: [1, 2]}, gen6=True, additional={0: [5, 6]})
    assert [e.additional for e in batch] == [{0: 5}, {0: 6}]
    assert batch[0] == Entry(0, {1: 1}, additional={0: 5})


def test_entries_of_and_from_bytes():
    es = [Entry(0, {0: i}) for i in range(3)] + [Entry(0, {1: 9})]
    batch = Entries.of(es)
    assert list(batch) == es
    assert list(Entries(0, bytes(batch))) == es
    with pytest.raises(ValueError, match="end inside a record"):
        Entries(0, bytes(batch)[:-1])
    with pytest.raises(ValueError, match="one kind"):
        Entries.of([Entry(0, {0: 1}), Entry(0, {0: 1}, gen6=True)])


def test_catalogue():
    cat = acl_tcam.catalogue(0)
    assert len(cat) == 64 and cat[0] == (1, "uint8") and cat[3] == (4, "fcid") and cat[13] == (8, "lun")
    assert acl_tcam.catalogue(1)[38] == (2, "uint8")

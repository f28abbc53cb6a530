"""The Python module against the data-file library and the programs: files
written by the library (through bandtools_fixture) read by the module, files
written by the module read by rylinfo and the programs, and band() against
bandplus/bandminus."""
import json
import os
import resource
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import bandtools


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)


def read1(path, number=1):
    with bandtools.open(path) as f:
        return f.read(number)


# ---- stored types and byte orders

INTEGER_TYPES = ["UnsignedByte", "SignedByte", "UnsignedShort", "SignedShort",
                 "UnsignedInteger", "SignedInteger"]
FLOAT_TYPES = ["FloatValue", "DoubleValue"]


@pytest.mark.parametrize("order", ["LowByteFirst", "HighByteFirst"])
@pytest.mark.parametrize("stored,offset", [(t, 0) for t in INTEGER_TYPES + FLOAT_TYPES] +
                         [(t, -1000) for t in INTEGER_TYPES])
def test_every_stored_type_and_byte_order(tools, stored, order, offset, capfd):
    (values,) = tools.fixture("typed", "t.ryl", stored, order, offset)
    with bandtools.open(tools.path("t.ryl")) as f:
        head = f.header(1)
        a = f.read(1)
    # The file really holds that type and byte order.
    assert (head["DataType"], head["ByteOrder"]) == (stored, order)
    assert a.dtype == np.float32 and a.shape == (3, 5)
    with np.errstate(over="ignore"):   # 1e300 stored as a double reads as infinity
        expected = np.array(values, dtype=np.float64).astype(np.float32).reshape(3, 5)
    assert np.array_equal(bits(a), bits(expected)), (a, expected)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("stored", ["Unsigned64", "Signed64"])
def test_types_without_conversion_are_an_error(tools, stored):
    tools.fixture("typed", "t.ryl", stored, "LowByteFirst")
    with bandtools.open(tools.path("t.ryl")) as f:
        with pytest.raises(bandtools.Error) as e:
            f.read(1)
    assert (e.value.status, e.value.errval_name) == (100, "DataConversionFailed")
    assert "t.ryl\" image 1" in e.value.message


# ---- compressed files, BSL, variances, orientation, header order

@pytest.mark.parametrize("name,compression", [
    ("blocks.ryl", "GzipCompression"),   # compressed blocks in a plain file
    ("whole.ryl.gz", None),              # a whole compressed file
    ("whole.rylgz", None),
    ("both.ryl.gz", "GzipCompression"),
])
def test_compressed_input(tools, name, compression):
    tools.fixture("series", name, 3, 64, 48, *([compression] if compression else []))
    listed = [json.loads(line) for line in
              tools.run("rylinfo", "--json", name).stdout.splitlines()]
    assert [b["compression"] for b in listed] == [compression or "None"] * 3
    with bandtools.open(tools.path(name)) as f:
        assert f.images() == [1, 2, 3]
        for k in (1, 3):
            expected = (np.arange(64 * 48) % 1000 + k).astype(np.float32).reshape(48, 64)
            assert np.array_equal(f.read(k), expected)


def test_bsl_input(tools):
    frame1, frame2 = tools.fixture("bsl", tools.folder)
    with bandtools.open(tools.path("H00000.000")) as f:
        assert f.images() == [1, 2]
        assert f.header(1)["Title"] == "run 7"
        assert np.array_equal(f.read(1), np.float32(frame1).reshape(2, 3))
        assert np.array_equal(f.read(2), np.float32(frame2).reshape(2, 3))


def test_variance_images(tools):
    image1, var1, image2 = tools.fixture("variance", "v.ryl")
    with bandtools.open(tools.path("v.ryl")) as f:
        assert f.images() == [1, 2] and f.images(chain=-1) == [1]
        assert np.array_equal(f.read(1), np.float32(image1).reshape(2, 4))
        assert np.array_equal(f.variance(1), np.float32(var1).reshape(2, 4))
        assert np.array_equal(f.read(1, chain=-1), f.variance(1))
        assert f.variance(2) is None
        assert np.array_equal(f.read(2), np.float32(image2).reshape(2, 4))
        assert f.images(chain=7) == []


@pytest.mark.parametrize("raster", range(1, 9))
def test_orientation_is_the_one_the_programs_see(tools, raster):
    tools.fixture("oriented", "in1.ryl", raster, 4, 3)
    a = read1(tools.path("in1.ryl"))
    stored = np.array([i + 100 * j for j in range(3) for i in range(4)], dtype=np.float32)
    assert sorted(a.ravel()) == sorted(stored)
    # Input 1 plus the mean of a zero band: the output is input 1 as the
    # program computed with it (no dummy defined, so no pixel is left out).
    bandtools.write(tools.path("zero.ryl"), np.zeros((2, a.shape[1]), np.float32))
    tools.run("bandplus", "in1.ryl", "zero.ryl", "out.ryl", 1, 1, 1, 1, 0, "=", "=",
              1, 0, 1, 0, 1, 0)
    assert np.array_equal(bits(read1(tools.path("out.ryl"))), bits(a))
    if raster != 1:
        assert not np.array_equal(a.ravel(), stored)


def test_header_keys_in_the_order_rylinfo_lists_them(tools):
    tools.run("band_series", tools.folder, 2, 8, 6)
    listing = tools.run("rylinfo", "-H", "-b", "2", "input1.ryl").stdout.splitlines()[1:]
    expected = [tuple(line.strip().split(" = ", 1)) for line in listing]
    with bandtools.open(tools.path("input1.ryl")) as f:
        head = f.header(2)
    assert list(head.items()) == expected
    assert head["Title"] == "band_series test image" and head["Dim_1"] == "8"
    # The order the library writes keys in (the stored order of the files it
    # writes): not the order band_series gave them, nor alphabetical.
    order = ["Dim_1", "Dim_2", "Title", "Dummy", "Offset_1", "Offset_2", "Center_1", "Center_2",
             "PSize_1", "PSize_2", "SampleDistance", "WaveLength"]
    assert [k for k in head if k in order] == order


# ---- errors: an exception with the status, never a message on the terminal

def _damaged(tools):
    tools.fixture("series", "three.ryl", 3, 16, 16)
    data = bytearray(open(tools.path("three.ryl"), "rb").read())
    second = data.index(b"= 2.Image.Psd")       # the start of image 2's header
    second = data.rindex(b"{", 0, second)
    data[second:second + 100] = b"#" * 100
    open(tools.path("bad.ryl"), "wb").write(data)
    cut = open(tools.path("three.ryl"), "rb").read()
    open(tools.path("cut.ryl"), "wb").write(cut[:-100])
    open(tools.path("junk.ryl"), "w").write("no data file at all\n" * 40)
    open(tools.path("empty.ryl"), "w").close()
    os.mkdir(tools.path("folder.ryl"))


ERRORS = [
    # what, call, status, name, library error, text in the message
    ("missing file", lambda p: bandtools.open(p("nothere.ryl")),
     22, "FileNotFound", None, "nothere.ryl\": no such file"),
    ("folder", lambda p: bandtools.open(p("folder.ryl")),
     25, "FileOpeningError", None, "is a folder"),
    ("empty file", lambda p: bandtools.open(p("empty.ryl")),
     25, "FileOpeningError", None, "is empty"),
    ("no data file", lambda p: bandtools.open(p("junk.ryl")),
     100, "ExternalErrorReport", "CannotOpenAsBslFile", "junk.ryl\" cannot be read"),
    ("image absent", lambda p: bandtools.open(p("three.ryl")).read(9),
     100, "ExternalErrorReport", "CouldNotFindHeader", "image 9: no such image"),
    ("header of an absent image", lambda p: bandtools.open(p("three.ryl")).header(9),
     100, "ExternalErrorReport", "CouldNotFindHeader", "image 9: no such image"),
    ("image after damage", lambda p: bandtools.open(p("bad.ryl")).read(3),
     100, "ExternalErrorReport", "CouldNotFindHeader", "bad.ryl\" image 3"),
    ("cut image", lambda p: bandtools.open(p("cut.ryl")).read(3),
     100, "ExternalErrorReport", "EndOfFileDetected", "is cut off"),
    ("bad mode", lambda p: bandtools.write(p("new.ryl"), np.ones((2, 2)), mode="old"),
     3, "ScanError", None, "mode \"old\" is not a write mode"),
    ("bad compression", lambda p: bandtools.write(p("new.ryl"), np.ones((2, 2)), compression="lz"),
     3, "ScanError", None, "compression \"lz\""),
    ("new over a file", lambda p: bandtools.write(p("three.ryl"), np.ones((2, 2))),
     24, "FileProtected", None, "exists already"),
    ("image that exists", lambda p: bandtools.write(p("three.ryl"), np.ones((2, 2)),
                                                    mode="append", number=2),
     23, "ImageProtected", None, "holds image 2 already"),
    ("append to a damaged file", lambda p: bandtools.write(p("bad.ryl"), np.ones((2, 2)),
                                                           mode="append"),
     100, "ExternalErrorReport", "ErrorLocatingBlocks", "cannot be opened for writing"),
    ("not an image", lambda p: bandtools.write(p("new.ryl"), np.ones(4)),
     36, "SizeMismatch", None, "1 dimensions"),
    ("band sign", lambda p: bandtools.band(np.ones((2, 2)), np.ones((2, 2)), sign=2),
     3, "ScanError", None, "sign 2"),
]


@pytest.mark.parametrize("what,call,status,name,errval_name,text", ERRORS,
                         ids=[e[0] for e in ERRORS])
def test_errors(tools, capfd, what, call, status, name, errval_name, text):
    _damaged(tools)
    capfd.readouterr()
    with warnings.catch_warnings():
        # A damaged file warns when it is opened; that is not the point here.
        warnings.simplefilter("ignore", bandtools.LibraryWarning)
        with pytest.raises(bandtools.Error) as e:
            call(tools.path)
    err = e.value
    assert (err.status, err.name, err.errval_name) == (status, name, errval_name), str(err)
    assert text in err.message
    assert (err.errval != 0) == (errval_name is not None)
    assert capfd.readouterr() == ("", "")   # nothing printed, the interpreter goes on
    assert not os.path.exists(tools.path("new.ryl"))


def test_damaged_and_cut_files_offer_the_images_before_the_damage(tools):
    _damaged(tools)
    good = read1(tools.path("three.ryl"))
    for name, images in (("bad.ryl", [1]), ("cut.ryl", [1, 2])):
        with pytest.warns(bandtools.LibraryWarning, match=name):
            f = bandtools.open(tools.path(name))
        with f:
            assert f.images() == images
            assert np.array_equal(f.read(1), good)
    f.close()   # twice is no error
    with warnings.catch_warnings():
        warnings.simplefilter("error", bandtools.LibraryWarning)
        for _ in range(25):   # more than the library's 20 files: each is given back
            with pytest.raises(bandtools.LibraryWarning):
                bandtools.open(tools.path("cut.ryl"))
    bandtools.open(tools.path("three.ryl")).close()
    with pytest.raises(bandtools.Error) as e:
        f.read(1)
    assert e.value.name == "FileMustBeOpen"


# ---- writing: read back by the module, rylinfo and the programs

@pytest.mark.parametrize("name,compression", [("w.ryl", None), ("w.ryl", "gzip"),
                                              ("w.ryl.gz", None), ("w.rylgz", "gzip")])
def test_written_files_read_back(tools, name, compression):
    rng = np.random.default_rng(5)
    a = rng.normal(100, 30, (48, 64)).astype(np.float32)
    a[:5, :3] = -1
    var = np.abs(a) / 10
    path = tools.path(name)
    header = {"Title": "dark", "Dummy": "-1", "ExposureTime": 0.5, "Zzz": "last"}
    assert bandtools.write(path, a, header=header, compression=compression, variance=var) == 1
    assert bandtools.write(path, a[::-1], mode="append", compression=compression) == 2
    assert bandtools.write(path, a + 1, mode="append", number=7) == 7
    with bandtools.open(path) as f:
        assert f.images() == [1, 2, 7]
        assert np.array_equal(bits(f.read(1)), bits(a))
        assert np.array_equal(f.read(2), a[::-1])
        assert np.array_equal(f.read(7), a + 1)
        assert np.array_equal(bits(f.variance(1)), bits(var))
        assert f.variance(2) is None
        head = f.header(1)
    assert {k: head[k] for k in header} == {k: str(v) for k, v in header.items()}
    keys = list(head)
    assert keys.index("Title") < keys.index("Dummy")   # the library's order
    listed = [json.loads(line) for line in
              tools.run("rylinfo", "--json", "-k", "Title", name).stdout.splitlines()]
    assert [(b["chain"], b["block"], b["dim"]) for b in listed] == \
        [(-1, 1, [64, 48]), (1, 1, [64, 48]), (1, 2, [64, 48]), (1, 7, [64, 48])]
    assert listed[1]["keys"]["Title"] == "dark"
    assert listed[1]["compression"] == ("GzipCompression" if compression else "None")
    # band_series --list prints one pixel of every image as the library reads it.
    out = tools.run("band_series", "--list", name, 10, 20).stdout
    assert "%g" % a[20, 10] in out.splitlines()[0]


def test_a_file_read_many_times_from_threads(tools):
    tools.fixture("series", "s.ryl", 4, 128, 96)
    expected = [(np.arange(128 * 96) % 1000 + k).astype(np.float32).reshape(96, 128)
                for k in range(1, 5)]
    wrong = []

    def reader():
        with bandtools.open(tools.path("s.ryl")) as f:
            for _ in range(10):
                for k in range(1, 5):
                    if not np.array_equal(f.read(k), expected[k - 1]):
                        wrong.append(k)

    threads = [threading.Thread(target=reader) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


@pytest.mark.skipif(os.environ.get("BANDTOOLS_SANITIZED") == "1",
                    reason="the sanitizer's allocator keeps freed memory aside")
def test_the_array_is_read_without_a_second_copy(tools):
    # A 2048 x 2048 float image is 16 MiB. In a fresh interpreter the peak
    # resident size grows by the array alone; a copy beside it (the
    # library's buffer converted into a new array) would add 16 MiB more.
    # The image is read three times: a later array lies where an earlier,
    # freed one was, which the library must not take for a buffer of its
    # own (it would read into that and copy).
    tools.fixture("series", "big.ryl", 2, 2048, 2048)
    script = (
        "import resource, bandtools, numpy\n"
        "f = bandtools.open(%r)\n"
        "f.header(1)\n"
        "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "for _ in range(2):\n"
        "    a = f.read(1)\n"
        "    del a\n"
        "a = f.read(1)\n"
        "after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "print((after - before) * 1024, a.nbytes, a.flags.owndata, float(a[1, 1]))\n"
        % tools.path("big.ryl"))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    grown, nbytes, owndata, pixel = done.stdout.split()
    assert int(nbytes) == 2048 * 2048 * 4 and owndata == "True"
    assert float(pixel) == (2048 + 1) % 1000 + 1
    assert int(grown) < 1.5 * int(nbytes), done.stdout


# ---- band against the programs

BAND_CASES = [
    # dim_1, dim_2, rows of input 2, row1, row2
    (40, 90, 12, None, None),
    (40, 90, 12, 2.5, 7.25),
    (33, 20, 7, 3, 3.5),
    (16, 100, 30, -5, 100),
    (64, 48, 1, None, None),
]


@pytest.mark.parametrize("program,sign", [("bandplus", 1), ("bandminus", -1)])
@pytest.mark.parametrize("case", range(len(BAND_CASES)))
def test_band_gives_the_bits_of_the_programs(tools, program, sign, case, capfd):
    d1, d2, rows2, row1, row2 = BAND_CASES[case]
    tools.fixture("pair", tools.folder, d1, d2, rows2, case)
    options = [w for key, v in (("-row1", row1), ("-row2", row2)) if v is not None
               for w in (key, v)]
    tools.run(program, *options, "in1.ryl", "in2.ryl", "out.ryl", 1, 1, 1, 1, -1, "=", "=",
              1, 0, 1, 0, 1, 0)
    capfd.readouterr()
    a1, a2 = read1(tools.path("in1.ryl")), read1(tools.path("in2.ryl"))
    got = bandtools.band(a1, a2, row1=row1, row2=row2, sign=sign, dummy=-1.0)
    assert capfd.readouterr() == ("", "")
    assert got.shape == a1.shape and got.dtype == np.float32
    want = read1(tools.path("out.ryl"))
    dummy_got, dummy_want = np.abs(got + 1) <= 0.1, np.abs(want + 1) <= 0.1
    assert np.array_equal(dummy_got, dummy_want)
    assert dummy_want.any() and not dummy_want.all()
    # Bit for bit, except the mark the programs stamp into dummies of the
    # written image (first 80 rows, first 8 columns; still dummies).
    differ = np.argwhere(bits(got) != bits(want))
    assert all(j < 80 and i < 8 and dummy_want[j, i] for j, i in differ), differ
    # Input 1 is not changed.
    assert np.array_equal(bits(a1), bits(read1(tools.path("in1.ryl"))))


def test_band_on_arrays_written_from_python(tools):
    rng = np.random.default_rng(11)
    a1 = rng.normal(10, 3, (30, 20)).astype(np.float32)
    a2 = rng.normal(5, 1, (6, 20)).astype(np.float32)
    a1[3, 4] = -1
    a2[:, 7] = -1                                  # no band value in column 7
    bandtools.write(tools.path("p1.ryl"), a1, header={"Dummy": "-1"})
    bandtools.write(tools.path("p2.ryl"), a2, header={"Dummy": "-1"})
    tools.run("bandminus", "-row1", 1, "-row2", 4, "p1.ryl", "p2.ryl", "out.ryl",
              1, 1, 1, 1, -1, "=", "=", 1, 0, 1, 0, 1, 0)
    got = bandtools.band(a1, a2, row1=1, row2=4, sign=-1)
    want = read1(tools.path("out.ryl"))
    live = np.abs(want + 1) > 0.1
    assert np.array_equal(bits(got)[live], bits(want)[live])
    assert not live[3, 4] and not live[:, 7].any() and live.sum() == a1.size - 31
    expected = a1.astype(np.float64) - a2[1:4].astype(np.float64).mean(axis=0)
    assert np.allclose(got[live], expected[live], atol=1e-4)


def test_help_documents_every_function():
    assert "thread" in bandtools.__doc__ and "GIL" in bandtools.__doc__
    for f in (bandtools.open, bandtools.write, bandtools.band, bandtools.File.images,
              bandtools.File.header, bandtools.File.read, bandtools.File.variance,
              bandtools.File.close, bandtools.Error):
        assert f.__doc__ and len(f.__doc__.strip()) > 40, f


def test_installed_module_reads_from_the_prefix(tools):
    # The module lies in build/python; the build tree is its parent.
    build = os.path.dirname(os.path.dirname(bandtools.__file__))
    prefix = tools.path("prefix")
    # cmake itself runs without the sanitizer runtimes a sanitizer build
    # preloads for the interpreter.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   capture_output=True, env=plain)
    site = os.path.join(prefix, "lib", "python%d.%d" % sys.version_info[:2], "dist-packages")
    tools.fixture("variance", "v.ryl")
    done = subprocess.run(
        [sys.executable, "-c", "import bandtools; print(bandtools.__file__); "
         "print(bandtools.open('v.ryl').read(2)[1, 3])"],
        cwd=tools.folder, env=dict(os.environ, PYTHONPATH=site), capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    where, pixel = done.stdout.split()
    assert where.startswith(site + os.sep) and float(pixel) == 80.0

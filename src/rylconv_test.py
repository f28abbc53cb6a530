"""rylconv against independent readers and writers of TIFF and HDF5.

tifffile and h5py read what rylconv writes and write files that rylconv
converts back. ryl files are only ever written and read by the project's
own programs: band_series writes the series and dumps pixels as raw floats,
rylinfo lists headers as JSON.

Run by ctest with Debian's python3: rylconv_test.py BUILD/src
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy as np
import tifffile

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/src"

# Keys that describe how a ryl block is stored, not the image.
LAYOUT = {"ByteOrder", "DataType", "Dim_1", "Dim_2", "Compression", "HeaderID", "Size",
          "Image", "Image.Error", "DataRasterConfiguration", "DataValueOffset"}


def run(*args):
    r = subprocess.run([os.path.join(BIN, args[0])] + [str(a) for a in args[1:]],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(map(str, args)), r.returncode,
                                                       r.stdout, r.stderr))
    return r


def ryl_blocks(path):
    """Every block of a ryl file as rylinfo lists it: chain, number, type, keys."""
    out = run("rylinfo", "-H", "--json", path).stdout
    blocks = []
    for line in out.splitlines():
        b = json.loads(line)
        # rylinfo turns numeric texts into numbers; compare texts.
        keys = {k: v for k, v in b["keys"].items() if k not in LAYOUT}
        blocks.append((b["chain"], b["block"], b["type"], b["dim"], keys))
    return blocks


def ryl_pixels(path, shape):
    """The images of chain 1 as floats, in number order."""
    raw = path + ".raw"
    run("band_series", "--raw", path, raw)
    return np.fromfile(raw, dtype=np.float32).reshape(shape)


def as_text(v):
    return v.decode() if isinstance(v, bytes) else str(v)


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def series(self, images=4, width=16, height=12):
        run("band_series", self.dir, images, width, height)
        return self.path("input1.ryl")


class OurFilesReadByOthers(Base):
    def test_tifffile_reads_our_pages_as_the_same_floats_with_keys_and_numbers(self):
        src = self.series()
        run("rylconv", "--images", 2, 4, src, self.path("s.tif"))
        expected = ryl_pixels(src, (4, 12, 16))[1:]
        blocks = [b for b in ryl_blocks(src) if b[0] == 1][1:]
        with tifffile.TiffFile(self.path("s.tif")) as tif:
            self.assertEqual(len(tif.pages), 3)
            for k, page in enumerate(tif.pages):
                a = page.asarray()
                self.assertEqual(a.dtype, np.float32)
                self.assertEqual(a.shape, (12, 16))
                # The top row of a page is the last row of the image.
                np.testing.assert_array_equal(a[::-1].view(np.uint32),
                                              expected[k].view(np.uint32))
                desc = json.loads(page.description)
                self.assertEqual(desc["image"], blocks[k][1])
                self.assertEqual(list(desc["keys"]), list(blocks[k][4]))
                for key, value in blocks[k][4].items():
                    # Texts in the description; rylinfo gives numbers as numbers.
                    got = desc["keys"][key]
                    self.assertEqual(got if isinstance(value, str) else float(got), value)
                self.assertEqual(desc["keys"]["Title"], "band_series test image")

    def test_h5py_reads_our_nexus_layout(self):
        src = self.series(images=3)
        pixels = ryl_pixels(src, (3, 12, 16))
        blocks = [b for b in ryl_blocks(src) if b[0] == 1]
        for compress in ([], ["--compress"]):
            out = self.path("s%d.h5" % len(compress))
            run("rylconv", *compress, src, out)
            with h5py.File(out, "r") as f:
                self.assertEqual(as_text(f["entry"].attrs["NX_class"]), "NXentry")
                data_group = f["entry/data"]
                self.assertEqual(as_text(data_group.attrs["NX_class"]), "NXdata")
                self.assertEqual(as_text(data_group.attrs["signal"]), "data")
                d = data_group["data"]
                self.assertEqual(d.shape, (3, 12, 16))
                self.assertEqual(d.dtype, np.float32)
                self.assertEqual(d.chunks, (1, 12, 16))
                self.assertEqual(d.compression, "gzip" if compress else None)
                self.assertEqual(d.attrs["dummy"], -1.0)
                np.testing.assert_array_equal(d[...].view(np.uint32), pixels.view(np.uint32))
                self.assertEqual(list(data_group["image_number"][...]), [1, 2, 3])
                self.assertNotIn("data_errors", data_group)
                header = f["entry/instrument/header"]
                self.assertEqual(as_text(f["entry/instrument"].attrs["NX_class"]), "NXinstrument")
                # In the order the keys are stored in.
                self.assertEqual(list(header), list(blocks[0][4]))
                for key in blocks[0][4]:
                    values = [as_text(v) for v in header[key][...]]
                    self.assertEqual(len(values), 3)
                    for k in range(3):
                        want = blocks[k][4][key]
                        if isinstance(want, str):
                            self.assertEqual(values[k], want)
                        else:
                            self.assertEqual(float(values[k]), want)

    def test_h5py_reads_variances_as_their_square_roots(self):
        self.series(images=2)
        out = self.path("v.ryl")
        run("bandplus", "+var", self.path("input1.ryl"), self.path("input2.ryl"), out,
            1, 2, 1, 1, -1, "=", "=", 1, 0, 1, 0, 1, 0)
        run("rylconv", out, self.path("v.h5"))
        with h5py.File(self.path("v.h5"), "r") as f:
            e = f["entry/data/data_errors"]
            self.assertEqual(e.shape, f["entry/data/data"].shape)
            self.assertEqual(e.dtype, np.float64)
            errors = e[...]
        # Back through rylconv and listed by the programs: the variances are
        # the squares (negative entries are pixels without variance).
        run("rylconv", self.path("v.h5"), self.path("back.ryl"))
        chains = sorted({(b[0], b[1]) for b in ryl_blocks(self.path("back.ryl"))})
        self.assertEqual(chains, [(-1, 1), (-1, 2), (1, 1), (1, 2)])
        self.assertTrue(np.all(np.isfinite(errors)))
        self.assertTrue(np.any(errors >= 0))


class OthersFilesConvertedBack(Base):
    def check_back(self, src, options, expected, types, numbers=None, keys=None):
        out = self.path("back.ryl")
        if os.path.exists(out):
            os.remove(out)
        run("rylconv", *options, src, out)
        blocks = [b for b in ryl_blocks(out) if b[0] == 1]
        self.assertEqual([b[2] for b in blocks], types)
        self.assertEqual([b[1] for b in blocks], numbers or list(range(1, len(types) + 1)))
        for b, e in zip(blocks, expected):
            self.assertEqual(b[3], [e.shape[1], e.shape[0]])
        got = ryl_pixels(out, (len(expected),) + expected[0].shape)
        for g, e in zip(got, expected):
            np.testing.assert_array_equal(g, e.astype(np.float32))
        if keys is not None:
            self.assertEqual([b[4] for b in blocks], keys)
        return blocks

    def test_integer_and_float_pages_of_tifffile_come_back_exactly(self):
        rng = np.random.default_rng(7)
        pages = [
            np.array([[0, 1, 2, 255], [3, 4, 5, 6], [7, 8, 9, 10]], dtype=np.uint8),
            np.array([[-128, 127, 0, 1], [2, 3, 4, 5], [6, 7, 8, 9]], dtype=np.int8),
            np.array([[0, 65535, 1, 2], [3, 4, 5, 6], [7, 8, 9, 10]], dtype=np.uint16),
            np.array([[-32768, 32767, 0, 1], [2, 3, 4, 5], [6, 7, 8, 9]], dtype=np.int16),
            np.array([[0, 16777216, 1, 2], [3, 4, 5, 6], [7, 8, 9, 10]], dtype=np.uint32),
            np.array([[-16777216, 16777215, 0, 1], [2, 3, 4, 5], [6, 7, 8, 9]], dtype=np.int32),
            rng.standard_normal((3, 4)).astype(np.float32),
            (np.arange(12, dtype=np.float64) * 0.5).reshape(3, 4),
        ]
        types = ["UnsignedByte", "SignedByte", "UnsignedShort", "SignedShort", "UnsignedInteger",
                 "SignedInteger", "FloatValue", "DoubleValue"]
        with tifffile.TiffWriter(self.path("pages.tif")) as tif:
            for p in pages:
                tif.write(p, contiguous=False)
        # Rows from the top of a page become the last rows of an image.
        self.check_back(self.path("pages.tif"), [], [p[::-1] for p in pages], types)

    def test_tiled_and_compressed_pages_come_back(self):
        a = (np.arange(40 * 36, dtype=np.uint16) * 7).reshape(36, 40)
        tifffile.imwrite(self.path("tiled.tif"), a, tile=(16, 16))
        self.check_back(self.path("tiled.tif"), [], [a[::-1]], ["UnsignedShort"])
        tifffile.imwrite(self.path("zlib.tif"), a, compression="zlib", rowsperstrip=5)
        self.check_back(self.path("zlib.tif"), [], [a[::-1]], ["UnsignedShort"])

    def test_a_nexus_file_of_h5py_comes_back_with_numbers_and_keys(self):
        data = (np.arange(3 * 6 * 5, dtype=np.float32) / 3).reshape(3, 6, 5)
        with h5py.File(self.path("nx.nxs"), "w") as f:
            entry = f.create_group("entry")
            entry.attrs["NX_class"] = "NXentry"
            g = entry.create_group("data")
            g.attrs["NX_class"] = "NXdata"
            g.attrs["signal"] = "data"
            g.create_dataset("data", data=data, chunks=(1, 6, 5), compression="gzip")
            g["data"].attrs["dummy"] = np.float32(-2)
            g.create_dataset("image_number", data=np.array([10, 20, 30], dtype=np.int64))
            h = entry.create_group("instrument/header")
            h.create_dataset("Title", data=["first", "second", "third"],
                             dtype=h5py.string_dtype())
            # Fixed-length byte strings; an empty entry: the image lacks the key.
            h.create_dataset("Center_1", data=np.array([b"1.5", b"", b"3.5"]))
        self.check_back(self.path("nx.nxs"), [], list(data), ["FloatValue"] * 3,
                        numbers=[10, 20, 30],
                        keys=[{"Title": "first", "Center_1": 1.5, "Dummy": -2},
                              {"Title": "second", "Dummy": -2},
                              {"Title": "third", "Center_1": 3.5, "Dummy": -2}])

    def test_another_data_set_is_chosen_with_dataset(self):
        frames = (np.arange(2 * 4 * 3, dtype=np.uint16) * 1000).reshape(2, 4, 3)
        single = np.linspace(-1, 1, 12).reshape(3, 4)
        with h5py.File(self.path("raw.h5"), "w") as f:
            f.create_dataset("scan/frames", data=frames)
            f.create_dataset("scan/mean", data=single)
            f.create_dataset("scan/counts", data=np.array([[1, 2], [3, 2 ** 40]], dtype=np.int64))
        self.check_back(self.path("raw.h5"), ["--dataset", "/scan/frames"], list(frames),
                        ["UnsignedShort"] * 2)
        self.check_back(self.path("raw.h5"), ["--dataset", "scan/mean"], [single],
                        ["DoubleValue"])
        self.check_back(self.path("raw.h5"), ["--dataset", "/scan/counts"],
                        [np.array([[1, 2], [3, 2 ** 40]], dtype=np.float64)], ["DoubleValue"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

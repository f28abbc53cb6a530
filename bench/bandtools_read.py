#!/usr/bin/python3
"""Reading speed of the Python module bandtools (make bench-python).

    /usr/bin/python3 bench/bandtools_read.py [build folder] [images]

Writes a plain series of 2048 x 2048 float images (100 by default, 1.6 GB)
into <build>/bench-python with the data-file library, then measures, with
the file in the page cache:

  1. one image through the module (bandtools.open(...).read(k)) against the
     library's own read in C++ (bandtools_fixture time-read: ryl_read_data
     into a new array, as a program reads); goal: at most 1.2 times;
  2. all images through the module against a plain numpy reader of the
     same file (the header text parsed in Python, the array read as bytes
     and converted to native float32 as any stored type needs), reported as
     the numpy reader's time over the module's; and against the least a
     reader can do for a file of native floats, numpy.fromfile straight
     into the array.

Every figure is the best of several rounds, the two sides alternating, so
that a busy machine slows both alike. Reports only; the files are removed.
"""
import os
import shutil
import subprocess
import sys
import time

import numpy as np

SIDE = 2048


TYPES = {"FloatValue": "f4", "DoubleValue": "f8", "UnsignedShort": "u2", "SignedShort": "i2",
         "UnsignedInteger": "u4", "SignedInteger": "i4", "UnsignedByte": "u1", "SignedByte": "i1"}


def numpy_reader(path, count, direct=False, keep=False):
    """A plain numpy reader of a series of images: the keyword header of
    each block parsed in Python, the array read as bytes and converted to
    native float32 (any stored type and byte order) - or, with direct, read
    with numpy.fromfile straight into a float32 array, which only a file of
    native floats allows (the least any reader can do). Returns the images
    when keep is set, else none (one alive at a time, as in the module's
    loop)."""
    images = []
    with open(path, "rb") as f:
        for _ in range(count):
            start = f.tell()
            text = f.read(512).decode("latin-1")
            keys = {}
            for line in text[text.index("{") + 1:].split(";"):
                if "=" in line:
                    k, v = line.split("=", 1)
                    keys[k.strip()] = v.strip()
            header_size, size = int(keys["RYL_HeaderSize"]), int(keys["RYL_BinarySize"])
            d1, d2 = int(keys["Dim_1"]), int(keys["Dim_2"])
            order = "<" if keys["ByteOrder"] == "LowByteFirst" else ">"
            dtype = np.dtype(order + TYPES[keys["DataType"]])
            f.seek(start + header_size)
            if direct:
                assert dtype == np.dtype(np.float32)
                a = np.fromfile(f, np.float32, d1 * d2)
            else:
                a = np.frombuffer(f.read(size), dtype, d1 * d2).astype(np.float32)
            a = a.reshape(d2, d1)
            if keep:
                images.append(a)
            del a
            f.seek(start + header_size + size)
    return images


def best(rounds, *sides):
    """Best time of each side over the rounds, the sides alternating."""
    times = [float("inf")] * len(sides)
    for _ in range(rounds):
        for i, side in enumerate(sides):
            t = time.perf_counter()
            side()
            times[i] = min(times[i], time.perf_counter() - t)
    return times


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    sys.path.insert(0, os.path.join(build, "python"))
    import bandtools

    helper = os.path.join(build, "src", "python", "bandtools_fixture")
    work = os.path.join(build, "bench-python")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    path = os.path.join(work, "series.ryl")
    try:
        subprocess.run([helper, "series", path, str(count), str(SIDE), str(SIDE)], check=True)
        with bandtools.open(path) as f:
            first = f.read(1)
        assert np.array_equal(numpy_reader(path, 1, keep=True)[0], first)
        assert np.array_equal(numpy_reader(path, 1, direct=True, keep=True)[0], first)

        # 1. One image, read again and again (the page cache holds it).
        f = bandtools.open(path)
        module_one, cpp_one = float("inf"), float("inf")
        for _ in range(5):
            module_one = min(module_one, best(50, lambda: f.read(1))[0])
            out = subprocess.run([helper, "time-read", path, "1", "50"], check=True,
                                 capture_output=True, text=True).stdout
            cpp_one = min(cpp_one, float(out.split()[0]))
        print("one %d x %d float image: module %.2f ms, C++ read %.2f ms, ratio %.2f (goal <= 1.2)"
              % (SIDE, SIDE, module_one * 1e3, cpp_one * 1e3, module_one / cpp_one))

        # 2. The series.
        def module_all():
            for k in range(1, count + 1):
                a = f.read(k)
                del a

        module_t, numpy_t, direct_t = best(3, module_all, lambda: numpy_reader(path, count),
                                           lambda: numpy_reader(path, count, direct=True))
        f.close()
        print("%d images: module %.3f s (%.2f ms each); numpy reader %.3f s (%.2f ms each), "
              "numpy / module %.2f; numpy.fromfile straight into the array %.3f s, / module %.2f"
              % (count, module_t, module_t / count * 1e3, numpy_t, numpy_t / count * 1e3,
                 numpy_t / module_t, direct_t, direct_t / module_t))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

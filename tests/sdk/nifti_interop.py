"""Writes and reads NIfTI files with nibabel for NiftiIoTest.

write DIR: writes sform.nii.gz (8-bit, oblique sform), qform.nii (16-bit, qform only, slope and
  intercept), plain.nii (float, no placement) and for each a line "NAME a00 a01 ... a33" with the
  affine nibabel gives, then "NAME value i j k v" lines for a few voxels.
read FILE: prints "affine a00 ... a33", "shape ...", "sum S", "dtype D".
spacing DIR: writes files whose pixdim and placement agree or not (see spacing()) and for each a
  line "NAME a00 a01 ... a33" with the affine nibabel gives.
"""
import gzip
import struct
import sys

import nibabel as nib
import numpy as np


def affine_line(name, affine):
    return name + " " + " ".join(repr(float(v)) for v in affine.reshape(-1))


def write(folder):
    rng = np.random.default_rng(7)
    lines = []
    rotation = np.array([[0.0, -1.0, 0.0], [0.6, 0.0, -0.8], [0.8, 0.0, 0.6]])
    sform = np.eye(4)
    sform[:3, :3] = rotation @ np.diag([0.5, 0.7, 1.1])
    sform[:3, 3] = [12.5, -30.0, 7.25]
    data = (rng.random((9, 7, 5)) * 4).astype(np.uint8)
    image = nib.Nifti1Image(data, sform)
    image.set_qform(None, code=0)
    image.set_sform(sform, code=2)
    nib.save(image, folder + "/sform.nii.gz")

    qform = np.diag([-0.9, 0.8, 2.0, 1.0])
    qform[:3, 3] = [5.0, 6.0, -7.0]
    qdata = (rng.random((6, 8, 3)) * 1000).astype(np.int16)
    qimage = nib.Nifti1Image(qdata, None)
    qimage.set_qform(qform, code=1)
    qimage.set_sform(None, code=0)
    qimage.header.set_slope_inter(0.5, 10.0)
    nib.save(qimage, folder + "/qform.nii")

    pdata = rng.random((4, 5, 6)).astype(np.float32)
    header = nib.Nifti1Header()
    header.set_data_dtype(np.float32)
    header.set_data_shape(pdata.shape)
    header.set_zooms((1.5, 2.0, 2.5))
    pimage = nib.Nifti1Image(pdata, None, header=header)
    pimage.set_qform(None, code=0)
    pimage.set_sform(None, code=0)
    nib.save(pimage, folder + "/plain.nii")

    for name, path in (("sform", "sform.nii.gz"), ("qform", "qform.nii"), ("plain", "plain.nii")):
        loaded = nib.load(folder + "/" + path)
        lines.append(affine_line(name, loaded.affine))
        values = np.asanyarray(loaded.dataobj)
        scaled = loaded.get_fdata()
        for (i, j, k) in ((0, 0, 0), (1, 2, 3 if values.shape[2] > 3 else 1), (values.shape[0] - 1, values.shape[1] - 1, values.shape[2] - 1)):
            lines.append("%s value %d %d %d %r" % (name, i, j, k, float(scaled[i, j, k])))
    with open(folder + "/expected.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


def patch_pixdim(path, pixdim):
    """Sets pixdim[1..3] in the file as it stands: nibabel itself keeps them positive and equal to
    the zooms of the affine it writes."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = bytearray(f.read())
    data[80:92] = struct.pack("<3f", *pixdim)
    with opener(path, "wb") as f:
        f.write(bytes(data))


def spacing(folder):
    # nibabel says on reading that it takes negative pixdim as positive: expected here.
    nib.imageglobals.logger.setLevel(40)
    lines = []
    data = (np.arange(4 * 5 * 6) % 3).astype(np.uint8).reshape((4, 5, 6))

    def save(name, sform, qform, pixdim):
        image = nib.Nifti1Image(data, None)
        image.set_sform(sform, code=2 if sform is not None else 0)
        image.set_qform(qform, code=1 if qform is not None else 0)
        nib.save(image, folder + "/" + name)
        patch_pixdim(folder + "/" + name, pixdim)
        lines.append(affine_line(name, nib.load(folder + "/" + name).affine))

    half = np.diag([0.5, 0.5, 0.5, 1.0])
    half[:3, 3] = [3.0, -4.0, 5.0]
    # The sform places voxels 0.5 mm apart, pixdim says 1 mm.
    save("half.nii.gz", half, None, (1.0, 1.0, 1.0))
    # Negative pixdim whose magnitude agrees with the sform.
    save("negative-sform.nii", np.diag([-2.0, 3.0, 4.0, 1.0]), None, (-2.0, -3.0, -4.0))
    # The qform alone, with negative pixdim: the quaternion form scales by its magnitude.
    save("negative-qform.nii", None, np.diag([2.0, 3.0, 4.0, 1.0]), (-2.0, -3.0, -4.0))
    # A rotated qform alone.
    rotated = np.eye(4)
    rotated[:3, :3] = np.array([[0.0, -1.0, 0.0], [0.6, 0.0, -0.8], [0.8, 0.0, 0.6]]) @ np.diag([0.9, 0.8, 2.0])
    rotated[:3, 3] = [5.0, 6.0, -7.0]
    save("qform.nii", None, rotated, (0.9, 0.8, 2.0))
    # A sheared sform: the step along j is its column's length, sqrt(0.2^2 + 0.8^2).
    sheared = np.array([[0.6, 0.2, 0.0, 1.0], [0.0, 0.8, 0.0, 2.0], [0.0, 0.0, 1.2, 3.0], [0.0, 0.0, 0.0, 1.0]])
    save("sheared.nii", sheared, None, (0.6, 0.8, 1.2))
    # Neither code set: pixdim alone.
    save("plain.nii", None, None, (1.5, 2.0, 2.5))
    with open(folder + "/expected.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


def read(path):
    image = nib.load(path)
    print(affine_line("affine", image.affine))
    print("shape " + " ".join(str(s) for s in image.shape))
    print("sum %r" % float(np.asanyarray(image.dataobj).astype(np.float64).sum()))
    print("dtype " + str(image.get_data_dtype()))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "spacing":
        spacing(sys.argv[2])
    else:
        read(sys.argv[2])

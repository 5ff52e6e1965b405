#!/usr/bin/env python3
# Writes a gzip-compressed tar for the update tests: the members come as JSON
# on standard input, the archive goes to the path given, made by the maker
# given (default gnu):
#   gnu, pax, ustar              Python's tarfile in that format
#   tar-gnu, tar-posix, tar-ustar GNU tar, in that format, of the members
#                                written out as a folder ("tar -C folder .")
# A member is {"name", "type", "data", "mode", "target", "mtime", "pax",
# "size", "blocks"}; its type is one of file, dir, symlink, hardlink, fifo,
# chardev, zeros (a file of as many zero bytes as its data says), contiguous
# and unknown (zeros under tar's type 7 and an unassigned type), or sparse
# (pax only: a sparse file that declares "size" bytes and holds zeros in the
# [offset, length] "blocks", which may reach past what it declares).
# Names and link targets are written exactly as given, ".." and "/" included,
# and "pax" records override them, so that the tests can build the archives
# an attacker would.
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile


class Zeros:
    """As many zero bytes as asked for, after the given head."""

    def __init__(self, head=b""):
        self.head = head

    def read(self, size=-1):
        taken, self.head = self.head[:size], self.head[size:]
        return taken + bytes(max(size - len(taken), 0))


kinds = {
    "file": tarfile.REGTYPE,
    "dir": tarfile.DIRTYPE,
    "symlink": tarfile.SYMTYPE,
    "hardlink": tarfile.LNKTYPE,
    "fifo": tarfile.FIFOTYPE,
    "chardev": tarfile.CHRTYPE,
    "zeros": tarfile.REGTYPE,
    "contiguous": tarfile.CONTTYPE,
    "unknown": b"Q",
    "sparse": tarfile.REGTYPE,
}
formats = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT, "ustar": tarfile.USTAR_FORMAT}


def python_archive(path, members, format):
    with tarfile.open(path, "w:gz", format=formats[format]) as archive:
        for member in members:
            kind = member.get("type", "file")
            info = tarfile.TarInfo(member["name"])
            info.type = kinds[kind]
            info.mode = int(member.get("mode", "644"), 8)
            info.linkname = member.get("target", "")
            info.mtime = member.get("mtime", 1700000000)
            info.pax_headers = dict(member.get("pax", {}))
            if kind == "chardev":
                info.devmajor, info.devminor = 1, 3
            data = member.get("data", "").encode()
            if kind in ("zeros", "contiguous", "unknown"):
                info.size = int(data)
                archive.addfile(info, Zeros())
            elif kind == "sparse":
                # The sparse format 1.0 of the pax headers: the map leads
                # the data, padded to a block.
                blocks = member["blocks"]
                head = "%d\n" % len(blocks) + "".join("%d\n%d\n" % (o, n) for o, n in blocks)
                head = head.encode().ljust(-(-len(head) // 512) * 512, b"\0")
                info.name = "GNUSparseFile.0/" + os.path.basename(member["name"])
                info.pax_headers.update({"GNU.sparse.major": "1", "GNU.sparse.minor": "0",
                                         "GNU.sparse.name": member["name"],
                                         "GNU.sparse.realsize": str(member["size"])})
                info.size = len(head) + sum(n for _, n in blocks)
                archive.addfile(info, Zeros(head))
            elif info.type == tarfile.REGTYPE:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)


def tar_archive(path, members, format):
    with tempfile.TemporaryDirectory() as folder:
        for member in members:
            kind = member.get("type", "file")
            where = os.path.join(folder, member["name"])
            os.makedirs(os.path.dirname(where), exist_ok=True)
            if kind == "dir":
                os.makedirs(where, exist_ok=True)
            elif kind == "symlink":
                os.symlink(member["target"], where)
                continue
            elif kind == "hardlink":
                os.link(os.path.join(folder, member["target"]), where)
                continue
            elif kind == "fifo":
                os.mkfifo(where)
            else:
                with open(where, "wb") as file:
                    file.write(member.get("data", "").encode())
            os.chmod(where, int(member.get("mode", "644"), 8))
            # A time with a fraction of a second, as files have.
            mtime = member.get("mtime", 1700000000.25)
            os.utime(where, ns=(int(mtime * 1e9), int(mtime * 1e9)))
        subprocess.run(["tar", "--create", "--gzip", "--format=" + format, "--sort=name",
                        "--owner=0", "--group=0", "--numeric-owner", "--file", path,
                        "--directory", folder, "."], check=True)


maker = sys.argv[2] if len(sys.argv) > 2 else "gnu"
members = json.load(sys.stdin)
if maker.startswith("tar-"):
    tar_archive(sys.argv[1], members, maker[len("tar-"):])
else:
    python_archive(sys.argv[1], members, maker)

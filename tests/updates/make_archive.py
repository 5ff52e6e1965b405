#!/usr/bin/env python3
# Writes a gzip-compressed tar for the update tests: the members come as JSON
# on standard input ([{"name", "type", "data", "mode", "target"}], type one of
# file, dir, symlink, hardlink, fifo, or zeros: a file of as many zero bytes as
# its data says), the archive goes to the path given.
# Names and link targets are written exactly as given, ".." and "/" included,
# so that the tests can build the archives an attacker would.
import io
import json
import sys
import tarfile

class Zeros:
    def read(self, size=-1):
        return bytes(size if size >= 0 else 0)


kinds = {
    "file": tarfile.REGTYPE,
    "dir": tarfile.DIRTYPE,
    "symlink": tarfile.SYMTYPE,
    "hardlink": tarfile.LNKTYPE,
    "fifo": tarfile.FIFOTYPE,
    "zeros": tarfile.REGTYPE,
}

with tarfile.open(sys.argv[1], "w:gz", format=tarfile.GNU_FORMAT) as archive:
    for member in json.load(sys.stdin):
        info = tarfile.TarInfo(member["name"])
        info.type = kinds[member.get("type", "file")]
        info.mode = int(member.get("mode", "644"), 8)
        info.linkname = member.get("target", "")
        info.mtime = 1700000000
        data = member.get("data", "").encode()
        if member.get("type") == "zeros":
            info.size = int(data)
            archive.addfile(info, Zeros())
        elif info.type == tarfile.REGTYPE:
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
        else:
            archive.addfile(info)

#!/usr/bin/python3
"""The peer reading for the benchmark: with pefile, the fields tamsel-verinfo prints (the
first translation, the eight strings of its table, the fixed file version) of each file."""

import sys

import pefile

KEYS = (
    b"CompanyName",
    b"FileDescription",
    b"FileVersion",
    b"InternalName",
    b"LegalCopyright",
    b"OriginalFilename",
    b"ProductName",
    b"ProductVersion",
)
RESOURCES = [pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]


def version_fields(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=RESOURCES)
    fields = {}
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if fixed:
        fields["file_version"] = (fixed[0].FileVersionMS, fixed[0].FileVersionLS)
    for child in (getattr(pe, "FileInfo", None) or [[]])[0]:
        if child.Key == b"VarFileInfo":
            for var in getattr(child, "Var", []):
                fields["translation"] = var.entry.get(b"Translation")
        elif child.Key == b"StringFileInfo":
            for table in getattr(child, "StringTable", []):
                for key in KEYS:
                    fields.setdefault(key.decode(), table.entries.get(key, b"").decode())
    pe.close()
    return fields


def main():
    for path in sys.argv[1:]:
        print(path, version_fields(path))


if __name__ == "__main__":
    main()

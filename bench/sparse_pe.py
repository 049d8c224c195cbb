#!/usr/bin/python3
"""Writes a sparse copy of a PE file, SIZE bytes long, for the large-file benchmark.

usage: sparse_pe.py SOURCE DEST SIZE [--resources-at-end]

The copy is the source followed by a hole up to SIZE. With --resources-at-end the section that
holds the resource directory is moved into the file's last bytes (its raw-data pointer in the
section table follows it, its old bytes are zeroed), so a reader must seek to near the end
rather than find the resources in the first pages.
"""

import argparse
import shutil

import pefile

RESOURCES = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("dest")
    parser.add_argument("size", type=int)
    parser.add_argument("--resources-at-end", action="store_true")
    args = parser.parse_args()

    shutil.copyfile(args.source, args.dest)
    with open(args.dest, "r+b") as f:
        f.truncate(args.size)
    if not args.resources_at_end:
        return

    pe = pefile.PE(args.source, fast_load=True)
    rva = pe.OPTIONAL_HEADER.DATA_DIRECTORY[RESOURCES].VirtualAddress
    section = pe.get_section_by_rva(rva)
    if section is None:
        raise SystemExit("%s: no section holds the resources" % args.source)
    alignment = max(pe.OPTIONAL_HEADER.FileAlignment, 1)
    raw = section.get_data()[: section.SizeOfRawData]
    if args.size >= 1 << 32 or len(raw) > args.size:
        raise SystemExit("size must be under 4 GiB and hold the section")
    new_offset = (args.size - len(raw)) // alignment * alignment
    # PointerToRawData is the DWORD at offset 20 of the section header.
    header = section.get_file_offset()
    with open(args.dest, "r+b") as f:
        f.seek(section.PointerToRawData)
        f.write(b"\0" * len(raw))
        f.seek(new_offset)
        f.write(raw)
        f.seek(header + 20)
        f.write(new_offset.to_bytes(4, "little"))


if __name__ == "__main__":
    main()

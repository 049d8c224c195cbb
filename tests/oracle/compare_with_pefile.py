#!/usr/bin/python3
"""Cross-checks tamsel-verinfo against pefile on real PE files from Debian packages.

For every PE file under the unpacked packages it compares what `tamsel-verinfo --json` prints
with what pefile reads from the same resource: whether there is version information, the first
Translation's table name, the eight strings of that table and the fixed file version.

pefile is an independent parser, but it does not behave like the Win32 calls in a few places,
so the expectation is built from its pieces rather than taken from its summary:
  * it parses the first name under RT_VERSION whatever its ID, and every language of it; the
    Win32 calls take ID 1 only (language 0, else 0x0409, else the first), so the resource is
    chosen here from its resource directory and handed to pefile's version parser alone;
  * it keeps the last pair of the Translation value; the first pair is read here at the
    offset pefile found for the Var node;
  * it decodes strings from UTF-16; our text is Windows-1252, so characters 1252 cannot hold
    are expected as '?';
  * it reads the fixed information whatever the root's value length and signature; ours has
    none unless the value is 52 bytes with the signature 0xFEEF04BD;
  * a table whose name is not the first translation's is not read by us: strings empty.

Run it with Debian's Python (/usr/bin/python3), which has the pefile module.
Exit 0 when everything matched, 1 on any mismatch, 77 when the packages cannot be fetched.
"""

import argparse
import json
import os
import subprocess
import sys

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = (
    "CompanyName",
    "FileDescription",
    "FileVersion",
    "InternalName",
    "LegalCopyright",
    "OriginalFilename",
    "ProductName",
    "ProductVersion",
)
RT_VERSION = 16
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD
SKIP = 77

# Every character Windows-1252 holds: the defined bytes, and the five undefined ones, which
# Windows maps to the C1 control of the same value.
CP1252_CHARS = set()
for _byte in range(256):
    try:
        CP1252_CHARS.add(bytes([_byte]).decode("cp1252"))
    except UnicodeDecodeError:
        CP1252_CHARS.add(chr(_byte))


def as_cp1252(text):
    """The text as it reads after a trip through Windows-1252."""
    return "".join(ch if ch in CP1252_CHARS else "?" for ch in text)


def is_pe(path):
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if len(head) < 64 or head[:2] != b"MZ":
                return False
            f.seek(int.from_bytes(head[0x3C:0x40], "little"))
            return f.read(4) == b"PE\0\0"
    except OSError:
        return False


def find_pe_files(root):
    found = []
    for top, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            if not os.path.islink(path) and os.path.isfile(path) and is_pe(path):
                found.append(path)
    return found


def choose_version_resource(pe):
    """The language entry of RT_VERSION / ID 1 the Win32 calls use, or None."""
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return None, None
    for type_entry in root.entries:
        if type_entry.name is not None or type_entry.id != RT_VERSION:
            continue
        names = getattr(type_entry, "directory", None)
        if names is None:
            return None, None
        first_id = names.entries[0].id if names.entries else None
        for name_entry in names.entries:
            if name_entry.name is not None or name_entry.id != 1:
                continue
            languages = [
                e
                for e in getattr(getattr(name_entry, "directory", None), "entries", [])
                if hasattr(e, "data")
            ]
            for wanted in (0x0000, 0x0409):
                for e in languages:
                    if e.id == wanted:
                        return e, first_id
            return (languages[0] if languages else None), first_id
        return None, first_id
    return None, None


def align4(value):
    return (value + 3) & ~3


def first_translation(pe, block_offset, var_file_info):
    """The first DWORD of the Translation value, or None."""
    for var in getattr(var_file_info, "Var", []):
        entry = getattr(var, "entry", None)
        if not entry:
            return None
        key = next(iter(entry))
        if key.lower() != b"translation" or var.ValueLength < 4:
            return None
        node = var.get_file_offset() - block_offset
        value = block_offset + align4(node + var.sizeof() + 2 * (len(key) + 1))
        data = pe.__data__
        if value > len(data) or 4 > len(data) - value:
            return None
        return int.from_bytes(data[value : value + 4], "little")
    return None


def expected_facts(path):
    """What tamsel-verinfo should print for the file, by pefile's reading."""
    facts = {"version_info": False, "translation": None, "file_version": None}
    facts.update({k: "" for k in KEYS})
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
    )
    leaf, first_id = choose_version_resource(pe)
    note = None
    if first_id is not None and first_id != 1:
        note = "version resource ID %d" % first_id
    if leaf is None:
        return facts, note
    # Drop what pefile parsed on its own (the first name, all languages); parse only ours.
    for attribute in ("VS_VERSIONINFO", "VS_FIXEDFILEINFO", "FileInfo"):
        if hasattr(pe, attribute):
            delattr(pe, attribute)
    pe.parse_version_information(leaf.data.struct)
    if not getattr(pe, "VS_VERSIONINFO", None):
        return facts, note
    facts["version_info"] = True

    root = pe.VS_VERSIONINFO[0]
    fixed = (getattr(pe, "VS_FIXEDFILEINFO", None) or [None])[0]
    if (
        fixed is not None
        and root.ValueLength == 52
        and fixed.Signature == VS_FIXEDFILEINFO_SIGNATURE
    ):
        ms, ls = fixed.FileVersionMS, fixed.FileVersionLS
        facts["file_version"] = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    children = (getattr(pe, "FileInfo", None) or [[]])[0]
    block_offset = pe.get_offset_from_rva(leaf.data.struct.OffsetToData)
    translation = None
    for child in children:
        if child.Key.lower() == b"varfileinfo":
            translation = first_translation(pe, block_offset, child)
            break
    if translation is None:
        return facts, note
    # The pair prints language first: the low word of the DWORD.
    table = "%04X%04X" % (translation & 0xFFFF, translation >> 16)
    facts["translation"] = table

    entries = None
    for child in children:
        if child.Key.lower() != b"stringfileinfo":
            continue
        for string_table in getattr(child, "StringTable", []):
            if string_table.LangID.decode("utf-8", "replace").upper() == table:
                entries = string_table.entries
                break
        break
    if entries is None:
        return facts, note
    for key in KEYS:
        for raw_key, raw_value in entries.items():
            if raw_key.decode("utf-8", "replace").lower() == key.lower():
                facts[key] = as_cp1252(raw_value.decode("utf-8", "replace"))
                break
    return facts, note


def run_verinfo(tool, files):
    """tamsel-verinfo's facts by file, and its exit code; a crash is found out file by file."""
    run = subprocess.run([tool, "--json", *files], capture_output=True, text=True)
    ours = {}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        ours[record["file"]] = record
    crashed = {}
    if run.returncode not in (0, 1) or len(ours) != len(files):
        for f in files:
            if f in ours:
                continue
            single = subprocess.run([tool, "--json", f], capture_output=True, text=True)
            if single.returncode in (0, 1) and single.stdout.strip():
                ours[f] = json.loads(single.stdout.splitlines()[0])
            else:
                crashed[f] = single.returncode
    return ours, crashed, run.returncode


def fetch(cache):
    script = os.path.join(HERE, "fetch_debian_pe_files.sh")
    result = subprocess.run([script, cache])
    if result.returncode == SKIP:
        print("oracle: skipped, the package archive cannot be reached")
        sys.exit(SKIP)
    if result.returncode != 0:
        print("oracle: fetching the packages failed (exit %d)" % result.returncode)
        sys.exit(1)
    return os.path.join(cache, "root")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--verinfo", help="the tamsel-verinfo executable")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--cache", help="download cache: fetch the packages into it first")
    where.add_argument("--root", help="an already unpacked tree to search for PE files")
    parser.add_argument("--list", action="store_true", help="only list the PE files found")
    args = parser.parse_args()

    root = fetch(args.cache) if args.cache else args.root
    files = find_pe_files(root)
    if args.list:
        for f in files:
            print(f)
        return 0
    if not args.verinfo:
        parser.error("--verinfo is required unless --list is given")
    if not files:
        print("oracle: no PE files found under %s" % root)
        return 1

    ours, crashed, exit_code = run_verinfo(args.verinfo, files)
    mismatches = []
    not_id_1 = 0
    all_had_version_info = True
    for f in files:
        shown = os.path.relpath(f, root)
        try:
            want, note = expected_facts(f)
        except pefile.PEFormatError as error:
            mismatches.append("%s: pefile cannot read it: %s" % (shown, error))
            continue
        if note:
            not_id_1 += 1
        all_had_version_info = all_had_version_info and want["version_info"]
        if f in crashed:
            mismatches.append("%s: tamsel-verinfo exited with %d" % (shown, crashed[f]))
            continue
        got = ours[f]
        for field in ("version_info", "translation", *KEYS, "file_version"):
            if got.get(field) != want[field]:
                mismatches.append(
                    "%s: %s: ours %r, pefile %r%s"
                    % (shown, field, got.get(field), want[field], " (%s)" % note if note else "")
                )
    if not crashed and exit_code != (0 if all_had_version_info else 1):
        mismatches.append(
            "exit code %d, expected %d" % (exit_code, 0 if all_had_version_info else 1)
        )

    for m in mismatches:
        print(m)
    with_info = sum(1 for f in files if ours.get(f, {}).get("version_info"))
    print(
        "oracle: %d with version information as tamsel-verinfo read them,"
        " %d whose version resource is not ID 1"
        % (with_info, not_id_1)
    )
    print("oracle: %d files compared, %d mismatches" % (len(files), len(mismatches)))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())

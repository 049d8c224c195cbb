#!/usr/bin/python3
"""Reads a PE file with pefile and prints what the byte builder's tests compare, as JSON:
the optional header magic, every resource leaf and the decoded version information.
Exit 3 when pefile is not installed, so the caller can tell that apart from a failure."""
import json
import sys

try:
    import pefile
except ImportError:
    sys.exit(3)


def leaf_name(entry):
    return str(entry.name) if entry.name is not None else entry.id


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    result = {"magic": pe.OPTIONAL_HEADER.Magic, "resources": [], "strings": {},
              "translations": [], "fixed": None}
    for rtype in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(
            pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for name in rtype.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                result["resources"].append({
                    "type": leaf_name(rtype), "name": leaf_name(name), "language": lang.id,
                    "offset": pe.get_offset_from_rva(data.OffsetToData), "size": data.Size})
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        fixed = pe.VS_FIXEDFILEINFO[0]
        result["fixed"] = [fixed.FileVersionMS, fixed.FileVersionLS]
    for file_info in getattr(pe, "FileInfo", []):
        for entry in file_info:
            key = entry.Key.decode() if isinstance(entry.Key, bytes) else entry.Key
            if key == "StringFileInfo":
                for table in entry.StringTable:
                    result["strings"][table.LangID.decode()] = {
                        k.decode(): v.decode("utf-8") for k, v in table.entries.items()}
            elif key == "VarFileInfo":
                for var in entry.Var:
                    result["translations"] += [
                        pair for pair in var.entry.values()]
    print(json.dumps(result, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1])

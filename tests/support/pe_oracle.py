#!/usr/bin/python3
"""Reads a PE file with pefile and prints, one fact a line and sorted, what the byte
builder's tests compare: the optional header magic, every resource leaf (type, name or ID,
language, file offset and size of its data) and the decoded version information.
Exit 3 when pefile is missing, so the caller can skip rather than fail."""
import sys

try:
    import pefile
except ImportError:
    sys.exit(3)


def entry_name(entry):
    return "'%s'" % entry.name if entry.name is not None else str(entry.id)


def text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else value


def facts(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    lines = ["magic 0x%x" % pe.OPTIONAL_HEADER.Magic]
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in root.entries if root else []:
        for name in rtype.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                lines.append("resource type=%s name=%s language=0x%04x offset=%d size=%d" % (
                    entry_name(rtype), entry_name(name), language.id,
                    pe.get_offset_from_rva(data.OffsetToData), data.Size))
    for fixed in getattr(pe, "VS_FIXEDFILEINFO", []):
        lines.append("fixed %08x %08x" % (fixed.FileVersionMS, fixed.FileVersionLS))
    for file_info in getattr(pe, "FileInfo", []):
        for entry in file_info:
            if text(entry.Key) == "StringFileInfo":
                for table in entry.StringTable:
                    for key, value in table.entries.items():
                        lines.append("string %s %s=%s" % (text(table.LangID), text(key),
                                                          text(value)))
            elif text(entry.Key) == "VarFileInfo":
                for var in entry.Var:
                    for key, value in var.entry.items():
                        lines.append("var %s=%s" % (text(key), text(value)))
    return sorted(lines)


if __name__ == "__main__":
    sys.stdout.write("".join(line + "\n" for line in facts(sys.argv[1])))

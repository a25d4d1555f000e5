#!/usr/bin/python3
"""Prints every record of a table as read by dbfread, one canonical line each.

Line: deletion mark ('*' or '-'), then each field as hex of its Windows-1252
bytes ('~' for no value). Character fields lose trailing blanks, numbers are
written as integers or with their decimals, dates as YYYYMMDD, logicals as T/F.
dbfread gives deleted records apart from the others, so lines come sorted.
"""
import datetime
import sys

import dbfread


def canonical(value, field_type):
    if value is None:
        return "" if field_type == "M" else "~"
    if isinstance(value, bool):
        text = "T" if value else "F"
    elif isinstance(value, datetime.date):
        text = value.strftime("%Y%m%d")
    elif isinstance(value, (int, float)):
        text = repr(value)
    else:
        # dBASE IV memos come back with the 8 bytes of the block header length.
        text = value.rstrip(" ").rstrip("\x00")
    return text.encode("cp1252").hex() if text else ""


def main(path):
    table = dbfread.DBF(path, encoding="cp1252", load=True)
    lines = []
    for mark, records in (("-", table.records), ("*", table.deleted)):
        for record in records:
            values = [canonical(v, f.type) for v, f in zip(record.values(), table.fields)]
            lines.append("|".join([mark] + values))
    for line in sorted(lines):
        print(line)


main(sys.argv[1])

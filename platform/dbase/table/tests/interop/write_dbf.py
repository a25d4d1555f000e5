#!/usr/bin/python3
"""Writes a dBASE III table with memos using python3-dbf (see rows below)."""
import sys

import dbf

ROWS = [
    ("Ann Archer", 34, dbf.Date(2020, 1, 31), True, "First memo"),
    ("Zo\u00eb", 7, None, False, ""),
    ("Carla Nu\u00f1ez", 120, dbf.Date(1999, 12, 31), None, "long memo " + "x" * 1200 + " end"),
]

table = dbf.Table(sys.argv[1], "NAME C(20); AGE N(3,0); JOINED D; ACTIVE L; NOTES M",
                  dbf_type="db3", codepage="cp1252")
table.open(dbf.READ_WRITE)
for row in ROWS:
    table.append(row)
dbf.delete(table[1])
table.close()

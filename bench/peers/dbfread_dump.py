#!/usr/bin/python3
# The peer side of the dump benchmark: every record of a table, memos
# included, as CSV on standard output, read with dbfread.
import csv
import sys

from dbfread import DBF

table = DBF(sys.argv[1], encoding="cp1252", char_decode_errors="replace")
out = csv.writer(sys.stdout)
out.writerow(["_deleted"] + table.field_names)
for record in table:
    out.writerow([""] + list(record.values()))

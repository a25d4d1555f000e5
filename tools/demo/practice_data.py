#!/usr/bin/python3
"""Builds the demo practice's tables with dbtool: PATIENT (with memos), INSURED,
DIAGCOND, TRANSACT, LOG and CAS in DATA_FOLDER, each with its production index,
and a damaged copy of PATIENT in DATA_FOLDER/damaged for Fennick to repair.
Everyone in it is invented.

usage: practice_data.py DBTOOL DATA_FOLDER
"""
import csv
import io
import os
import shutil
import struct
import subprocess
import sys

DBTOOL, DATA = sys.argv[1], sys.argv[2]

PEOPLE = [  # number, last, first, birth date, sex, city, memo
    ("100001", "Abernathy", "Clara", "1961-03-14", "F", "Millbrook", "Allergic to penicillin.\r\nPrefers morning visits."),
    ("100002", "Brightwater", "Jonas", "1978-11-02", "M", "Millbrook", "Runs marathons; watch the left knee."),
    ("100003", "Castellane", "Ilse", "1990-06-21", "F", "Harrow Cross", ""),
    ("100004", "Dunmore", "Tobias", "1954-01-30", "M", "Fenwick Bay", "Type 2 diabetes since 2009.\r\nSees the dietitian twice a year."),
    ("100005", "Elderwood", "Maren", "1983-09-09", "F", "Harrow Cross", "Pregnancy care 2024 - see DIAGCOND."),
    ("100006", "Fairbrook", "Anselm", "1947-12-12", "M", "Millbrook", "Hard of hearing: speak slowly, face him."),
    ("100007", "Greywell", "Odette", "2001-04-17", "F", "Fenwick Bay", ""),
    ("100008", "Holloway", "Caspar", "1969-08-25", "M", "Oak Hollow", "Back pain after a fall at work (case 3)."),
    ("100009", "Ivesdale", "Rosalind", "1975-02-05", "F", "Oak Hollow", "Migraine diary kept by the patient."),
    ("100010", "Jessamy", "Theo", "2012-10-10", "M", "Millbrook", "Parent: Ilse Castellane."),
    ("100011", "Kestrel", "Wilhelmina", "1938-05-28", "F", "Harrow Cross", "Lives alone; the neighbour has a key."),
    ("100012", "Lindqvist", "Bertram", "1986-07-03", "M", "Fenwick Bay", "Smoker, wants to stop."),
]

def dbtool(*args, stdin=None):
    done = subprocess.run([DBTOOL, *args], input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("practice_data: dbtool %s failed: %s" % (" ".join(args), done.stderr.strip()))

def fields(named, count, memo_at=None, width=4):
    """named: {position: "NAME TYPE"}; the other places up to count are short text fields."""
    spec = []
    for i in range(1, count + 1):
        if i in named:
            spec.append(named[i])
        elif i == memo_at:
            spec.append("NOTES M")
        else:
            spec.append("F%02d C(%d)" % (i, width))
    return "; ".join(spec)

def table(name, spec, header, rows, tags):
    path = os.path.join(DATA, name)
    dbtool("create", "--overwrite", path, spec)
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(header)
    writer.writerows(rows)
    dbtool("append", path, "-", stdin=text.getvalue())
    for tag, expression in tags:
        dbtool("index", path, tag, expression)
    return path

os.makedirs(DATA, exist_ok=True)

# PATIENT: the patient's memo is field 84, field 61 a label field.
patient_spec = fields({1: "PATNO C(6)", 2: "LASTNAME C(20)", 3: "FIRSTNAME C(15)", 4: "BIRTHDATE D",
                       5: "SEX C(1)", 6: "ADDRESS C(30)", 7: "CITY C(20)", 8: "PHONE C(14)",
                       9: "BALANCE N(9,2)", 10: "ACTIVE L", 61: "LABEL C(5)"}, 84, memo_at=84)
patient_rows = []
for i, (no, last, first, born, sex, city, memo) in enumerate(PEOPLE):
    patient_rows.append([no, last, first, born, sex, "%d Demo Lane" % (10 + 7 * i), city,
                         "555-01%02d" % (20 + i), "%.2f" % (i * 17.5), "T", "", memo])
patient = table("PATIENT.DBF", patient_spec,
                ["PATNO", "LASTNAME", "FIRSTNAME", "BIRTHDATE", "SEX", "ADDRESS", "CITY", "PHONE", "BALANCE",
                 "ACTIVE", "LABEL", "NOTES"], patient_rows,
                [("PATNO", "PATNO"), ("NAME", "UPPER(LASTNAME+FIRSTNAME)")])

table("INSURED.DBF", "PATNO C(6); COMPANY C(30); POLICY C(15); GROUPNO C(10); RELATION C(10)",
      ["PATNO", "COMPANY", "POLICY", "GROUPNO", "RELATION"],
      [[p[0], ["Meadowline Mutual", "Northgate Health", "Civic Care Plan"][i % 3], "POL-%05d" % (4100 + i),
        "G%03d" % (i % 4), "self"] for i, p in enumerate(PEOPLE)],
      [("PATNO", "PATNO")])

# DIAGCOND: code groups at fields 22-24, 29-31, 32-34 and 39-41.
diag_spec = fields({1: "PATNO C(6)", 2: "ONSET D", 3: "CONDITION C(40)", 20: "STAGE C(6)", 22: "DIAG1 C(6)",
                    23: "DIAG1A C(1)", 24: "DIAG1B C(1)", 29: "DIAG2 C(6)", 32: "DIAG3 C(6)", 39: "DIAG4 C(6)"}, 41)
conditions = [("100001", "2019-05-02", "Essential hypertension", "401.9"),
              ("100004", "2009-03-11", "Type 2 diabetes mellitus", "250.00"),
              ("100005", "2024-01-15", "Supervision of normal pregnancy", "V22.0"),
              ("100008", "2023-10-30", "Lumbago", "724.2"),
              ("100009", "2018-07-07", "Migraine", "346.90"),
              ("100012", "2020-02-20", "Tobacco use disorder", "305.1")]
table("DIAGCOND.DBF", diag_spec, ["PATNO", "ONSET", "CONDITION", "STAGE", "DIAG1"],
      [[p, d, c, "", code] for p, d, c, code in conditions], [("PATNO", "PATNO")])

# TRANSACT: flags at fields 22, 24 and 28.
trans_spec = fields({1: "PATNO C(6)", 2: "TRANSNO C(8)", 3: "SERVDATE D", 4: "CPT C(5)", 5: "DIAG C(6)",
                     6: "AMOUNT N(9,2)", 7: "PAID N(9,2)", 8: "DESCRIPT C(30)", 22: "BILLED C(1)",
                     24: "HELD C(1)", 28: "POSTED C(1)"}, 28, width=2)
services = [("99213", "Office visit, established", "85.00"), ("99203", "Office visit, new patient", "120.00"),
            ("36415", "Blood draw", "15.00"), ("81002", "Urinalysis", "12.50")]
trans_rows = []
for n in range(36):
    person = PEOPLE[n % len(PEOPLE)]
    cpt, what, amount = services[n % len(services)]
    trans_rows.append([person[0], "T%07d" % (5000 + n), "2026-%02d-%02d" % (1 + n % 11, 1 + n % 27), cpt,
                       "401.9", amount, amount if n % 3 else "0.00", what, "T" if n % 5 == 0 else "", "", ""])
table("TRANSACT.DBF", trans_spec,
      ["PATNO", "TRANSNO", "SERVDATE", "CPT", "DIAG", "AMOUNT", "PAID", "DESCRIPT", "BILLED", "HELD", "POSTED"],
      trans_rows, [("PATNO", "PATNO"), ("TRANSNO", "TRANSNO")])

table("LOG.DBF", "PATNO C(6); LOGDATE D; LOGTIME C(5); ACTION C(40)", ["PATNO", "LOGDATE", "LOGTIME", "ACTION"],
      [[p[0], "2026-12-0%d" % (1 + i % 9), "0%d:15" % (8 + i % 2), "Chart opened"] for i, p in enumerate(PEOPLE)],
      [("PATNO", "PATNO")])
table("CAS.DBF", "PATNO C(6); CASENO N(4,0); CASETYPE C(20); OPENED D",
      ["PATNO", "CASENO", "CASETYPE", "OPENED"],
      [["100008", "3", "Work injury", "2023-10-30"], ["100002", "1", "Sports injury", "2025-04-12"]],
      [("PATNO", "PATNO")])

# The damaged copy: the header claims three records more than the file holds,
# and the last record is cut short, as after a crash while appending.
damaged = os.path.join(DATA, "damaged")
os.makedirs(damaged, exist_ok=True)
for ext in ("DBF", "MDX", "DBT"):
    shutil.copyfile(os.path.join(DATA, "PATIENT." + ext), os.path.join(damaged, "PATIENT." + ext))
path = os.path.join(damaged, "PATIENT.DBF")
with open(path, "r+b") as f:
    f.seek(4)
    (count,) = struct.unpack("<I", f.read(4))
    f.seek(4)
    f.write(struct.pack("<I", count + 3))
size = os.path.getsize(path)
os.truncate(path, size - 1 - 40)  # the end mark and 40 bytes of the last record
print("practice_data: %d patients, %d transactions; damaged copy in %s" % (len(PEOPLE), len(trans_rows), damaged))

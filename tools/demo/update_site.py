#!/usr/bin/python3
"""Writes the demo's update site: the six packages (ZIP archives named as the
Updater asks for them), each holding a short note of what it is, and the
published version file OKVupdate.txt.

usage: update_site.py PUBLIC_HTML VERSION
"""
import os
import sys
import zipfile

folder, version = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)

PACKAGES = {  # package: (file it installs, what it says)
    "OKVupdate.exe": ("WHATSNEW.TXT", "Demo program update %s: the product's programs." % version),
    "OKVutility.exe": ("UTILITY.TXT", "Demo utility update %s." % version),
    "Mendrelkit.exe": ("MENDREL.TXT", "Demo ICD mapper update %s." % version),
    "ICD10codes.exe": ("ICDCODES.TXT", "Demo ICD-10 code list update %s." % version),
    "okvNewData.exe": ("NEWDATA.TXT", "Demo data files for a new installation, %s." % version),
    "OKVvits.exe": ("VITAMINS.TXT", "Demo vitamin list, %s." % version),
}
for package, (name, text) in PACKAGES.items():
    with zipfile.ZipFile(os.path.join(folder, package), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, text + "\r\n")
with open(os.path.join(folder, "OKVupdate.txt"), "w", newline="") as f:
    f.write('"%s"\r\n' % version)
print("update_site: %d packages, version %s, in %s" % (len(PACKAGES), version, folder))

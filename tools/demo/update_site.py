#!/usr/bin/python3
"""Writes the demo's update site: the six packages (ZIP archives named as the
Updater asks for them), each holding a short note of what it is, and the
published version file OKVupdate.txt.

The program package also carries the product's version file for the data
folder (data/VERSION.TXT, as the product writes it: the release in quotes),
so that the version check after installing it finds the release current.

usage: update_site.py PUBLIC_HTML VERSION
"""
import os
import sys
import zipfile

folder, version = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)

version_file = '"%s"\r\n' % version
PACKAGES = {  # package: the files it installs, with what each says
    "OKVupdate.exe": [("WHATSNEW.TXT", "Demo program update %s: the product's programs.\r\n" % version),
                      ("data/VERSION.TXT", version_file)],
    "OKVutility.exe": [("UTILITY.TXT", "Demo utility update %s.\r\n" % version)],
    "Mendrelkit.exe": [("MENDREL.TXT", "Demo ICD mapper update %s.\r\n" % version)],
    "ICD10codes.exe": [("ICDCODES.TXT", "Demo ICD-10 code list update %s.\r\n" % version)],
    "okvNewData.exe": [("NEWDATA.TXT", "Demo data files for a new installation, %s.\r\n" % version)],
    "OKVvits.exe": [("VITAMINS.TXT", "Demo vitamin list, %s.\r\n" % version)],
}
for package, files in PACKAGES.items():
    with zipfile.ZipFile(os.path.join(folder, package), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in files:
            archive.writestr(name, text)
with open(os.path.join(folder, "OKVupdate.txt"), "w", newline="") as f:
    f.write(version_file)
print("update_site: %d packages, version %s, in %s" % (len(PACKAGES), version, folder))

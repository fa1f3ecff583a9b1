#!/usr/bin/env python3
"""Checks a SCORM 1.2 content package, printing one line per problem and
nothing when the package is right.

  check_scorm_package.py PACKAGE.zip LAUNCH [1.2|2004]

The manifest is read with an XML parser and held to what IMS Content
Packaging and the SCORM Content Aggregation Model (1.2, by default, or 2004
4th Edition, each with its namespaces) require of it: imsmanifest.xml at
the root of the zip; a manifest identifier; metadata with schema "ADL
SCORM" and the version's schemaversion; organizations whose default names
one of them, each item's identifierref naming a resource; exactly one
resource, of type webcontent and SCORM type sco, launching LAUNCH (its
href; in 2004 with the item's parameters); its file elements naming every
other file of the zip, each once, and nothing that is not there;
identifiers unique.
"""
import re
import sys
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

VERSIONS = {
    "1.2": ("{http://www.imsproject.org/xsd/imscp_rootv1p1p2}", "{http://www.adlnet.org/xsd/adlcp_rootv1p2}",
            "1.2", "scormtype"),
    "2004": ("{http://www.imsglobal.org/xsd/imscp_v1p1}", "{http://www.adlnet.org/xsd/adlcp_v1p3}",
             "2004 4th Edition", "scormType"),
}
XS_ID = re.compile(r"^[A-Za-z_][A-Za-z0-9_.-]*$")


def problems(package, launch, version="1.2"):
    CP, ADLCP, schema_version, scorm_type = VERSIONS[version]
    out = []
    params = ""
    with zipfile.ZipFile(package) as z:
        names = z.namelist()
        if "imsmanifest.xml" not in names:
            return ["no imsmanifest.xml at the root of the package"]
        if len(names) != len(set(names)):
            out.append("an entry of the zip is there twice")
        root = ET.fromstring(z.read("imsmanifest.xml"))
    if root.tag != CP + "manifest":
        return [f"the root element is {root.tag}, not the content-packaging manifest"]
    ids = []
    ident = root.get("identifier") or ""
    if not XS_ID.match(ident):
        out.append(f"manifest identifier {ident!r} is not an identifier")
    ids.append(ident)
    schema = root.findtext(f"{CP}metadata/{CP}schema")
    version_text = root.findtext(f"{CP}metadata/{CP}schemaversion")
    if schema != "ADL SCORM" or version_text != schema_version:
        out.append(f"metadata schema {schema!r} version {version_text!r}, not 'ADL SCORM' {schema_version}")
    orgs = root.find(f"{CP}organizations")
    resources = root.findall(f"{CP}resources/{CP}resource")
    res_ids = {r.get("identifier") for r in resources}
    if orgs is None:
        out.append("no organizations element")
    else:
        org_list = orgs.findall(f"{CP}organization")
        org_ids = [o.get("identifier") for o in org_list]
        ids += org_ids
        if not org_list:
            out.append("no organization")
        if orgs.get("default") not in org_ids:
            out.append(f"organizations default {orgs.get('default')!r} names no organization")
        for o in org_list:
            if not (o.findtext(f"{CP}title") or "").strip():
                out.append(f"organization {o.get('identifier')!r} has no title")
            items = o.findall(f".//{CP}item")
            if not items:
                out.append(f"organization {o.get('identifier')!r} has no item")
            for item in items:
                ids.append(item.get("identifier"))
                if not (item.findtext(f"{CP}title") or "").strip():
                    out.append(f"item {item.get('identifier')!r} has no title")
                params += item.get("parameters") or ""
                ref = item.get("identifierref")
                if ref is not None and ref not in res_ids:
                    out.append(f"item {item.get('identifier')!r} refers to no resource ({ref!r})")
    ids += [r.get("identifier") for r in resources]
    for i in ids:
        if not i or not XS_ID.match(i):
            out.append(f"identifier {i!r} is not an identifier")
    if len(ids) != len(set(ids)):
        out.append(f"identifiers repeat: {sorted(ids)}")
    if len(resources) != 1:
        return out + [f"{len(resources)} resources, not one"]
    r = resources[0]
    if r.get("type") != "webcontent":
        out.append(f"resource type {r.get('type')!r}, not webcontent")
    if r.get(ADLCP + scorm_type) != "sco":
        out.append(f"resource adlcp:{scorm_type} {r.get(ADLCP + scorm_type)!r}, not sco")
    if (r.get("href") or "") + params != launch:
        out.append(f"resource href {r.get('href')!r} with parameters {params!r}, not {launch!r}")
    listed = [urllib.parse.unquote(f.get("href") or "") for f in r.findall(f"{CP}file")]
    if len(listed) != len(set(listed)):
        out.append("a file is listed twice")
    in_zip = set(names) - {"imsmanifest.xml"}
    for f in sorted(set(listed) - in_zip):
        out.append(f"listed but not in the zip: {f}")
    for f in sorted(in_zip - set(listed)):
        out.append(f"in the zip but not listed: {f}")
    page = urllib.parse.urlsplit(launch).path
    if page not in listed:
        out.append(f"the launch page {page} is not in the package")
    return out


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in VERSIONS):
        sys.exit(__doc__)
    for p in problems(*sys.argv[1:]):
        print(p)


if __name__ == "__main__":
    main()

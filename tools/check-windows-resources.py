#!/usr/bin/env python3
"""Checks the resources of a built Windows program: its icon, its version
information and its manifest, read straight from the PE file.

usage: check-windows-resources.py app|installer <file.exe> <version> <copyright>

app:       the icon at 16, 32, 48 and 256 pixels; the version and copyright
           line; a manifest for Windows 10 and 11 with per-monitor (v2) DPI
           awareness, long paths, no elevation and common controls 6.
installer: an icon; the version and copyright line; a manifest for Windows
           10 and 11 that asks for no elevation.

Prints what it found; exits with 1 and a FAIL line per fault.
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def read_resources(pe):
    """{(type, name): bytes} of the first language of every resource."""
    header = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", pe, header + 6)
    optional = header + 24
    magic = struct.unpack_from("<H", pe, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, resource_size = struct.unpack_from("<II", pe, directories + 2 * 8)
    if resource_size == 0:
        return {}

    table = optional + optional_size
    section_list = [struct.unpack_from("<8xIIII", pe, table + 40 * i) for i in range(sections)]

    def offset_of(rva):
        for virtual_size, address, raw_size, raw_offset in section_list:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_offset
        raise ValueError(f"address {rva:#x} lies in no section")

    root = offset_of(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", pe, directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", pe, directory + 16 + 8 * i)
            if name & 0x80000000:
                length = struct.unpack_from("<H", pe, root + (name & 0x7FFFFFFF))[0]
                start = root + (name & 0x7FFFFFFF) + 2
                name = pe[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    resources = {}
    for kind, names in entries(root):
        for name, languages in entries(root + (names & 0x7FFFFFFF)):
            _, leaf = next(entries(root + (languages & 0x7FFFFFFF)))
            rva, size = struct.unpack_from("<II", pe, root + leaf)
            resources[(kind, name)] = pe[offset_of(rva):offset_of(rva) + size]
    return resources


def icon_sizes(resources):
    """The pixel sizes of the first icon group, whose images must all be there."""
    groups = [data for (kind, _), data in resources.items() if kind == RT_GROUP_ICON]
    if not groups:
        return []
    count = struct.unpack_from("<4xH", groups[0])[0]
    sizes = []
    for i in range(count):
        width, height, image = struct.unpack_from("<BB10xH", groups[0], 6 + 14 * i)
        if (RT_ICON, image) in resources:
            sizes.append(width or 256)
    return sorted(sizes)


def version_info(data):
    """(file version numbers, {name: text}) from a VS_VERSIONINFO block."""
    def align(offset):
        return (offset + 3) & ~3

    def block(offset):
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        end_of_key = offset + 6
        while data[end_of_key:end_of_key + 2] != b"\0\0":
            end_of_key += 2
        key = data[offset + 6:end_of_key].decode("utf-16-le")
        value_start = align(end_of_key + 2)
        value = data[value_start:value_start + (2 * value_length if is_text else value_length)]
        children, child = [], align(value_start + len(value))
        while child < offset + length:
            children.append(block(child))
            child = align(child + struct.unpack_from("<H", data, child)[0])
        return key, value, children

    _, fixed, children = block(0)
    major_minor, build_revision = struct.unpack_from("<8xII", fixed)
    numbers = (major_minor >> 16, major_minor & 0xFFFF, build_revision >> 16, build_revision & 0xFFFF)
    strings = {}
    for key, _, tables in children:
        if key == "StringFileInfo":
            for _, _, entries in tables:
                for name, text, _ in entries:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
    return numbers, strings


def manifest_facts(text):
    """The manifest's settings that matter here, by local element name."""
    facts = {"supportedOS": set(), "dependencies": set()}
    for element in ElementTree.fromstring(text).iter():
        name = element.tag.rsplit("}", 1)[-1]
        if name == "supportedOS":
            facts["supportedOS"].add(element.get("Id", "").lower())
        elif name == "requestedExecutionLevel":
            facts["executionLevel"] = element.get("level")
        elif name in ("dpiAware", "dpiAwareness", "longPathAware"):
            facts[name] = (element.text or "").strip()
        elif name == "assemblyIdentity" and element.get("name") == "Microsoft.Windows.Common-Controls":
            facts["dependencies"].add("common controls " + element.get("version", ""))
    return facts


def check(kind, path, version, copyright_line):
    with open(path, "rb") as file:
        resources = read_resources(file.read())
    faults = []
    name = path.rsplit("/", 1)[-1]

    sizes = icon_sizes(resources)
    print(f"{name}: icon {', '.join(map(str, sizes)) or 'none'} px")
    if not sizes:
        faults.append("no icon")
    elif kind == "app" and sizes != [16, 32, 48, 256]:
        faults.append(f"icon sizes {sizes}, wanted 16, 32, 48 and 256")

    if (RT_VERSION, 1) not in resources:
        faults.append("no version information")
    else:
        numbers, strings = version_info(resources[(RT_VERSION, 1)])
        quad = (list(map(int, version.split("."))) + [0, 0, 0, 0])[:4]
        print(f"{name}: version {'.'.join(map(str, numbers))}, "
              + ", ".join(f"{key} \"{value}\"" for key, value in sorted(strings.items())))
        if list(numbers) != quad:
            faults.append(f"file version {numbers}, wanted {quad}")
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != version:
                faults.append(f"{key} \"{strings.get(key)}\", wanted \"{version}\"")
        if strings.get("LegalCopyright") != copyright_line:
            faults.append(f"LegalCopyright \"{strings.get('LegalCopyright')}\", wanted \"{copyright_line}\"")

    manifests = [data for (kind_, _), data in resources.items() if kind_ == RT_MANIFEST]
    if len(manifests) != 1 or (RT_MANIFEST, 1) not in resources:
        faults.append(f"{len(manifests)} manifests, wanted one with the number 1")
    else:
        facts = manifest_facts(resources[(RT_MANIFEST, 1)])
        print(f"{name}: manifest: level {facts.get('executionLevel')}, "
              f"Windows 10 and 11 {'declared' if WINDOWS_10_AND_11 in facts['supportedOS'] else 'missing'}, "
              f"dpiAware {facts.get('dpiAware')}, dpiAwareness {facts.get('dpiAwareness')}, "
              f"longPathAware {facts.get('longPathAware')}, {', '.join(sorted(facts['dependencies'])) or 'no dependencies'}")
        wanted = {"executionLevel": "asInvoker"}
        if kind == "app":
            wanted.update(dpiAware="true/pm", dpiAwareness="PerMonitorV2, PerMonitor", longPathAware="true")
            if "common controls 6.0.0.0" not in facts["dependencies"]:
                faults.append("the manifest does not ask for common controls 6")
        for key, value in wanted.items():
            if facts.get(key) != value:
                faults.append(f"manifest {key} \"{facts.get(key)}\", wanted \"{value}\"")
        if WINDOWS_10_AND_11 not in facts["supportedOS"]:
            faults.append("the manifest does not declare Windows 10 and 11")

    for fault in faults:
        print(f"FAIL: {name}: {fault}")
    return not faults


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("app", "installer"):
        sys.exit(__doc__)
    sys.exit(0 if check(*sys.argv[1:]) else 1)

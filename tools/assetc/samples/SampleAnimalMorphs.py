#!/usr/bin/env python3
"""Writes the sample animal's morph space, SampleAnimalMorphs.xml, into its model folder of the
data, from the vertices of SampleAnimal.gltf beside this script (the body the model is made of,
whose vertex order the model keeps).

    python3 tools/assetc/samples/SampleAnimalMorphs.py

One group, the body mesh "SampleAnimal", one section; its target:
  BodyTuft  a crest along the back, neck and crown: every vertex of the upper side of the
            torso, neck and head rises with how much its surface faces up.
Deterministic: the same model writes the same bytes.
"""

import base64
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "..", "data", "data", "Retail", "Actors", "SampleAnimal",
                   "Model", "Retail", "SampleAnimalMorphs.xml")

MESH = "SampleAnimal"
# Surfaces facing up more than this take part; the crest is this high where they face straight
# up. Vertices below the back (legs, belly) never move.
FACING = 0.35
CREST = 0.16
LOWEST = 0.95


def accessor_rows(gltf, buffer, index):
    accessor = gltf["accessors"][index]
    view = gltf["bufferViews"][accessor["bufferView"]]
    assert accessor["componentType"] == 5126 and accessor["type"] == "VEC3"
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    stride = view.get("byteStride", 12)
    return [struct.unpack_from("<3f", buffer, start + i * stride)
            for i in range(accessor["count"])]


def body_tuft(positions, normals):
    moved = []
    for i, ((_, y, _), (_, ny, _)) in enumerate(zip(positions, normals)):
        if y < LOWEST or ny <= FACING:
            continue
        lift = CREST * (ny - FACING) / (1.0 - FACING)
        moved.append((i, (0.0, round(lift, 4), 0.0)))
    return moved


def section(count, moved):
    pad = " " * 12
    indices = " ".join(str(i) for i, _ in moved)
    offsets = " ".join("%g %g %g" % d for _, d in moved)
    return (pad + "<Property type=\"propertymap\">\n" +
            pad + "  <Property name=\"SectionSize\" type=\"int\" val=\"%d\"/>\n" % count +
            pad + "  <Property name=\"NumVerts\" type=\"int\" val=\"%d\"/>\n" % len(moved) +
            pad + "  <Property name=\"VertIndices\" type=\"IntList\" val=\"%s\"/>\n" % indices +
            pad + "  <Property name=\"VertDifs\" type=\"FloatList\" val=\"%s\"/>\n" % offsets +
            pad + "</Property>\n")


def main():
    with open(os.path.join(HERE, "SampleAnimal.gltf")) as source:
        gltf = json.load(source)
    uri = gltf["buffers"][0]["uri"]
    buffer = base64.b64decode(uri[uri.index(",") + 1:])
    attributes = gltf["meshes"][0]["primitives"][0]["attributes"]
    positions = accessor_rows(gltf, buffer, attributes["POSITION"])
    normals = accessor_rows(gltf, buffer, attributes["NORMAL"])
    targets = [("BodyTuft", body_tuft(positions, normals))]

    text = ["<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
            "<!-- The sample animal's morph space (written by "
            "tools/assetc/samples/SampleAnimalMorphs.py; do not edit). -->\n",
            "<Property type=\"propertymap\">\n",
            "  <Property name=\"MorphGroups\" type=\"propertyvector\">\n",
            "    <Property type=\"propertymap\">\n",
            "      <Property name=\"Name\" type=\"stringtoken\" val=\"%s\"/>\n" % MESH,
            "      <Property name=\"MorphTargets\" type=\"propertyvector\">\n"]
    for name, moved in targets:
        text += ["        <Property type=\"propertymap\">\n",
                 "          <Property name=\"Name\" type=\"stringtoken\" val=\"%s\"/>\n" % name,
                 "          <Property name=\"MorphMeshSections\" type=\"propertyvector\">\n",
                 section(len(positions), moved),
                 "          </Property>\n",
                 "        </Property>\n"]
    text += ["      </Property>\n", "    </Property>\n", "  </Property>\n", "</Property>\n"]
    with open(OUT, "w", newline="\n") as out:
        out.write("".join(text))
    for name, moved in targets:
        print("%s: %d of %d vertices" % (name, len(moved), len(positions)))


if __name__ == "__main__":
    main()

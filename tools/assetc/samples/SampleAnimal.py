#!/usr/bin/env python3
"""Writes the sample animal's body: SampleAnimal.gltf (a skinned, textured four-legged animal
standing on y = 0, facing +z), its texture sampleanimal.png and the list of its bones
SampleAnimal.bones.txt, beside this script.

    python3 tools/assetc/samples/SampleAnimal.py

Deterministic: the same script writes the same bytes. After running it, build the target
sample_models to write the model into the data.
"""

import base64
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Bones, parents first: name, parent, position in the model (metres, y up, +z forward).
# Every bone's local rotation is the identity, so a bone's local translation is its position
# less its parent's.
def leg_bones(prefix, parent, x, upper, lower, foot):
    return [
        (prefix + "UpperLeg", parent, (x,) + upper),
        (prefix + "LowerLeg", prefix + "UpperLeg", (x,) + lower),
        (prefix + "Foot", prefix + "LowerLeg", (x,) + foot),
    ]


FRONT = ((0.98, 0.4), (0.56, 0.44), (0.13, 0.41))
HIND = ((0.96, -0.47), (0.54, -0.58), (0.13, -0.47))
BONES = (
    [("Root", None, (0.0, 0.0, 0.0)),
     ("Pelvis", "Root", (0.0, 1.0, -0.45)),
     ("Spine", "Pelvis", (0.0, 1.04, -0.05)),
     ("Chest", "Spine", (0.0, 1.07, 0.35)),
     ("Neck1", "Chest", (0.0, 1.18, 0.62)),
     ("Neck2", "Neck1", (0.0, 1.42, 0.76)),
     ("Head", "Neck2", (0.0, 1.66, 0.86))] +
    leg_bones("FrontLeft", "Chest", 0.19, *FRONT) +
    leg_bones("FrontRight", "Chest", -0.19, *FRONT) +
    [("Tail1", "Pelvis", (0.0, 1.06, -0.74)),
     ("Tail2", "Tail1", (0.0, 0.96, -0.96)),
     ("Tail3", "Tail2", (0.0, 0.8, -1.14))] +
    leg_bones("HindLeft", "Pelvis", 0.19, *HIND) +
    leg_bones("HindRight", "Pelvis", -0.19, *HIND))
BONE_INDEX = {name: i for i, (name, _, _) in enumerate(BONES)}
POSITION = {name: position for name, _, position in BONES}

# Body parts: tubes along a chain of points, each span skinned to its bone and blended with
# the neighbouring span's bone near the joint between them; (rx, ry) the section's half
# widths, `lead` and `trail` the bones the first and last spans blend with, `v` the texture
# rows the part takes.
SIDES = 12
RINGS_PER_SPAN = 3


def part(points, bones, radii, lead=None, trail=None, v=(0.0, 1.0)):
    return {"points": points, "bones": bones, "radii": radii, "lead": lead, "trail": trail,
            "v": v}


def leg(prefix, ground_z):
    upper, lower, foot = (POSITION[prefix + n] for n in ("UpperLeg", "LowerLeg", "Foot"))
    top = (upper[0], upper[1] + 0.08, upper[2])
    return part([top, lower, foot, (foot[0], 0.027, ground_z)],
                [prefix + "UpperLeg", prefix + "LowerLeg", prefix + "Foot"],
                [(0.12, 0.14), (0.065, 0.07), (0.05, 0.05), (0.06, 0.045)],
                lead="Chest" if prefix.startswith("Front") else "Pelvis", v=(0.5, 0.75))


PARTS = [
    # Torso, rump to breast.
    part([(0.0, 1.0, -0.8), (0.0, 1.0, -0.75), (0.0, 1.0, -0.65), (0.0, 1.0, -0.45),
          (0.0, 1.04, -0.05), (0.0, 1.07, 0.35), (0.0, 1.09, 0.56), (0.0, 1.1, 0.68),
          (0.0, 1.1, 0.75)],
         ["Pelvis", "Pelvis", "Pelvis", "Pelvis", "Spine", "Chest", "Chest", "Chest"],
         [(0.07, 0.08), (0.18, 0.2), (0.25, 0.28), (0.27, 0.3), (0.28, 0.32), (0.27, 0.33),
          (0.24, 0.29), (0.18, 0.22), (0.08, 0.1)], v=(0.0, 0.5)),
    part([POSITION["Neck1"], POSITION["Neck2"], POSITION["Head"]], ["Neck1", "Neck2"],
         [(0.15, 0.17), (0.11, 0.12), (0.1, 0.11)], lead="Chest", trail="Head",
         v=(0.75, 0.875)),
    # Head, crown to muzzle.
    part([(0.0, 1.74, 0.78), (0.0, 1.7, 0.92), (0.0, 1.62, 1.16)], ["Head", "Head"],
         [(0.07, 0.07), (0.13, 0.13), (0.06, 0.06)], v=(0.875, 1.0)),
    part([(0.07, 1.8, 0.84), (0.15, 1.96, 0.8)], ["Head"], [(0.04, 0.025), (0.012, 0.01)],
         v=(0.875, 1.0)),
    part([(-0.07, 1.8, 0.84), (-0.15, 1.96, 0.8)], ["Head"], [(0.04, 0.025), (0.012, 0.01)],
         v=(0.875, 1.0)),
    part([(0.0, 1.08, -0.7), POSITION["Tail1"], POSITION["Tail2"], POSITION["Tail3"],
          (0.0, 0.6, -1.26)],
         ["Tail1", "Tail1", "Tail2", "Tail3"],
         [(0.07, 0.07), (0.06, 0.06), (0.05, 0.05), (0.04, 0.04), (0.015, 0.015)],
         lead="Pelvis", v=(0.75, 0.875)),
    leg("FrontLeft", 0.49),
    leg("FrontRight", 0.49),
    leg("HindLeft", -0.4),
    leg("HindRight", -0.4),
]


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def scale(a, s):
    return tuple(x * s for x in a)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    length = math.sqrt(dot(a, a))
    return scale(a, 1.0 / length)


def span_weights(bones, lead, trail, span, t):
    """The (bone, weight) pairs of a ring at `t` along span `span`."""
    own = bones[span]
    before = bones[span - 1] if span > 0 else lead
    after = bones[span + 1] if span + 1 < len(bones) else trail
    blend = 0.3
    if t < blend and before is not None and before != own:
        w = 0.5 + 0.5 * t / blend
        return [(own, w), (before, 1.0 - w)]
    if t > 1.0 - blend and after is not None and after != own:
        w = 0.5 + 0.5 * (1.0 - t) / blend
        return [(own, w), (after, 1.0 - w)]
    return [(own, 1.0)]


class Mesh:
    def __init__(self):
        self.positions, self.normals, self.uvs = [], [], []
        self.joints, self.weights, self.indices = [], [], []

    def vertex(self, position, normal, uv, pairs):
        self.positions.append(position)
        self.normals.append(normal)
        self.uvs.append(uv)
        joints = [BONE_INDEX[b] for b, _ in pairs] + [0] * (4 - len(pairs))
        weights = [w for _, w in pairs] + [0.0] * (4 - len(pairs))
        self.joints.append(joints)
        self.weights.append(weights)
        return len(self.positions) - 1

    def tube(self, p):
        points, radii = p["points"], p["radii"]
        rings = []  # (centre, span, t, rx, ry, weights, v)
        spans = len(points) - 1
        lengths = [math.dist(points[i], points[i + 1]) for i in range(spans)]
        total = sum(lengths)
        walked = 0.0
        for span in range(spans):
            steps = RINGS_PER_SPAN + (1 if span == spans - 1 else 0)
            for k in range(steps):
                t = k / RINGS_PER_SPAN
                centre = add(points[span], scale(sub(points[span + 1], points[span]), t))
                rx = radii[span][0] + (radii[span + 1][0] - radii[span][0]) * t
                ry = radii[span][1] + (radii[span + 1][1] - radii[span][1]) * t
                v0, v1 = p["v"]
                v = v0 + (v1 - v0) * (walked + lengths[span] * t) / total
                rings.append((centre, span, t, rx, ry,
                              span_weights(p["bones"], p["lead"], p["trail"], span, t), v))
            walked += lengths[span]
        # Each ring's direction, and a side vector carried from ring to ring so that the tube
        # does not twist.
        directions = []
        for i, ring in enumerate(rings):
            ahead = rings[min(i + 1, len(rings) - 1)][0]
            behind = rings[max(i - 1, 0)][0]
            directions.append(unit(sub(ahead, behind)))
        reference = (0.0, 1.0, 0.0) if abs(directions[0][1]) < 0.9 else (0.0, 0.0, 1.0)
        side = unit(cross(reference, directions[0]))
        grid = []
        for i, (centre, _, _, rx, ry, pairs, v) in enumerate(rings):
            d = directions[i]
            side = unit(sub(side, scale(d, dot(side, d))))
            up = cross(d, side)
            row = []
            for j in range(SIDES + 1):
                a = 2.0 * math.pi * j / SIDES
                c, s = math.cos(a), math.sin(a)
                offset = add(scale(side, c * rx), scale(up, s * ry))
                normal = unit(add(scale(side, c / rx), scale(up, s / ry)))
                row.append(self.vertex(add(centre, offset), normal, (j / SIDES, v), pairs))
            grid.append(row)
        for i in range(len(grid) - 1):
            for j in range(SIDES):
                a, b = grid[i][j], grid[i][j + 1]
                c, d = grid[i + 1][j + 1], grid[i + 1][j]
                self.indices += [a, b, c, a, c, d]
        # Caps: a fan about each end's centre.
        for end, row, sign in ((rings[0], grid[0], -1.0), (rings[-1], grid[-1], 1.0)):
            d = directions[0] if sign < 0 else directions[-1]
            tip = add(end[0], scale(d, sign * 0.3 * min(end[3], end[4])))
            centre = self.vertex(tip, scale(d, sign), (0.5, end[6]), end[5])
            for j in range(SIDES):
                if sign < 0:
                    self.indices += [centre, row[j + 1], row[j]]
                else:
                    self.indices += [centre, row[j], row[j + 1]]


def png(size, pixel, colour_type=6):
    """An 8-bit image of pixel(u, v) for every texel, rows of v from the top: RGBA (type 6,
    which the game reads as A8R8G8B8) or RGB (type 2)."""
    rows = []
    for y in range(size):
        v = (y + 0.5) / size
        row = bytearray([0])  # no filter
        for x in range(size):
            row += bytes(pixel((x + 0.5) / size, v))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def full_dirt(u, v):
    """How dirty each spot gets at most: muddy legs and belly, streaks over the back."""
    if 0.5 <= v < 0.75 or (v < 0.5 and abs(u - 0.75) < 0.2):
        d = 255
    else:
        d = 150 + int(80 * (0.5 + 0.5 * math.sin(u * 25.0) * math.cos(v * 40.0)))
    return (d, d, d, d)


def dirt_limit(u, v):
    """Mud may pile up to the full byte anywhere."""
    return (255, 255, 255, 255)


# Body zones in the green channel, as the animal's body-part table numbers them.
ZONE_HEAD, ZONE_BACK, ZONE_FLANK, ZONE_TAIL = 5, 2, 3, 14


def sensitivity(u, v):
    """Head, back, flank and tail: the torso's top (u about 0.25) is its back; the neck and
    tail share their rows and count as tail."""
    if v >= 0.875:
        zone = ZONE_HEAD
    elif v >= 0.75:
        zone = ZONE_TAIL
    elif v < 0.5 and abs(u - 0.25) < 0.15:
        zone = ZONE_BACK
    else:
        zone = ZONE_FLANK
    return (0, zone, 0, 255)


def fur(u, v):
    """Tawny fur, a pale belly band and dark spots."""
    r, g, b = 176, 128, 72
    # The torso's underside (u about 0.75 in its rows) is pale.
    if v < 0.5 and abs(u - 0.75) < 0.12:
        r, g, b = 226, 204, 168
    # Spots on the torso and neck: a fixed lattice, every other cell shifted.
    cell_u, cell_v = u * 8.0, v * 16.0
    du = cell_u - math.floor(cell_u) - 0.5
    dv = cell_v - math.floor(cell_v) - 0.5
    if (v < 0.5 or 0.75 <= v < 0.875) and du * du + dv * dv < 0.06 and \
            int(math.floor(cell_u) + math.floor(cell_v)) % 2 == 0:
        r, g, b = 96, 62, 34
    # Hooves, at the bottom of the legs' rows.
    if 0.72 <= v < 0.75:
        r, g, b = 52, 44, 38
    return (r, g, b)


def texture(size=64):
    return png(size, fur, 2)


def build():
    mesh = Mesh()
    for p in PARTS:
        mesh.tube(p)
    count = len(mesh.positions)
    buffer = bytearray()
    views, accessors = [], []

    def add_view(data, target=None):
        while len(buffer) % 4:
            buffer.append(0)
        view = {"buffer": 0, "byteOffset": len(buffer), "byteLength": len(data)}
        if target:
            view["target"] = target
        buffer.extend(data)
        views.append(view)
        return len(views) - 1

    def add_accessor(data, component, kind, n, extra=None):
        accessor = {"bufferView": add_view(data), "componentType": component, "count": n,
                    "type": kind}
        accessor.update(extra or {})
        accessors.append(accessor)
        return len(accessors) - 1

    def floats(rows):
        return b"".join(struct.pack("<%df" % len(r), *r) for r in rows)

    def rounded(values):
        return [float(struct.unpack("<f", struct.pack("<f", x))[0]) for x in values]

    lo = [min(p[i] for p in mesh.positions) for i in range(3)]
    hi = [max(p[i] for p in mesh.positions) for i in range(3)]
    position = add_accessor(floats(mesh.positions), 5126, "VEC3", count,
                            {"min": rounded(lo), "max": rounded(hi)})
    normal = add_accessor(floats(mesh.normals), 5126, "VEC3", count)
    uv = add_accessor(floats(mesh.uvs), 5126, "VEC2", count)
    joints = add_accessor(b"".join(struct.pack("<4B", *j) for j in mesh.joints), 5121, "VEC4",
                          count)
    weights = add_accessor(floats(mesh.weights), 5126, "VEC4", count)
    indices = add_accessor(struct.pack("<%dH" % len(mesh.indices), *mesh.indices), 5123,
                           "SCALAR", len(mesh.indices))
    inverse_binds = add_accessor(
        floats([[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1]
                for _, _, p in BONES]), 5126, "MAT4", len(BONES))

    nodes = [{"name": "SampleAnimal", "mesh": 0, "skin": 0}]
    first_joint = len(nodes)
    for name, parent, p in BONES:
        local = p if parent is None else sub(p, POSITION[parent])
        node = {"name": name}
        if any(abs(c) > 0.0 for c in local):
            node["translation"] = rounded(local)
        nodes.append(node)
    for i, (name, parent, _) in enumerate(BONES):
        if parent is not None:
            nodes[first_joint + BONE_INDEX[parent]].setdefault("children", []).append(
                first_joint + i)
    gltf = {
        "asset": {"version": "2.0", "generator": "SampleAnimal.py"},
        "scene": 0,
        "scenes": [{"name": "SampleAnimal", "nodes": [0, first_joint]}],
        "nodes": nodes,
        "meshes": [{"name": "SampleAnimal", "primitives": [{
            "attributes": {"POSITION": position, "NORMAL": normal, "TEXCOORD_0": uv,
                           "JOINTS_0": joints, "WEIGHTS_0": weights},
            "indices": indices, "material": 0}]}],
        "skins": [{"name": "SampleAnimal", "joints": list(range(first_joint,
                                                                 first_joint + len(BONES))),
                   "skeleton": first_joint, "inverseBindMatrices": inverse_binds}],
        "materials": [{"name": "SampleAnimal", "pbrMetallicRoughness": {
            "baseColorFactor": [1.0, 1.0, 1.0, 1.0],
            "baseColorTexture": {"index": 0},
            "metallicFactor": 0.0, "roughnessFactor": 0.9},
            # The fur takes a layer of mud by the animal's dirt map.
            "extras": {"effect": "DefaultDirt.fx"}}],
        "textures": [{"source": 0}],
        "images": [{"uri": "sampleanimal.png"}],
        "buffers": [{"byteLength": len(buffer),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(bytes(buffer)).decode("ascii")}],
        "bufferViews": views,
        "accessors": accessors,
    }
    return gltf, count, len(mesh.indices) // 3


def bone_listing():
    """The skeleton as a text: each bone's number, name, parent and position, indented under
    its parent."""
    lines = [
        "The sample animal's skeleton (written by SampleAnimal.py; do not edit).",
        "Bone numbers are the skeleton's and the skin's joint order: every parent before its",
        "children. Positions are in the model, in metres: y up, +z forward (the animal faces +z,",
        "its left is +x) and the feet on y = 0. Every bone's rotation in the reference pose is",
        "the identity, so a bone's local translation is its position less its parent's.",
        "",
        "number  name                            parent              position (x y z)",
    ]

    def depth(name):
        parent = BONES[BONE_INDEX[name]][1]
        return 0 if parent is None else 1 + depth(parent)

    def walk(name):
        i = BONE_INDEX[name]
        _, parent, (x, y, z) = BONES[i]
        label = "  " * depth(name) + name
        lines.append("%6d  %-30s  %-18s  %5.2f %5.2f %5.2f" % (i, label, parent or "-", x, y, z))
        for child, child_parent, _ in BONES:
            if child_parent == name:
                walk(child)

    walk(BONES[0][0])
    return "\n".join(lines) + "\n"


def main():
    gltf, vertices, triangles = build()
    with open(os.path.join(HERE, "SampleAnimal.gltf"), "w", newline="\n") as out:
        json.dump(gltf, out, indent=1)
        out.write("\n")
    with open(os.path.join(HERE, "sampleanimal.png"), "wb") as out:
        out.write(texture())
    for name, pixel in (("sampleanimal_fulldirt.png", full_dirt),
                        ("sampleanimal_dirtlimit.png", dirt_limit),
                        ("sampleanimal_sensitivity.png", sensitivity)):
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(png(64, pixel))
    with open(os.path.join(HERE, "SampleAnimal.bones.txt"), "w", newline="\n") as out:
        out.write(bone_listing())
    print("SampleAnimal: %d bones, %d vertices, %d triangles" % (len(BONES), vertices,
                                                                 triangles))


if __name__ == "__main__":
    main()

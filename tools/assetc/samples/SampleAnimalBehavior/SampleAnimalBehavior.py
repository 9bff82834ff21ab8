#!/usr/bin/env python3
"""Writes the sample animal's behaviour sources beside this script: its rig (the animation
skeleton, a ragdoll of eight bodies and the mappers between them), its idle and walk clips, its
project, character data and two-state graph, whose walk picks its gait from the animal's energy.

    python3 tools/assetc/samples/SampleAnimalBehavior/SampleAnimalBehavior.py

Deterministic: the same script writes the same bytes. After running it, build the target
sample_behavior to write the files into the data.
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The body's bones (tools/assetc/samples/SampleAnimal.bones.txt): parents first, positions in
# the model, every reference rotation the identity.
BONES = [
    ("Root", None, (0.0, 0.0, 0.0)),
    ("Pelvis", "Root", (0.0, 1.0, -0.45)),
    ("Spine", "Pelvis", (0.0, 1.04, -0.05)),
    ("Chest", "Spine", (0.0, 1.07, 0.35)),
    ("Neck1", "Chest", (0.0, 1.18, 0.62)),
    ("Neck2", "Neck1", (0.0, 1.42, 0.76)),
    ("Head", "Neck2", (0.0, 1.66, 0.86)),
    ("FrontLeftUpperLeg", "Chest", (0.19, 0.98, 0.4)),
    ("FrontLeftLowerLeg", "FrontLeftUpperLeg", (0.19, 0.56, 0.44)),
    ("FrontLeftFoot", "FrontLeftLowerLeg", (0.19, 0.13, 0.41)),
    ("FrontRightUpperLeg", "Chest", (-0.19, 0.98, 0.4)),
    ("FrontRightLowerLeg", "FrontRightUpperLeg", (-0.19, 0.56, 0.44)),
    ("FrontRightFoot", "FrontRightLowerLeg", (-0.19, 0.13, 0.41)),
    ("Tail1", "Pelvis", (0.0, 1.06, -0.74)),
    ("Tail2", "Tail1", (0.0, 0.96, -0.96)),
    ("Tail3", "Tail2", (0.0, 0.8, -1.14)),
    ("HindLeftUpperLeg", "Pelvis", (0.19, 0.96, -0.47)),
    ("HindLeftLowerLeg", "HindLeftUpperLeg", (0.19, 0.54, -0.58)),
    ("HindLeftFoot", "HindLeftLowerLeg", (0.19, 0.13, -0.47)),
    ("HindRightUpperLeg", "Pelvis", (-0.19, 0.96, -0.47)),
    ("HindRightLowerLeg", "HindRightUpperLeg", (-0.19, 0.54, -0.58)),
    ("HindRightFoot", "HindRightLowerLeg", (-0.19, 0.13, -0.47)),
]
INDEX = {name: i for i, (name, _, _) in enumerate(BONES)}
POSITION = {name: p for name, _, p in BONES}

# The ragdoll: one body per ragdoll bone, each on the animation bone of the same name.
# shape 0 sphere (radius), 1 box (half extents), 2 capsule (two ends in the bone's frame, radius).
LEG = [0.0, 0.0, 0.0, 0.0, -0.78, 0.0, 0.07]
RAGDOLL = [
    ("Pelvis", None, 1, [0.2, 0.18, 0.3], 40.0),
    ("Chest", "Pelvis", 1, [0.21, 0.22, 0.25], 40.0),
    ("Head", "Chest", 0, [0.16], 8.0),
    ("Tail1", "Pelvis", 2, [0.0, 0.0, 0.0, 0.0, -0.26, -0.36, 0.06], 3.0),
    ("FrontLeftUpperLeg", "Chest", 2, LEG, 6.0),
    ("FrontRightUpperLeg", "Chest", 2, LEG, 6.0),
    ("HindLeftUpperLeg", "Pelvis", 2, LEG, 6.0),
    ("HindRightUpperLeg", "Pelvis", 2, LEG, 6.0),
]
# Layer 3 ("Ragdoll"); one system group, so that the bodies of a ragdoll never meet each other.
RAGDOLL_FILTER = 3 | (81 << 16)


def num(value):
    text = "%.6g" % (0.0 if abs(value) < 1e-9 else value)
    return "0" if text == "-0" else text


def nums(values):
    return " ".join(num(v) for v in values)


def write(name, lines):
    with open(os.path.join(HERE, name), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def local(name, parent):
    p = POSITION[name]
    q = POSITION[parent] if parent else (0.0, 0.0, 0.0)
    return (p[0] - q[0], p[1] - q[1], p[2] - q[2])


def skeleton_lines(ident, name, bones):
    lines = ['  <skeleton id="%s" name="%s">' % (ident, name), "    <bones>"]
    for bone, parent in bones:
        parent_text = ' parent="%s"' % parent if parent else ""
        lines.append('      <bone name="%s"%s translation="%s"/>'
                     % (bone, parent_text, nums(local(bone, parent))))
    lines += ["    </bones>", "  </skeleton>"]
    return lines


def rig():
    lines = ['<?xml version="1.0"?>',
             "<!-- The sample animal's rig: its animation skeleton, a ragdoll of eight bodies"
             " and the mappers both ways. Written by SampleAnimalBehavior.py. -->",
             '<asset version="1">']
    lines += skeleton_lines("body", "SampleAnimal", [(b, p) for b, p, _ in BONES])
    lines += skeleton_lines("ragdollBones", "SampleAnimalRagdoll",
                            [(b, p) for b, p, _, _, _ in RAGDOLL])
    lines.append('  <animation skeletons="body"/>')
    lines.append('  <ragdoll name="SampleAnimalRagdoll" skeleton="ragdollBones" filterInfo="%d">'
                 % RAGDOLL_FILTER)
    lines.append("    <bodies>")
    for _, _, shape, size, mass in RAGDOLL:
        lines.append('      <body shape="%d" size="%s" mass="%s" friction="0.8"/>'
                     % (shape, nums(size), num(mass)))
    lines.append("    </bodies>")
    lines.append("    <joints>")
    for i, (name, parent, _, _, _) in enumerate(RAGDOLL):
        if parent is None:
            continue
        if name.endswith("UpperLeg"):
            # Legs swing back and forth about the animal's side axis.
            lines.append('      <joint bone="%d" kind="1" axis="1 0 0" lower="-0.8" upper="0.8"/>'
                         % i)
        else:
            lines.append('      <joint bone="%d" kind="2" axis="0 0 1" cone="0.4" twist="0.3"/>'
                         % i)
    lines += ["    </joints>", "  </ragdoll>"]
    for first, second, ident in (("ragdollBones", "body", "ragdollToAnimation"),
                                 ("body", "ragdollBones", "animationToRagdoll")):
        lines.append('  <mapper id="%s" first="%s" second="%s">' % (ident, first, second))
        lines.append("    <simple>")
        for name, _, _, _, _ in RAGDOLL:
            r = [b for b, _, _, _, _ in RAGDOLL].index(name)
            a = INDEX[name]
            pair = (r, a) if first == "ragdollBones" else (a, r)
            lines.append('      <map first="%d" second="%d"/>' % pair)
        lines += ["    </simple>", "  </mapper>"]
    lines.append("</asset>")
    write("SampleAnimalRig.xml", lines)


def key(time, translation, angle=0.0):
    # A rotation about the model's x axis (legs swing forward and back).
    s = math.sin(angle / 2.0)
    c = math.cos(angle / 2.0)
    return [time] + list(translation) + [s, 0.0, 0.0, c, 1.0, 1.0, 1.0]


def clip(name, duration, tracks, notes):
    lines = ['<?xml version="1.0"?>',
             "<!-- The sample animal's clip %s. Written by SampleAnimalBehavior.py. -->" % name,
             '<asset version="1">',
             '  <clip name="%s" duration="%s" frames="%d">' % (name, num(duration), 5),
             "    <boneTracks>"]
    for bone, keys in tracks:
        values = []
        for k in keys:
            values += k
        lines.append('      <track bone="%d" keys="%s"/>' % (INDEX[bone], nums(values)))
    lines.append("    </boneTracks>")
    if notes:
        lines.append("    <annotations>")
        for time, text in notes:
            lines.append('      <note time="%s" text="%s"/>' % (num(time), text))
        lines.append("    </annotations>")
    lines += ["  </clip>", "</asset>"]
    write(name + ".xml", lines)


TIMES = [0.0, 0.25, 0.5, 0.75, 1.0]


def clips():
    # Idle: two seconds of breathing, the chest and head rising and falling.
    idle = []
    for bone, lift in (("Chest", 0.012), ("Head", 0.02)):
        base = local(bone, BONES[INDEX[bone]][1])
        idle.append((bone, [key(2.0 * t, (base[0], base[1] + lift * math.sin(2 * math.pi * t),
                                          base[2])) for t in TIMES]))
    clip("SampleAnimal_Idle", 2.0, idle, [])
    # Walk: one second a cycle, the root carried 1.2 forward (+z), the pelvis bobbing and the
    # legs swinging in diagonal pairs; a footstep cue at each half.
    walk = [("Root", [key(t, (0.0, 0.0, 1.2 * t)) for t in TIMES])]
    pelvis = local("Pelvis", "Root")
    walk.append(("Pelvis", [key(t, (pelvis[0], pelvis[1] + 0.03 * math.cos(4 * math.pi * t),
                                    pelvis[2])) for t in TIMES]))
    for leg, phase in (("FrontLeftUpperLeg", 0.0), ("HindRightUpperLeg", 0.0),
                       ("FrontRightUpperLeg", math.pi), ("HindLeftUpperLeg", math.pi)):
        base = local(leg, BONES[INDEX[leg]][1])
        walk.append((leg, [key(t, base, 0.4 * math.sin(2 * math.pi * t + phase))
                           for t in TIMES]))
    clip("SampleAnimal_Walk_Cycle", 1.0, walk,
         [(0.25, "SFX_Footstep"), (0.5, "Note_Contact"), (0.75, "SFX_Footstep")])


def data():
    write("SampleAnimalProject.xml", [
        '<?xml version="1.0"?>',
        "<!-- The sample animal's behaviour project. Written by SampleAnimalBehavior.py. -->",
        '<asset version="1">',
        "  <project>",
        '    <characterFilenames><file name="Characters\\SampleAnimal.xml"/></characterFilenames>',
        '    <behaviorFilenames><file name="SampleAnimalGraph.hkx"/></behaviorFilenames>',
        "  </project>",
        "</asset>"])
    write("SampleAnimal.xml", [
        '<?xml version="1.0"?>',
        "<!-- The sample animal's character data. Written by SampleAnimalBehavior.py. -->",
        '<asset version="1">',
        '  <characterData name="SampleAnimal" rigName="SampleAnimalRig.hkx"/>',
        "</asset>"])
    # Half a second into its idle the animal tells its AI it is ready; standing a moment more,
    # it sets off by itself (the idle's own cue) and walks towards
    # its target point, turning at most 60 degrees a second, so that it circles the point once
    # there. The target is a pair of variables the game may move. Its energy picks the gait:
    # a walk up to 0.6, whose clip speeds up from 0.75 to 1.05 across the band (1.0 at the
    # default energy of 0.5), then a trot; the gait's event goes out as it changes and every half
    # second while it lasts. Each walk cycle raises dust at the front left foot as it lands. The AI writes "Energy" and "EnergyModifierEnable".
    lines = ['<?xml version="1.0"?>',
             "<!-- The sample animal's graph: standing or walking towards a point, moved between by"
             " events. Written by SampleAnimalBehavior.py. -->",
             '<asset version="1">',
             '  <graphNode id="setOff" class="ClipTrigger" name="SetOff">',
             '    <members><m name="localTime" numbers="1.5"/><m name="event" text="StartWalk"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="ready" class="ClipTrigger" name="Ready">',
             '    <members><m name="localTime" numbers="0.5"/><m name="event" text="SAT_ReadyState"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="idleClip" class="ClipGenerator" name="IdleClip">',
             '    <members><m name="animationName" text="SampleAnimal_Idle"/>'
             '<m name="triggers" objects="setOff ready"/></members>',
             "  </graphNode>",
             '  <graphNode id="dust" class="ClipTrigger" name="Dust">',
             '    <members><m name="localTime" numbers="0.5"/>'
             '<m name="event" text="PRT_Footsteps/DirtPuff@FrontLeftFoot"/></members>',
             "  </graphNode>",
             '  <graphNode id="walkClip" class="ClipGenerator" name="WalkClip">',
             '    <members><m name="animationName" text="SampleAnimal_Walk_Cycle"/>'
             '<m name="triggers" objects="dust"/></members>',
             "  </graphNode>",
             '  <graphNode id="steer" class="KRLocomotionModifierTwo" name="Steer">',
             '    <members><m name="startBoneIndex" numbers="%d"/><m name="endBoneIndex" numbers="%d"/>'
             '<m name="twistAngleRatio" numbers="0.1"/><m name="angularSpeed" numbers="60"/>'
             '</members>' % (INDEX["Spine"], INDEX["Neck1"]),
             "  </graphNode>",
             '  <graphNode id="steeredWalk" class="ModifierGenerator" name="SteeredWalk">',
             '    <members><m name="generator" objects="walkClip"/><m name="modifier" objects="steer"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="walkGait" class="KRThreshold" name="WalkGait">',
             '    <members><m name="event" text="GaitWalk"/><m name="threshold" numbers="0"/>'
             '<m name="clipSpeedMin" numbers="0.75"/><m name="clipSpeedMax" numbers="1.05"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="trotGait" class="KRThreshold" name="TrotGait">',
             '    <members><m name="event" text="GaitTrot"/><m name="threshold" numbers="0.6"/>'
             '<m name="calcClipSpeed" numbers="0"/></members>',
             "  </graphNode>",
             '  <graphNode id="energy" class="KREnergyModifier" name="Energy">',
             '    <members><m name="thresholds" objects="walkGait trotGait"/></members>',
             "  </graphNode>",
             '  <graphNode id="energyWalk" class="ModifierGenerator" name="EnergyWalk">',
             '    <members><m name="generator" objects="steeredWalk"/>'
             '<m name="modifier" objects="energy"/></members>',
             "  </graphNode>",
             '  <graphNode id="toWalk" class="Transition" name="ToWalk">',
             '    <members><m name="event" text="StartWalk"/><m name="toStateId" numbers="1"/>'
             '<m name="duration" numbers="0.3"/></members>',
             "  </graphNode>",
             '  <graphNode id="toIdle" class="Transition" name="ToIdle">',
             '    <members><m name="event" text="StopWalk"/><m name="toStateId" numbers="0"/>'
             '<m name="duration" numbers="0.3"/></members>',
             "  </graphNode>",
             '  <graphNode id="idle" class="State" name="Idle">',
             '    <members><m name="stateId" numbers="0"/><m name="generator" objects="idleClip"/>'
             '<m name="transitions" objects="toWalk"/></members>',
             "  </graphNode>",
             '  <graphNode id="walk" class="State" name="Walk">',
             '    <members><m name="stateId" numbers="1"/><m name="generator" objects="energyWalk"/>'
             '<m name="transitions" objects="toIdle"/></members>',
             "  </graphNode>",
             '  <graphNode id="locomotion" class="StateMachine" name="Locomotion">',
             '    <members><m name="startStateId" numbers="0"/>'
             '<m name="states" objects="idle walk"/></members>',
             "  </graphNode>",
             '  <graph name="SampleAnimalGraph" root="locomotion">',
             '    <variables><v name="Speed" type="2" value="1"/>'
             '<v name="AnimalScale" type="2" value="1"/>'
             '<v name="TargetX" type="2" value="0"/><v name="TargetZ" type="2" value="0"/>'
             '<v name="Energy" type="2" value="0.5"/><v name="EnergyModifierEnable" type="0" value="1"/>'
             '</variables>',
             '    <events><e name="StartWalk"/><e name="StopWalk"/><e name="GaitWalk"/>'
             '<e name="GaitTrot"/><e name="SAT_ReadyState"/>'
             '<e name="PRT_Footsteps/DirtPuff@FrontLeftFoot"/></events>',
             '    <bindings><b node="walkClip" member="playbackSpeed" variable="Speed"/>'
             '<b node="steer" member="targetPointWS.x" variable="TargetX"/>'
             '<b node="steer" member="targetPointWS.z" variable="TargetZ"/>'
             '<b node="energy" member="energy" variable="Energy"/>'
             '<b node="energy" member="enable" variable="EnergyModifierEnable"/>'
             '<b node="walkGait" member="clipSpeedVariable" variable="Speed" output="1"/></bindings>',
             "  </graph>",
             "</asset>"]
    write("SampleAnimalGraph.xml", lines)


if __name__ == "__main__":
    rig()
    clips()
    data()

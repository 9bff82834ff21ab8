#!/usr/bin/env python3
"""Writes the sample animal's behaviour sources beside this script: its rig (the animation
skeleton, a ragdoll of eight bodies and the mappers between them), its idle, walk, turn, curve,
step, pounce and jump clips, its project, character data and graph: it turns to its target
before it walks, picks its gait from its energy, approaches and arrives at a target, pounces,
jumps, coasts, collapses into its ragdoll and gets up, keeps its body along the ground and turns
its head toward what it looks at.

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


def root_key(time, translation, yaw):
    # The root turned about the up axis (+ turns the forward axis z toward x, the animal's left).
    s = math.sin(yaw / 2.0)
    c = math.cos(yaw / 2.0)
    return [time] + list(translation) + [0.0, s, 0.0, c, 1.0, 1.0, 1.0]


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
    steering_clips(walk[1:])


# Turning on the spot pivots about a point ahead of the chest, between it and the neck, and
# eases in and out, so that a half turn leaves a target that was straight behind a little less
# than a quarter turn away, even seen a frame before the turn ends: the second turn then needs
# no halving.
TURN_PIVOT = (0.0, 0.0, 0.55)
TURN_TIMES = [i / 16.0 for i in range(17)]


def turned(yaw, v):
    return (v[0] * math.cos(yaw) + v[2] * math.sin(yaw), v[1],
            -v[0] * math.sin(yaw) + v[2] * math.cos(yaw))


def steering_clips(legs):
    # The legs and pelvis of the walk, under another root.
    pivot = TURN_PIVOT
    for name, total in (("SampleAnimal_Turn_Left", math.pi / 2), ("SampleAnimal_Turn_Right",
                                                                   -math.pi / 2)):
        root = []
        for t in TURN_TIMES:
            yaw = total * t * t * (3.0 - 2.0 * t)
            r = turned(yaw, pivot)
            root.append(root_key(t, (pivot[0] - r[0], 0.0, pivot[2] - r[2]), yaw))
        clip(name, 1.0, [("Root", root)] + legs, [])
    # Stepping on the spot: the turns' middle.
    clip("SampleAnimal_Turn_Step", 1.0, [("Root", [root_key(t, (0.0, 0.0, 0.0), 0.0)
                                                   for t in TIMES])] + legs, [])
    # Walks that curve a quarter of a half turn a cycle over the walk's 1.2.
    radius = 1.2 / (math.pi / 4)
    for name, sign in (("SampleAnimal_Walk_CurveLeft", 1.0), ("SampleAnimal_Walk_CurveRight",
                                                               -1.0)):
        root = []
        for t in TIMES:
            angle = math.pi / 4 * t
            root.append(root_key(t, (sign * radius * (1.0 - math.cos(angle)), 0.0,
                                     radius * math.sin(angle)), sign * angle))
        clip(name, 1.0, [("Root", root)] + legs, [])
    clip("SampleAnimal_Step_Short", 1.0, [("Root", [key(t, (0.0, 0.0, 0.4 * t))
                                                    for t in TIMES])] + legs, [])
    # Jumps up onto something: a crouch, a rise and a landing 0.8 ahead, 0.3 and 1.0 up.
    for name, rise in (("SampleAnimal_Jump_Low", 0.3), ("SampleAnimal_Jump_High", 1.0)):
        pelvis = local("Pelvis", "Root")
        clip(name, 1.0, [("Root", [key(t, (0.0, rise * t * t * (3.0 - 2.0 * t),
                                           0.8 * t * t * (3.0 - 2.0 * t))) for t in TIMES]),
                         ("Pelvis", [key(t, (pelvis[0], pelvis[1] - 0.15 * math.sin(math.pi * t),
                                             pelvis[2])) for t in TIMES])],
             [])
    # Pounces: a crouch, a leap and a landing, 0.6 and 2.0 ahead.
    for name, reach in (("SampleAnimal_Pounce_Short", 0.6), ("SampleAnimal_Pounce_Long", 2.0)):
        pelvis = local("Pelvis", "Root")
        clip(name, 1.0, [("Root", [key(t, (0.0, 0.0, reach * t * t * (3.0 - 2.0 * t)))
                                   for t in TIMES]),
                         ("Pelvis", [key(t, (pelvis[0], pelvis[1] + 0.3 * math.sin(math.pi * t),
                                             pelvis[2])) for t in TIMES])], [])


STEERING_VARIABLES = ["TransitionTargetX", "TransitionTargetY", "TransitionTargetZ",
                      "TransitionEffectPositionX", "TransitionEffectPositionY",
                      "TransitionEffectPositionZ", "TransitionEffectDirectionX",
                      "TransitionEffectDirectionY", "TransitionEffectDirectionZ"]
STEERING_EVENTS = ["StartTurn", "Approach", "Arrive", "Pounce", "PounceDone"]
STEERING_BINDINGS = [
    ("turn", "targetPointWS.x", "TargetX"), ("turn", "targetPointWS.z", "TargetZ"),
    ("approach", "targetPointWS.x", "TargetX"), ("approach", "targetPointWS.z", "TargetZ"),
    ("arrive", "targetPosition.x", "TargetX"), ("arrive", "targetPosition.z", "TargetZ"),
    ("pounce", "targetPointWS.x", "TransitionTargetX"),
    ("pounce", "targetPointWS.y", "TransitionTargetY"),
    ("pounce", "targetPointWS.z", "TransitionTargetZ"),
    ("arriveEffect", "endPositionWS.x", "TransitionEffectPositionX"),
    ("arriveEffect", "endPositionWS.y", "TransitionEffectPositionY"),
    ("arriveEffect", "endPositionWS.z", "TransitionEffectPositionZ"),
    ("arriveEffect", "endDirectionWS.x", "TransitionEffectDirectionX"),
    ("arriveEffect", "endDirectionWS.y", "TransitionEffectDirectionY"),
    ("arriveEffect", "endDirectionWS.z", "TransitionEffectDirectionZ")]

# The AI's head-look writes these; until it does the animal looks at the hut on its plinth.
HEADLOOK_TARGET = [("TargetHeadlookX", 5.5), ("TargetHeadlookY", 1.5), ("TargetHeadlookZ", 0.5)]
BODY_EVENTS = ["Coast", "Collapse", "GetUp", "JumpUp", "JumpLanded", "RDE_Begin", "RDE_End"]

# What the AI tells the graph: trust, energy and their levels, the pressing need, day or night
# and how brisk its personality is; and the events of trust and energy changing level, of
# settling, of sliding and of the player's hand on its body (the touch, the region and, for
# each body part, petting starting and stopping).
AI_REALS = [("Trust", 0.5), ("PersonalitySpeed", 1)]
AI_INTS = [("TrustLevel", 1), ("EnergyLevel", 1), ("TopNeed", 0), ("IsDay", 1)]
BODY_PARTS = ["Head", "Body", "Tail"]
AI_EVENTS = (["TrustUp", "TrustDown", "EnergyUp", "EnergyDown", "Idle", "Slide", "TouchStart",
              "TouchStop", "TouchStopLong", "TouchHead", "TouchBody", "TouchBodyLeft",
              "TouchBodyRight", "TouchTail", "PetFirst"]
             + ["PetStart_" + part for part in BODY_PARTS]
             + ["PetStop_" + part for part in BODY_PARTS])
BODY_BINDINGS = [
    ("headlook", "targetPointWS.x", "TargetHeadlookX"),
    ("headlook", "targetPointWS.y", "TargetHeadlookY"),
    ("headlook", "targetPointWS.z", "TargetHeadlookZ"),
    ("headlook", "enableHeadlook", "HeadlookSwitch"),
    ("jumpParameters", "jumpTargetWS.x", "TransitionTargetX"),
    ("jumpParameters", "jumpTargetWS.y", "TransitionTargetY"),
    ("jumpParameters", "jumpTargetWS.z", "TransitionTargetZ"),
    ("jumpBlend", "blendParameter", "JumpBlend")]


def node(ident, cls, name, members):
    return ['  <graphNode id="%s" class="%s" name="%s">' % (ident, cls, name),
            "    <members>%s</members>" % "".join(members),
            "  </graphNode>"]


def m(name, value=None, text=None, objects=None):
    if text is not None:
        return '<m name="%s" text="%s"/>' % (name, text)
    if objects is not None:
        return '<m name="%s" objects="%s"/>' % (name, objects)
    return '<m name="%s" numbers="%s"/>' % (name, num(value))


def blend(ident, name, clips, triggers=None):
    # A synchronised parametric blend (flags 3), its clips spread evenly over 0 to 1, each with
    # the same triggers when there are any.
    lines = []
    children = []
    for i, clip_name in enumerate(clips):
        members = [m("animationName", text=clip_name)]
        if triggers:
            members.append(m("triggers", objects=" ".join("%s%d" % (t, i) for t in triggers)))
        lines += node("%sClip%d" % (ident, i), "ClipGenerator", "%s%d" % (name, i), members)
        lines += node("%sChild%d" % (ident, i), "BlenderChild", "%sChild%d" % (name, i),
                      [m("generator", objects="%sClip%d" % (ident, i)),
                       m("weight", i / (len(clips) - 1.0))])
        children.append("%sChild%d" % (ident, i))
    lines += node(ident, "Blender", name, [m("flags", 3), m("children", objects=" ".join(children)),
                                           m("blendParameter", 0.5)])
    return lines


def transition(ident, event, to, effect="fade"):
    return node(ident, "Transition", ident[0].upper() + ident[1:],
                [m("event", text=event), m("toStateId", to), m("duration", 0.3),
                 m("effect", objects=effect)])


def state(ident, name, state_id, generator, transitions):
    return node(ident, "State", name, [m("stateId", state_id), m("generator", objects=generator),
                                       m("transitions", objects=" ".join(transitions))])


def steering_nodes():
    # Every transition blends smoothly over 0.3 s; arriving steers the animal onto the spot and
    # facing the AI wrote.
    lines = node("fade", "KRBlendingTransitionEffect", "Fade", [m("duration", 0.3)])
    # Into a turn the turn's own motion counts from the first frame, so that each cycle turns
    # the whole way its node chose.
    lines += node("turnIn", "KRBlendingTransitionEffect", "TurnIn",
                  [m("duration", 0.3), m("flags", 1)])
    lines += node("arriveEffect", "KRBlendingTransitionEffect", "ArriveEffect",
                  [m("duration", 0.3), m("enableInterpolatePosition", 1),
                   m("enableInterpolateDirection", 1)])
    lines += blend("turnBlend", "TurnBlend", ["SampleAnimal_Turn_Left", "SampleAnimal_Turn_Step",
                                              "SampleAnimal_Turn_Right"])
    lines += node("turn", "KRAlignGenerator", "Turn",
                  [m("generator", objects="turnBlend"), m("eventWhenDone", text="StartWalk")])
    lines += blend("curveBlend", "CurveBlend", ["SampleAnimal_Walk_CurveLeft",
                                                "SampleAnimal_Walk_Cycle",
                                                "SampleAnimal_Walk_CurveRight"])
    lines += node("approach", "KRSampleGenerator2", "Approach",
                  [m("generator", objects="curveBlend"), m("eventWhenDone", text="Arrive")])
    for i, clip_name in enumerate(["SampleAnimal_Walk_Cycle", "SampleAnimal_Step_Short",
                                   "SampleAnimal_Turn_Left", "SampleAnimal_Turn_Right"]):
        lines += node("arriveClip%d" % i, "ClipGenerator", "ArriveClip%d" % i,
                      [m("animationName", text=clip_name)])
    lines += node("arrive", "KRPickBestGenerator", "Arrive",
                  [m("generators", objects="arriveClip0 arriveClip1 arriveClip2 arriveClip3"),
                   m("eventWhenDone", text="StopWalk"), m("acceptableErrDist", 0.5),
                   m("maxErrDist", 10)])
    lines += blend("pounceBlend", "PounceBlend", ["SampleAnimal_Pounce_Short",
                                                  "SampleAnimal_Pounce_Long"])
    lines += node("pounce", "KRSamplePositionGenerator", "Pounce",
                  [m("generator", objects="pounceBlend"), m("eventWhenDone", text="PounceDone"),
                   m("acceptableErr", 0.3)])
    lines += transition("toWalk", "StartWalk", 1)
    lines += transition("toIdle", "StopWalk", 0)
    lines += transition("toTurn", "StartTurn", 2, "turnIn")
    lines += transition("turnToWalk", "StartWalk", 1)
    lines += transition("toApproach", "Approach", 3)
    lines += transition("toArrive", "Arrive", 4)
    lines += transition("arriveToIdle", "StopWalk", 0, "arriveEffect")
    lines += transition("toPounce", "Pounce", 5)
    # Out of the pounce at once, in the frame the pounce echoes itself: a blend out would run
    # the pounce on, find its target reached and leave it done for the next time.
    lines += node("pounceToIdle", "Transition", "PounceToIdle",
                  [m("event", text="PounceDone"), m("toStateId", 0), m("duration", 0)])
    lines += body_states()
    lines += state("idle", "Idle", 0, "idleClip", ["toWalk", "toTurn", "toCollapse", "toJump"])
    # The walk is a machine of its own with one state, so that the AI's behaviour states see
    # the animal enter and leave it.
    lines += node("walking", "State", "Walking", [m("stateId", 0),
                                                  m("generator", objects="energyWalk")])
    lines += node("walkMachine", "StateMachine", "Walk",
                  [m("startStateId", 0), m("states", objects="walking")])
    lines += state("walk", "Walk", 1, "walkMachine", ["toIdle", "toApproach", "toPounce",
                                                      "coastToIdle", "toCollapse", "toJump"])
    lines += state("turning", "Turn", 2, "turn", ["turnToWalk"])
    lines += state("approaching", "Approach", 3, "approach", ["toArrive"])
    lines += state("arriving", "Arrive", 4, "arrive", ["arriveToIdle"])
    # The pounce is a machine of its own whose one state echoes itself when the pounce is done,
    # so that the next pounce aims afresh: a reach node stays done until an echo.
    lines += node("pounceEcho", "Transition", "PounceEcho",
                  [m("event", text="PounceDone"), m("toStateId", 0), m("duration", 0)])
    lines += node("pounceOnce", "State", "PounceOnce",
                  [m("stateId", 0), m("generator", objects="pounce"),
                   m("transitions", objects="pounceEcho")])
    lines += node("pounceMachine", "StateMachine", "Pounce",
                  [m("startStateId", 0), m("states", objects="pounceOnce")])
    lines += state("pouncing", "Pounce", 5, "pounceMachine", ["pounceToIdle"])
    lines += node("locomotion", "StateMachine", "Locomotion",
                  [m("startStateId", 0),
                   m("states", objects="idle walk turning approaching arriving pouncing"
                                       " collapsing jumping")])
    return lines


def wrap(ident, name, generator, modifier):
    return node(ident, "ModifierGenerator", name,
                [m("generator", objects=generator), m("modifier", objects=modifier)])


def body_states():
    # Collapsing hands the body to its ragdoll: weak motors pull every dynamic body toward the
    # idle pose, the pose shown and the root are the ragdoll's, and once it has lain still for
    # a moment the animal gets up into its idle.
    lines = node("ragdollBegin", "ClipTrigger", "RagdollBegin",
                 [m("localTime", 0), m("event", text="RDE_Begin")])
    lines += node("collapseClip", "ClipGenerator", "CollapseClip",
                  [m("animationName", text="SampleAnimal_Idle"),
                   m("triggers", objects="ragdollBegin")])
    lines += node("ragdollDrive", "KRRagdollModifier", "RagdollDrive",
                  [m("poweredControlData.maxForce", 30), m("enablePoweredController", 1),
                   m("enableRigidBodyController", 0), m("setCharacterToDynamic", 1)])
    lines += node("ragdollPose", "KRExtractRagdollPoseModifier", "RagdollPose",
                  [m("computeWorldFromModelMode", text="WORLD_FROM_MODEL_MODE_COMPUTE")])
    lines += node("ragdollRest", "KRRagdollSpeedTrigger", "RagdollRest",
                  [m("eventWhenUnderMinThreshold", text="GetUp"), m("minTime", 1.0)])
    lines += wrap("drivenCollapse", "DrivenCollapse", "collapseClip", "ragdollDrive")
    lines += wrap("ragdollCollapse", "RagdollCollapse", "drivenCollapse", "ragdollPose")
    lines += wrap("collapse", "Collapse", "ragdollCollapse", "ragdollRest")
    # Jumping blends a low and a high jump by the height of the target; both say as they end
    # that the animal has landed.
    for i in range(2):
        lines += node("landed%d" % i, "ClipTrigger", "Landed%d" % i,
                      [m("localTime", 0.95), m("event", text="JumpLanded")])
    lines += blend("jumpBlend", "JumpBlend", ["SampleAnimal_Jump_Low", "SampleAnimal_Jump_High"],
                   ["landed"])
    lines += node("jumpParameters", "KRJumpModifier", "JumpParameters",
                  [m("minJumpHeight", 0.3), m("maxJumpHeight", 1.0)])
    lines += wrap("jump", "Jump", "jumpBlend", "jumpParameters")
    lines += transition("toCollapse", "Collapse", 6)
    lines += transition("getUp", "GetUp", 0)
    lines += transition("toJump", "JumpUp", 7)
    lines += transition("jumpToIdle", "JumpLanded", 0)
    lines += transition("coastToIdle", "Coast", 0)
    lines += state("collapsing", "Collapse", 6, "collapse", ["getUp"])
    lines += state("jumping", "Jump", 7, "jump", ["jumpToIdle"])
    return lines


def body_modifiers():
    # Around everything, inside out: coasting on after a walk, the body along the ground under
    # its four feet, and the head turned toward what the AI looks at.
    lines = node("coast", "KRSpeedMatchingModifier", "Coast",
                 [m("startPlayingEventId", text="Coast"), m("startMatchingEventId", text="StartWalk"),
                  m("belowThresholdEventId", text="StopWalk"), m("dragGain", 5)])
    lines += node("alignSurface", "KRAlignSurfaceModifier", "AlignSurface",
                  [m("leftFrontFootIndex", INDEX["FrontLeftFoot"]),
                   m("rightFrontFootIndex", INDEX["FrontRightFoot"]),
                   m("leftRearFootIndex", INDEX["HindLeftFoot"]),
                   m("rightRearFootIndex", INDEX["HindRightFoot"]),
                   m("raycastDistanceDown", 0.5)])
    lines += node("headlook", "KRHeadlookModifierTwo", "Headlook",
                  [m("startBoneIndex", INDEX["Neck1"]), m("endBoneIndex", INDEX["Head"]),
                   m("headBoneIndex", INDEX["Head"]), m("maxPanDegrees", 100),
                   m("maxTiltDegrees", 30), m("maxDegreesPerSecond", 360),
                   m("maxDeltaDegreesPerSecond", 720), m("lookAtVectorLS.x", 0),
                   m("lookAtVectorLS.z", 1)])
    lines += wrap("coasting", "Coasting", "locomotion", "coast")
    lines += wrap("aligned", "Aligned", "coasting", "alignSurface")
    lines += wrap("looking", "Looking", "aligned", "headlook")
    return lines


def data():
    write("SampleAnimalProject.xml", [
        '<?xml version="1.0"?>',
        "<!-- The sample animal's behaviour project. Written by SampleAnimalBehavior.py. -->",
        '<asset version="1">',
        "  <project>",
        '    <characterFilenames><file name="Characters\\SampleAnimal.xml"/></characterFilenames>',
        '    <behaviorFilenames><file name="SampleAnimalGraph.hkx"/>'
        '<file name="SampleAnimalPenGraph.hkx"/></behaviorFilenames>',
        "  </project>",
        "</asset>"])
    write("SampleAnimal.xml", [
        '<?xml version="1.0"?>',
        "<!-- The sample animal's character data. Written by SampleAnimalBehavior.py. -->",
        '<asset version="1">',
        '  <characterData name="SampleAnimal" rigName="SampleAnimalRig.hkx"/>',
        "</asset>"])
    write("SampleAnimalGraph.xml", graph("SampleAnimalGraph", "setOff ready ragdollEnd"))
    # The animal editor's viewing pen shows the animal standing where its cameras look: the
    # same graph, but its idle never gives the cue to turn and set off.
    write("SampleAnimalPenGraph.xml", graph("SampleAnimalPenGraph", "ready ragdollEnd"))


def graph(name, idle_triggers):
    # Half a second into its idle the animal tells its AI it is ready; standing a moment more,
    # it turns on the spot to face its target point (the idle's own cue; a turn too large for
    # one cycle goes in two equal halves), then sets off and walks towards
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
             '    <members><m name="localTime" numbers="1.5"/><m name="event" text="StartTurn"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="ready" class="ClipTrigger" name="Ready">',
             '    <members><m name="localTime" numbers="0.5"/><m name="event" text="SAT_ReadyState"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="ragdollEnd" class="ClipTrigger" name="RagdollEnd">',
             '    <members><m name="localTime" numbers="0"/><m name="event" text="RDE_End"/>'
             '</members>',
             "  </graphNode>",
             '  <graphNode id="idleClip" class="ClipGenerator" name="IdleClip">',
             '    <members><m name="animationName" text="SampleAnimal_Idle"/>'
             '<m name="triggers" objects="%s"/></members>' % idle_triggers,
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
             ] + steering_nodes() + body_modifiers() + [
             '  <graph name="%s" root="looking">' % name,
             '    <variables><v name="Speed" type="2" value="1"/>'
             '<v name="AnimalScale" type="2" value="1"/>'
             '<v name="TargetX" type="2" value="0"/><v name="TargetZ" type="2" value="0"/>'
             '<v name="Energy" type="2" value="0.5"/><v name="EnergyModifierEnable" type="0" value="1"/>'
             + "".join('<v name="%s" type="2" value="0"/>' % v for v in STEERING_VARIABLES)
             + "".join('<v name="%s" type="2" value="%s"/>' % (v, num(x)) for v, x in HEADLOOK_TARGET)
             + '<v name="HeadlookSwitch" type="0" value="1"/><v name="JumpBlend" type="2" value="0"/>'
             + "".join('<v name="%s" type="2" value="%s"/>' % (v, num(x)) for v, x in AI_REALS)
             + "".join('<v name="%s" type="1" value="%d"/>' % v for v in AI_INTS)
             + '</variables>',
             '    <events><e name="StartWalk"/><e name="StopWalk"/><e name="GaitWalk"/>'
             '<e name="GaitTrot"/><e name="SAT_ReadyState"/>'
             '<e name="PRT_Footsteps/DirtPuff@FrontLeftFoot"/>'
             + "".join('<e name="%s"/>' % e for e in STEERING_EVENTS + BODY_EVENTS + AI_EVENTS)
             + '</events>',
             '    <bindings><b node="walkClip" member="playbackSpeed" variable="Speed"/>'
             '<b node="steer" member="targetPointWS.x" variable="TargetX"/>'
             '<b node="steer" member="targetPointWS.z" variable="TargetZ"/>'
             '<b node="energy" member="energy" variable="Energy"/>'
             '<b node="energy" member="enable" variable="EnergyModifierEnable"/>'
             '<b node="walkGait" member="clipSpeedVariable" variable="Speed" output="1"/>'
             + "".join('<b node="%s" member="%s" variable="%s"/>' % b
                       for b in STEERING_BINDINGS + BODY_BINDINGS)
             + '<b node="jumpParameters" member="jumpBlendValue" variable="JumpBlend" output="1"/>'
             '</bindings>',
             "  </graph>",
             "</asset>"]
    return lines


if __name__ == "__main__":
    rig()
    clips()
    data()

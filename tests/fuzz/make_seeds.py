#!/usr/bin/env python3
"""Writes the seed corpus of plugmain_fuzz into tests/fuzz/corpus/.

Each seed is a short host script in the byte format described at the top of
plugmain_fuzz.cpp: a normal show, every output path, destroyed and foreign handles,
queries, hostile values, missing arguments, and odd texture descriptions. The action
numbers are read from the kActions table of plugmain_fuzz.cpp, so the seeds follow it.
Run it again after changing that table or the script format.
"""
import pathlib
import re
import struct

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = (HERE / "plugmain_fuzz.cpp").read_text()
TABLE = SOURCE[SOURCE.index("const Action kActions[] = {"):]
TABLE = TABLE[:TABLE.index("};")]
ACTIONS = {}
for i, name in enumerate(re.findall(r"\{ffgl::(k\w+), In::\w+\}", TABLE)):
    ACTIONS.setdefault(name, i)

# Parameter indices as the host sees them: nine effect parameters, then the framework's.
PARAM = {"Hue": 2, "Volume_3D": 7, "Motion_Mode": 9, "Motion": 10, "Studio_3D": 13, "Debris": 14,
         "Material": 17, "Edge_Smooth": 18, "Scope": 20, "Render_Scale": 23}

# Handles (see Session::Handle).
def live(i=0): return bytes([i * 8 + 0])
NULL_HANDLE = bytes([3])
def stale(i=0): return bytes([i * 8 + 4])
JUNK = bytes([5])
SMALL = bytes([6 + 8])
NONCANONICAL = bytes([7])

PRESENT, MISSING, JUNK_ARG = bytes([1]), bytes([0]), bytes([2])  # the argument-present byte


def value(v):  # a small value, 0..63
    assert 0 <= v < 64
    return bytes([v * 4])


def side(v):  # 0..64
    assert 0 <= v <= 64
    return bytes([v])


def big_side(k):
    return bytes([0xF0 + k])


FLOATS = ["nan", "inf", "-inf", "0", "-0", "1", "-1", "0.5", "1e30", "-1e30", "max", "denormal", "2", "3",
          "11", "200"]


def special(name):
    return bytes([FLOATS.index(name) * 3 + 1])


def number(v):  # any float, by its bits
    return bytes([0]) + struct.pack("<f", v)


def act(name, handle, *args):
    return bytes([ACTIONS[name]]) + handle + b"".join(args)


def instantiate(w=32, h=32):
    return act("kInstantiateGL", NULL_HANDLE, PRESENT, bytes([0, 0]), side(w), side(h))


def resize(handle, w, h):
    return act("kResize", handle, PRESENT, bytes([0, 0]), side(w), side(h))


def set_param(handle, name, v):
    return act("kSetParameter", handle, PRESENT, value(PARAM[name]), number(v))


def set_time_step(handle, frames=1):
    return act("kSetTime", handle, PRESENT, bytes([frames * 4 + 3]))


def set_beat(handle, bpm, phase):
    return act("kSetBeatInfo", handle, PRESENT, number(bpm), number(phase))


def texture(w=48, h=32, hw=48, hh=32, which=1):
    return side(w) + side(h) + side(hw) + side(hh) + bytes([which])


def process(handle, vw=32, vh=32, flags=1, first=None, second=None):
    first = first if first is not None else texture()
    second = second if second is not None else texture(which=0)
    return act("kProcessOpenGL", handle, PRESENT, bytes([0, vw, vh, flags]), first, second)


def destroy(handle):
    return act("kDeinstantiateGL", handle, PRESENT, value(0))


SEEDS = {
    "show": instantiate() + set_time_step(live()) + set_beat(live(), 120.0, 0.25) + process(live()) +
            set_time_step(live()) + set_beat(live(), 120.0, 0.5) + process(live()) + destroy(live()),
    "output_paths": instantiate(48, 32) + set_param(live(), "Render_Scale", 3.0) + process(live(), 48, 32) +
                    set_param(live(), "Material", 1.0) + set_param(live(), "Debris", 1.0) + process(live(), 48, 32) +
                    set_param(live(), "Scope", 1.0) + set_param(live(), "Motion_Mode", 1.0) +
                    set_param(live(), "Studio_3D", 1.0) + set_param(live(), "Volume_3D", 1.0) +
                    process(live(), 48, 32) + resize(live(), 64, 16) + process(live(), 64, 16) + destroy(live()),
    "two_instances": instantiate() + instantiate(16, 16) + process(live(0)) + process(live(1), 16, 16) +
                     destroy(live(0)) + process(live(0), 16, 16) + destroy(live(0)),
    "stale_handles": instantiate() + destroy(live()) + process(stale()) + set_time_step(stale()) +
                     set_param(stale(), "Hue", 0.5) + act("kGetParameter", stale(), PRESENT, value(0)) +
                     resize(stale(), 16, 16) + destroy(stale()),
    "foreign_handles": b"".join(
        act("kProcessOpenGL", h, PRESENT, bytes([0, 16, 16, 1])) + texture() + texture() +
        act("kDeinstantiateGL", h, PRESENT, value(0)) + act("kGetParameterName", h, PRESENT, value(1)) +
        act("kConnect", h, PRESENT, value(0)) + set_param(h, "Hue", 0.1)
        for h in (JUNK, SMALL, NONCANONICAL)),
    "queries": b"".join([
        act("kGetInfo", NULL_HANDLE, PRESENT, value(0)),
        act("kGetExtendedInfo", NULL_HANDLE, PRESENT, value(0)),
        act("kGetPluginShortName", NULL_HANDLE, PRESENT, value(0)),
        act("kGetNumParameters", NULL_HANDLE, PRESENT, value(0)),
        act("kGetParameterName", NULL_HANDLE, PRESENT, value(23)),
        act("kGetParameterDisplay", NULL_HANDLE, PRESENT, value(17)),
        act("kGetParameterDefault", NULL_HANDLE, PRESENT, value(2)),
        act("kGetParameterType", NULL_HANDLE, PRESENT, value(20)),
        act("kGetRange", NULL_HANDLE, PRESENT, value(0)),
        act("kGetNumParameterElements", NULL_HANDLE, PRESENT, value(17)),
        act("kGetParameterElementName", NULL_HANDLE, PRESENT, value(17), value(11)),
        act("kGetParameterElementValue", NULL_HANDLE, PRESENT, value(23), value(3)),
        act("kGetParameterDisplayName", NULL_HANDLE, PRESENT, bytes([5]), value(10)),
        act("kGetParameterDisplayName", NULL_HANDLE, PRESENT, bytes([0xA0]), value(10)),
        act("kGetPluginCaps", NULL_HANDLE, PRESENT, value(11)),
        act("kGetInputStatus", NULL_HANDLE, PRESENT, value(1)),
        act("kGetParameterGroup", NULL_HANDLE, PRESENT, value(3)),
        act("kSetHostInfo", NULL_HANDLE, PRESENT, bytes([1]), bytes([1])),
        act("kGetParameterGroup", NULL_HANDLE, PRESENT, bytes([12]), value(14)),
        act("kGetParameterGroup", NULL_HANDLE, PRESENT, bytes([1]), value(14)),
        act("kGetNumParameterElements", NULL_HANDLE, PRESENT, value(17)),
        act("kGetParameterUsage", NULL_HANDLE, PRESENT, value(3)),
        act("kGetParameterVisibility", NULL_HANDLE, PRESENT, value(3)),
        act("kGetNumFileExtensions", NULL_HANDLE, PRESENT, value(3)),
        act("kGetFileExtension", NULL_HANDLE, PRESENT, value(3), value(0)),
        act("kGetNumElementSeparators", NULL_HANDLE, PRESENT, value(17)),
        act("kGetElementSeparatorIndex", NULL_HANDLE, PRESENT, value(17), value(0)),
        act("kGetThumbnail", NULL_HANDLE, PRESENT, struct.pack("<II", 0, 0), bytes([0])),
        act("kGetThumbnail", NULL_HANDLE, PRESENT, struct.pack("<II", 0, 0), bytes([1])),
    ]),
    "instance_queries": instantiate() + b"".join([
        act("kGetParameterDisplayName", live(), PRESENT, bytes([5]), value(10)),
        act("kGetParameterDisplayName", live(), PRESENT, bytes([1]), value(10)),
        act("kGetParameterDisplayName", live(), PRESENT, bytes([0x80]), value(10)),
        act("kGetParameterDisplay", live(), PRESENT, value(17)),
        act("kGetInputStatus", live(), PRESENT, value(0)),
        act("kSetHostInfo", live(), PRESENT, bytes([1]), bytes([1])),
        act("kSetSampleRate", live(), PRESENT, value(48)),
        act("kGetParameterEvents", live(), PRESENT, bytes([3]), bytes([1])),
        act("kGetParameterEvents", live(), PRESENT, bytes([3]), bytes([0])),
        act("kEnablePluginCap", live(), PRESENT, value(5)),
        act("kEnablePluginCap", live(), PRESENT, value(16)),
        act("kSetParameterElementValue", live(), PRESENT, value(23), value(1), number(1.0)),
    ]) + destroy(live()),
    # Junk where a plugin must not look (requests that need an instance, given none) and junk
    # it may read but must refuse (records whose indices name nothing, values with garbage in
    # their upper half).
    "junk_without_instance": b"".join(
        act(name, h, JUNK_ARG)
        for name in ("kSetParameter", "kGetParameter", "kGetParameterDisplay", "kGetInputStatus", "kProcessOpenGL",
                     "kDeinstantiateGL", "kSetTime", "kConnect", "kDisconnect", "kResize",
                     "kSetParameterElementValue", "kSetBeatInfo", "kSetHostInfo", "kSetSampleRate",
                     "kGetParameterEvents", "kEnablePluginCap", "kGetParameterDisplayName")
        for h in (NULL_HANDLE, JUNK, SMALL, stale())),
    "junk_records": instantiate() + b"".join(
        act(name, h, JUNK_ARG)
        for name in ("kSetParameter", "kSetTime", "kResize", "kGetParameterElementName", "kGetParameterElementValue",
                     "kSetParameterElementValue", "kSetBeatInfo", "kSetHostInfo", "kGetRange", "kGetFileExtension",
                     "kGetParameterEvents", "kGetElementSeparatorIndex", "kGetParameterGroup",
                     "kGetParameterDisplayName")
        for h in (live(), NULL_HANDLE)) + b"".join(
        act(name, NULL_HANDLE, JUNK_ARG, value(3))
        for name in ("kGetParameterName", "kGetParameterDefault", "kGetParameterType", "kGetNumParameterElements",
                     "kGetParameterUsage", "kGetParameterVisibility", "kGetPluginCaps")) +
        process(live()) + destroy(live()),
    "hostile_values": instantiate() + b"".join(
        act("kSetParameter", live(), PRESENT, value(p), special(f))
        for p in (0, 2, 9, 17, 20, 23) for f in ("nan", "inf", "-inf", "1e30", "max")) +
        act("kSetTime", live(), PRESENT, bytes([1])) + act("kSetBeatInfo", live(), PRESENT, special("nan"),
                                                           special("inf")) +
        process(live()) + act("kSetTime", live(), PRESENT, bytes([2 + 4 * 3])) + process(live()) + destroy(live()),
    "missing_arguments": instantiate() + b"".join(
        act(name, live(), MISSING)
        for name in ("kProcessOpenGL", "kSetTime", "kSetBeatInfo", "kResize", "kSetParameter", "kGetRange",
                     "kGetParameterElementName", "kGetParameterDisplayName", "kGetParameterGroup", "kSetHostInfo",
                     "kGetParameterEvents", "kInitialiseV1", "kGetThumbnail")) + act("kInstantiateGL", NULL_HANDLE, MISSING) + destroy(live()),
    "prototype_cycle": act("kDeinitialise", NULL_HANDLE, PRESENT, value(0)) +
                       act("kGetParameter", NULL_HANDLE, PRESENT, value(3)) +
                       act("kInitialiseV2", NULL_HANDLE, PRESENT, value(0)) + set_param(NULL_HANDLE, "Hue", 0.9) +
                       instantiate() + act("kDeinitialise", NULL_HANDLE, PRESENT, value(0)) + process(live()) +
                       instantiate(16, 16) + destroy(live(0)) + destroy(live(0)),
    "odd_textures": instantiate() + b"".join([
        process(live(), flags=0),                                      # no inputs
        process(live(), flags=1 | 16),                                 # no texture list
        process(live(), flags=1 | 4),                                  # first texture missing
        process(live(), first=texture(40, 24, 20, 24)),                # hardware narrower than the picture
        process(live(), first=texture(40, 24, 64, 64, which=2)),       # texture name 0
        process(live(), first=texture(40, 24, 64, 64, which=3)),       # a name that is no texture
        process(live(), first=side(16) + big_side(4) + side(16) + big_side(4) + bytes([1])),
        process(live(), vw=0, vh=0),                                   # empty host viewport
    ]) + destroy(live()),
}


def main():
    out = HERE / "corpus"
    out.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()

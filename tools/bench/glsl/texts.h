// The pass-through plugin's shader texts, embedded byte for byte from the .glsl files.
#pragma once

extern const char kBenchPassThroughVS[];
extern const char kBenchPassThroughFS[];

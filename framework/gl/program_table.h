// One GL program as the GL compiler receives it. Every program the plugin can compile is
// declared once, by the stage or effect that owns it; the framework gathers the declarations
// into one table, which compiling, dump-programs and the independent compiler check all read.
#pragma once

#include <string>
#include <vector>

struct ProgramText {
    std::string name;  // unique in the table: the dump's file names
    std::string vertex;
    std::string fragment;
};

using ProgramTable = std::vector<ProgramText>;

// A framework pass program: its name and fragment text; the vertex stage is always the
// pass-through one.
struct PassProgramText {
    const char* name;
    const char* fragment;
};

// Appends a pass program with the pass-through vertex stage.
void DeclarePassProgram(ProgramTable& table, const PassProgramText& program);

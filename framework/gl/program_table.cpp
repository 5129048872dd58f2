/*
 * Turns a pass program into a full table entry by adding the vertex stage.
 */
#include "framework/gl/program_table.h"

#include "framework/gl/stage_program.h"

void DeclarePassProgram(ProgramTable& table, const PassProgramText& program) {
    table.push_back({program.name, StagePassThroughVS(), program.fragment});
}

// What every stage of the frame offers the framework: its programs, their compile, its
// resources at a size, one run per frame and the release of its GL objects. A stage reads what
// it needs from the frame context and publishes its results there for the stages after it.
#pragma once

#include "framework/gl/program_table.h"
#include "pipeline/frame_context.h"

class Stage {
public:
    Stage() = default;
    virtual ~Stage() = default;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Appends every program the stage can compile, those compiled on first use included.
    virtual void DeclarePrograms(ProgramTable& table) const = 0;
    // The programs the stage needs from the GL initialisation on; false (and logged) at the
    // first failure. Programs compiled on first use are compiled by Prepare.
    virtual bool Compile() = 0;
    // The resources at this size: the field size for the analysis stages, the render size for
    // the output stages. False leaves the stage out of this frame.
    virtual bool Prepare(int width, int height) = 0;
    virtual void Run(FrameContext& frame) = 0;
    // Every GL object of the stage, with its context current.
    virtual void Release() = 0;
};

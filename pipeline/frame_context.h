// Values the frame driver derives once per frame and hands to the stages.
#pragma once

#include <GL/glew.h>

#include "ffgl/abi.h"
#include "framework/gl/frame_state.h"
#include "framework/gl/render_target.h"

// Frames a temporal stage runs on a new or restarted history before it trusts it.
constexpr int kWarmupFrames = 2;

struct FrameContext {
    ffgl::TextureStruct input{};    // input 0 of the processing structure
    float maxUV[2] = {1.f, 1.f};    // visible part of the input texture
    int fieldWidth = 480;
    int fieldHeight = 16;
    GLint hostViewport[4] = {0, 0, 0, 0};  // x, y, width, height at entry
    float renderScale = 1.f;
    int renderWidth = 16;
    int renderHeight = 16;
    bool bigOutputs = false;
    float frameStep = 1.f / 60.f;  // the step of this frame, once the frame step is updated
    // Parameters read for the analysis passes.
    float maskSource = 0.f;
    float scope = 0.f;  // Scope: 0 "Full Frame", 1 "Person"
    float lumaKey = 0.12f;
    float edgeSmooth = 0.f;
    float motionMode = 0.f;
    float motion = 0.f;
    float smoothK = 0.f;    // pow(0.9 × Edge_Smooth, 60 × previous frame step)
    bool reveal = false;    // motion reveal condition of this frame
    GLuint frameInput = 0;  // the texture every input-reading pass binds as inputTexture
    float motionSens = 0.6f;
    float motionDecay = 0.92f;  // Motion_Decay per frame at the previous frame step
    float inertia = 0.f;
    bool motionSampled = true;  // the effect program or the debris layer samples the motion field
    // Read by the debris stage.
    struct DebrisControls {
        int row = 0;  // material preset row
        float amount = 0.f, collide = 1.f, ground = 1.f, inertia = 1.f;
    } debris;
    // Published by the stages that make them, for the stages after them and the effect pass.
    const RenderTarget* maskField = nullptr;  // the newest smoothed mask field
    GLuint motionField = 0;                   // the newest motion field; 0 without the motion stage
    GLuint physicsField = 0;                  // the newest physics field
    // Every pass binds and draws through these.
    FrameState* gl = nullptr;
    GLuint quad = 0;  // vertex array of the full-screen quad

    // Under Scope "Full Frame" every point is the subject: the mask is 1 everywhere.
    bool FullFrame() const { return scope < 0.5f; }
    void Draw(const char* pass) const { gl->DrawQuad(quad, pass); }
    void FieldViewport() const { gl->Viewport(0, 0, fieldWidth, fieldHeight); }
    float FieldTexelX() const { return 1.f / static_cast<float>(fieldWidth); }
    float FieldTexelY() const { return 1.f / static_cast<float>(fieldHeight); }
};

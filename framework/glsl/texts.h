// The shader texts, embedded byte for byte from the .glsl files at build time.
#pragma once

extern const char kEffectHeaderGLSL[];  // our FFGL layer: effect program header lines
extern const char kEffectVS[];          // our FFGL layer: effect vertex shader
extern const char kCommonGLSL[];
extern const char kSafeMathGLSL[];
extern const char kWrapperMainGLSL[];
extern const char kPassThroughVS[];
extern const char kUpscaleFS[];
extern const char kMaskFS[];
extern const char kBlurFS[];
extern const char kFieldFlatFS[];
extern const char kFieldSmoothFS[];
extern const char kInputSmoothFS[];
extern const char kMotionFieldFS[];
extern const char kMotionDetectFS[];
extern const char kPhysicsFS[];
extern const char kFlowSignalFS[];
extern const char kInertiaFS[];
extern const char kDebrisSimFS[];
extern const char kDebrisAtlasFS[];
extern const char kDebrisDrawFS[];
extern const char kDebrisBinFS[];
extern const char kDebrisCopyFS[];
extern const char kDebrisTileVS[];
extern const char kColumnsBodyGLSL[];

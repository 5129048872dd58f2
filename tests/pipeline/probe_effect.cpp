/*
 * Renders a test effect into a floating-point texture and copies each result to CPU memory, where
 * tests sample it by pixel, by viewport coordinate or by channel maximum. A probe has to be
 * created before it can render; creation also sets a default viewport. A frame then uploads a
 * picture, sizes and clears the output, runs the effect and reads back, and the samplers look at
 * that last readback. The fixture owns both the context and the probes, and releases the probes
 * while their context still exists.
 */
#include "pipeline/probe_effect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "support/gl_fixture.h"

namespace probe {

// Dividing by maxUV turns an input-texture coordinate into a picture coordinate. With a picture 64
// wide in a texture 128 wide, maxUV.x is 0.5, so i_uv.x = 0.25 becomes 0.5, the middle of the
// picture.
const char kFieldBody[] = "void main() { fragColor = field(i_uv / maxUV); }\n";
const char kMotionBody[] = "void main() { fragColor = motionAt(i_uv / maxUV); }\n";
const char kPhysicsBody[] = "void main() { fragColor = vec4(bodyVel(i_uv / maxUV), inertiaD(i_uv / maxUV)); }\n";
const char kRevealBody[] = "void main() { fragColor = texture(revealField, i_uv); }\n";
const char kInputBody[] = "void main() { fragColor = srcPM(i_uv / maxUV); }\n";
const char kBeatBody[] = "void main() { fragColor = vec4(beatClock, 0.0, 0.0, 1.0); }\n";
// fxUV0 is the undisplaced coordinate, i_uv (fxUV after the edit) the displaced one.
const char kDisplacedBody[] = "void main() { fragColor = vec4((fxUV0 - i_uv) / maxUV, fxInertiaPre, 1.0); }\n";
const char kSolidBlueBody[] = "void main() { fragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";

Picture Picture::Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba = testsupport::SolidPicture(w, h, r, g, b, a);
    return p;
}

Picture Picture::Figure(int w, int h, float cx, float cy, float rx, float ry) {
    Picture p = Solid(w, h, 0, 0, 0, 0);
    // The smaller radius in pixels converts normalised distance to pixels. For 100 × 50 with radii
    // 0.2 and 0.3 it is min(20, 15) = 15, so coverage is 0.5 at d = 1 and reaches 0 at d = 1 + 0.5
    // / 15.
    const float edgePixels = std::min(rx * static_cast<float>(w), ry * static_cast<float>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            const float d = std::hypot((u - cx) / rx, (v - cy) / ry);
            // Coverage ramps over one pixel across the outline, so sub-pixel moves stay smooth.
            const float coverage = std::clamp(0.5f - (d - 1.f) * edgePixels, 0.f, 1.f);
            if (coverage <= 0.f) continue;
            const auto a = static_cast<std::uint8_t>(std::lround(coverage * 255.f));
            // Colours are multiplied by the rounded alpha, not the raw coverage, so none can
            // exceed it. Coverage 0.5 gives a = 128 and red 0.8 × 128 = 102.
            const auto c = [&](float straight) { return static_cast<std::uint8_t>(std::lround(straight * a)); };
            p.Set(x, y, c(0.8f), c(0.6f), c(0.45f), a);
        }
    }
    return p;
}

void Picture::Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Widening y first keeps the index product out of int range. At width 4, pixel (1, 2) starts
    // at byte (2 × 4 + 1) × 4 = 36. The coordinates must lie inside the picture.
    std::uint8_t* px = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
}

Texel Picture::At(int x, int y) const {
    const std::uint8_t* px = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {px[0] / 255.f, px[1] / 255.f, px[2] / 255.f, px[3] / 255.f};
}

::testing::AssertionResult Probe::Create(const std::string& body, int width, int height, int maskPreset) {
    effect_ = std::make_unique<ProbeEffect>(body, maskPreset);
    const ffgl::ViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(width), static_cast<ffgl::FFUInt32>(height)};
    if (effect_->InitGL(viewport) != ffgl::kSuccess) {
        // With the effect dropped, a later SetParam does nothing and FrameRaw returns kFail, so a
        // failed creation does not turn into a null access there.
        effect_.reset();
        return ::testing::AssertionFailure() << "InitGL failed";
    }
    SetHostViewport(width, height);
    const std::string errors = testsupport::TakeGLErrors();
    if (!errors.empty()) return ::testing::AssertionFailure() << "GL errors at InitGL: " << errors;
    return ::testing::AssertionSuccess();
}

// Needs the creating context current. Zeroed names keep a second call from deleting them again,
// and zeroed sizes make the next EnsureOutput allocate afresh.
void Probe::Release() {
    if (effect_) effect_->DeInitGL();
    effect_.reset();
    input_.Release();
    if (outputFramebuffer_) glDeleteFramebuffers(1, &outputFramebuffer_);
    if (outputTexture_) glDeleteTextures(1, &outputTexture_);
    outputFramebuffer_ = outputTexture_ = 0;
    allocatedWidth_ = allocatedHeight_ = 0;
}

void Probe::SetParam(const char* name, float value) {
    if (!effect_) return;  // Create has reported the failure
    ffgl::Param* param = effect_->FindParam(name);
    // A fatal assertion in a void function leaves just this function; the calling test goes on.
    ASSERT_NE(param, nullptr) << name;
    ASSERT_TRUE(param->SetValue(value)) << name;
}

void Probe::SetHostViewport(int width, int height, int outputWidth, int outputHeight, int x, int y) {
    viewportX_ = x;
    viewportY_ = y;
    viewportWidth_ = width;
    viewportHeight_ = height;
    // Zero or less selects the viewport's size. The change reaches the GL output at the next
    // frame, and the samplers index with these sizes, so render a frame before sampling again.
    outputWidth_ = outputWidth > 0 ? outputWidth : width;
    outputHeight_ = outputHeight > 0 ? outputHeight : height;
}

void Probe::EnsureOutput() {
    // The allocated sizes start at 0, so the first frame builds the target and later ones reuse it
    // until the size changes. A rebuild ends with framebuffer 0 bound, which is why FrameRaw binds
    // the output after this call.
    if (allocatedWidth_ == outputWidth_ && allocatedHeight_ == outputHeight_) return;
    if (outputFramebuffer_) glDeleteFramebuffers(1, &outputFramebuffer_);
    if (outputTexture_) glDeleteTextures(1, &outputTexture_);
    glGenTextures(1, &outputTexture_);
    glBindTexture(GL_TEXTURE_2D, outputTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, outputWidth_, outputHeight_, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &outputFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    allocatedWidth_ = outputWidth_;
    allocatedHeight_ = outputHeight_;
}

ffgl::FFUInt32 Probe::FrameRaw(const Picture& picture, double t) {
    // On either early failure pixels_ keeps the previous frame's values.
    if (!effect_) return ffgl::kFail;
    if (!input_.Upload(picture.rgba.data(), picture.width, picture.height, hardwareWidth_, hardwareHeight_))
        return ffgl::kFail;
    EnsureOutput();
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer_);
    const GLfloat clear[4] = {-1.f, -1.f, -1.f, -1.f};  // a value no pass writes
    // The clear ignores the viewport, so output pixels the effect leaves alone read back as -1,
    // and MaxAbs counts them as 1.
    glClearBufferfv(GL_COLOR, 0, clear);
    glViewport(viewportX_, viewportY_, viewportWidth_, viewportHeight_);
    effect_->SetHostTime(t);
    ffgl::TextureStruct texture = input_.Describe();
    ffgl::TextureStruct* inputs[] = {&texture};
    const ffgl::ProcessOpenGLStruct data{1, inputs, outputFramebuffer_};
    const ffgl::FFUInt32 result = effect_->ProcessOpenGL(&data);
    // Reading takes place from the framebuffer bound at that moment, so it has to come before the
    // unbind and relies on the effect leaving the host framebuffer bound.
    ReadOutput();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
}

::testing::AssertionResult Probe::Frame(const Picture& picture, double t) {
    const ffgl::FFUInt32 result = FrameRaw(picture, t);
    const std::string errors = testsupport::TakeGLErrors();
    if (result != ffgl::kSuccess) return ::testing::AssertionFailure() << "frame at t = " << t << " failed";
    if (!errors.empty()) return ::testing::AssertionFailure() << "GL errors at t = " << t << ": " << errors;
    return ::testing::AssertionSuccess();
}

void Probe::ReadOutput() {
    pixels_.assign(static_cast<size_t>(outputWidth_) * outputHeight_ * 4, 0.f);
    glReadPixels(0, 0, outputWidth_, outputHeight_, GL_RGBA, GL_FLOAT, pixels_.data());
}

Texel Probe::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= outputWidth_ || y >= outputHeight_ || pixels_.empty()) {
        ADD_FAILURE() << "no output pixel (" << x << ", " << y << ")";
        // The added failure is not fatal, so the test continues; NaN then makes ordinary
        // comparisons on the result fail as well.
        return {NAN, NAN, NAN, NAN};
    }
    const float* px = &pixels_[(static_cast<size_t>(y) * outputWidth_ + x) * 4];
    return {px[0], px[1], px[2], px[3]};
}

Texel Probe::AtUV(float u, float v) const {
    // With origin -20 and width 100, u = 0.5 lands on output pixel 30. The clamp below serves the
    // upper edge, where u = 1 would be one pixel too far; a negative pixel is not clamped and ends
    // in At's failure.
    const int x = viewportX_ + static_cast<int>(std::floor(u * static_cast<float>(viewportWidth_)));
    const int y = viewportY_ + static_cast<int>(std::floor(v * static_cast<float>(viewportHeight_)));
    return At(std::min(x, outputWidth_ - 1), std::min(y, outputHeight_ - 1));
}

float Probe::MaxAbs(int channel) const {
    float m = 0.f;
    // Starts at the channel, 0 to 3, and steps over whole pixels. std::max keeps m when the new
    // value is NaN, so NaN pixels do not show in the result, and an empty readback gives 0.
    for (size_t i = static_cast<size_t>(channel); i < pixels_.size(); i += 4) m = std::max(m, std::fabs(pixels_[i]));
    return m;
}

void PipelineTest::SetUp() {
    std::string error;
    context_ = host::GLContext::Create(&error);
    ASSERT_TRUE(context_) << error;
    testsupport::InstallDebugCallback();
    // Discards errors left by context creation, so that the check in TearDown concerns the test
    // itself.
    testsupport::TakeGLErrors();
}

Probe& PipelineTest::MakeProbe() {
    // Probes sit behind pointers so that a returned reference stays valid when the vector grows.
    probes_.push_back(std::make_unique<Probe>());
    return *probes_.back();
}

void PipelineTest::TearDown() {
    for (auto& p : probes_) p->Release();
    probes_.clear();
    // TearDown also runs after a failed SetUp; without a context there is no GL state to ask.
    if (context_) {
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
    }
    context_.reset();
}

}  // namespace probe

// The CPU cost of a steady frame, for callgrind: the effect runs in-process at a tiny viewport,
// warms up, and then MeasuredFrames renders the frames that count. Run it as
//   valgrind --tool=callgrind --toggle-collect='MeasuredFrames*' steady_frame_bench [frames]
// and divide the instructions of our own code by the frame count.
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "effects/columns/orba_columns.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

constexpr int kW = 16, kH = 16;

}  // namespace

struct Bench {
    std::unique_ptr<ORBA_Columns> effect;
    host::HostTexture input;
    host::HostTarget output;
    int frame = 0;

    bool Frame() {
        effect->SetHostTime(frame / 60.0);
        effect->SetBeatInfo(120.f, static_cast<float>(frame % 30) / 30.f);
        ++frame;
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
        glViewport(0, 0, kW, kH);
        ffgl::TextureStruct texture = input.Describe();
        ffgl::TextureStruct* inputs[1] = {&texture};
        const ffgl::ProcessOpenGLStruct data{1, inputs, output.framebuffer};
        return effect->ProcessOpenGL(&data) == ffgl::kSuccess;
    }
};

extern "C" __attribute__((noinline)) int MeasuredFrames(Bench* bench, int frames) {
    int failed = 0;
    for (int i = 0; i < frames; ++i) failed += bench->Frame() ? 0 : 1;
    return failed;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
    std::string error;
    auto context = host::GLContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Bench bench;
    bench.effect = std::make_unique<ORBA_Columns>();
    if (bench.effect->InitGL({0, 0, kW, kH}) != ffgl::kSuccess) return 1;
    const auto picture = testsupport::KeyedFigure(kW, kH, 0.5f, 0.4f, 0.25f, 0.3f);
    if (!bench.input.Upload(picture.data(), kW, kH) || !bench.output.Create(kW, kH)) return 1;
    for (int i = 0; i < 4; ++i) bench.Frame();
    glFinish();
    const int failed = MeasuredFrames(&bench, frames);
    glFinish();
    bench.effect->DeInitGL();
    bench.input.Release();
    bench.output.Release();
    std::printf("%d steady frames, %d failed\n", frames, failed);
    return failed == 0 ? 0 : 1;
}

// The effect program's variants leave out only work the frame's controls make idle: whatever
// variant a frame picks, its picture is the full program's, byte for byte.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/columns/orba_columns.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

// The same effect, always drawing with the full program.
class FullProgramOnly : public ORBA_Columns {
protected:
    // Variant 0 is the program with nothing left out, which makes this class the reference picture
    // for every case.
    int ChooseEffectVariant() const override { return 0; }
};

struct VariantCase {
    const char* name;
    // Applied in this order to both effects; parameters not listed keep their defaults, so an
    // empty list tests the defaults.
    std::vector<std::pair<const char*, float>> params;
    // What the chosen variant is expected to omit, checked through the defines in its source.
    // Without these a lean effect that picked the full program each time would still pass the
    // picture comparison.
    bool rideLeftOut, lookLeftOut, maskLeftOut;
};

// The effect's Scope defaults to "Full Frame" (option 0); "Person" is option 1.
const VariantCase kCases[] = {
    {"Defaults", {}, false, true, true},
    {"Person", {{"Scope", 1.f}}, false, true, false},
    {"NoInertia", {{"Inertia", 0.f}}, true, true, true},
    {"Studio3D", {{"Studio_3D", 0.5f}}, false, false, true},
    {"VolumeOnlyWithoutInertiaOnAPerson", {{"Volume_3D", 0.4f}, {"Inertia", 0.f}, {"Scope", 1.f}}, true, false, false},
    {"EverythingOn", {{"Studio_3D", 0.5f}, {"Volume_3D", 0.4f}, {"Inertia", 2.f}, {"Scope", 1.f}}, false, false, false},
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class EffectVariantTest : public ::testing::TestWithParam<VariantCase> {
protected:
    static constexpr int kW = 48, kH = 32;

    // Both instances animate by the host's time, not by the wall clock between their renders;
    // the effect reads the switch once, when its clock first runs.
    static void SetUpTestSuite() { setenv("FX_DEMO_CLOCK", "1", 1); }

    // The context has to come first, since the upload and the target below need one that is
    // current.
    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        const auto picture = testsupport::KeyedFigure(kW, kH, 0.5f, 0.4f, 0.25f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), kW, kH));
        ASSERT_TRUE(output_.Create(kW, kH));
    }
    // GL objects are released while their context still exists.
    void TearDown() override {
        input_.Release();
        output_.Release();
        context_.reset();
    }

    // Renders frames 0..5 and returns the last picture.
    std::vector<std::uint8_t> Render(ORBA_Columns& effect) {
        for (const auto& [name, value] : GetParam().params) {
            ffgl::Param* param = effect.FindParam(name);
            // An ASSERT cannot be used in a function that returns a value, so a missing parameter
            // is recorded here and the null pointer is skipped by the test below.
            EXPECT_NE(param, nullptr) << name;
            if (param) {
                EXPECT_TRUE(param->SetValue(value)) << name;
            }
        }
        // Several frames, so that state carried from one frame to the next takes part in the
        // comparison.
        for (int n = 0; n < 6; ++n) {
            effect.SetHostTime(n / 30.0);
            // The phase runs from 0 to 5/15 and does not wrap within these six frames; what
            // matters is that both effects get the same values.
            effect.SetBeatInfo(120.f, static_cast<float>(n % 15) / 15.f);
            glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
            glViewport(0, 0, kW, kH);
            ffgl::TextureStruct texture = input_.Describe();
            ffgl::TextureStruct* inputs[1] = {&texture};
            const ffgl::ProcessOpenGLStruct data{1, inputs, output_.framebuffer};
            EXPECT_EQ(effect.ProcessOpenGL(&data), ffgl::kSuccess);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return output_.Read();
    }

    std::unique_ptr<host::GLContext> context_;
    host::HostTexture input_;
    host::HostTarget output_;
};

TEST_P(EffectVariantTest, PicksTheLeanestVariantAndDrawsTheFullProgramsPicture) {
    ORBA_Columns lean;
    FullProgramOnly full;
    ASSERT_EQ(lean.InitGL({0, 0, kW, kH}), ffgl::kSuccess);
    ASSERT_EQ(full.InitGL({0, 0, kW, kH}), ffgl::kSuccess);
    // Three parts can each be kept or left out, which gives 2 × 2 × 2 = 8 variants.
    ASSERT_EQ(lean.EffectVariantCount(), 8);

    // Both effects draw into the same target. Render returns the pixels read back, so the full
    // picture is already held when the lean one overwrites it.
    const std::vector<std::uint8_t> want = Render(full);
    const std::vector<std::uint8_t> got = Render(lean);
    // Asked for after rendering, because the variant depends on the controls that Render has set.
    const std::string source = lean.EffectFragmentSource(lean.ActiveEffectVariant());
    EXPECT_EQ(source.find("#define FX_GENERIC_INERTIA 0") != std::string::npos, GetParam().rideLeftOut);
    EXPECT_EQ(source.find("#define FX_MAKE_3D 0") != std::string::npos, GetParam().lookLeftOut);
    // The 3D define and the volume define share one flag: Studio_3D or Volume_3D alone is enough
    // to keep both parts in.
    EXPECT_EQ(source.find("#define FX_VOLUME_OFF 1") != std::string::npos, GetParam().lookLeftOut);
    EXPECT_EQ(source.find("#define FX_FULL_FRAME 1") != std::string::npos, GetParam().maskLeftOut);
    // Stops here on a size mismatch, as the loop below indexes both pictures by the length of one.
    ASSERT_EQ(got.size(), want.size());
    size_t differing = 0;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // No tolerance: a difference of 1 in one channel fails the test, and the largest
        // difference is kept only for the message.
        differing += got[i] != want[i];
        worst = std::max(worst, std::abs(int{got[i]} - int{want[i]}));
    }
    EXPECT_EQ(differing, 0u) << "channel values that differ from the full program's picture, by up to " << worst;

    // Both effects give up their GL objects here, before TearDown destroys the context.
    lean.DeInitGL();
    full.DeInitGL();
}

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Controls, EffectVariantTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VariantCase>& case_info) { return case_info.param.name; });

}  // namespace

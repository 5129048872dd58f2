// The table of programs is complete: whatever path a frame takes (effect variants, scaled
// output, motion reveal, debris with each material), every program the plugin asks the GL
// compiler for is one of the table's, as dump-programs and the independent check see it.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects/columns/orba_columns.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

// Vertex and fragment text of each compile request since the observer was installed.
std::vector<std::pair<std::string, std::string>> compiled;

void RecordCompile(const char* vertex, const char* fragment) { compiled.emplace_back(vertex, fragment); }

struct PathCase {
    const char* name;
    std::vector<std::pair<const char*, float>> params;
    const char* expected;  // a table entry this path must compile
};

std::vector<PathCase> Cases() {
    std::vector<PathCase> cases = {
        {"Defaults", {}, "effect_variant"},
        {"FullLookWithRide", {{"Studio_3D", 0.5f}, {"Volume_3D", 0.4f}}, "effect"},
        {"HalfRenderScale", {{"Render_Scale", 3.f}}, "upscale"},
        {"MotionReveal", {{"Motion_Mode", 1.f}, {"Motion", 1.f}}, "motion_detect"},
        {"PersonEdgeSmoothing", {{"Scope", 1.f}, {"Edge_Smooth", 0.8f}}, "input_smooth"},
    };
    // Every Material choice, Auto included: each material's piece shape has its own draw program.
    static const char* const kMaterialNames[] = {"DebrisAuto",  "DebrisFragment", "DebrisSolid",   "DebrisLeafPaper",
                                                 "DebrisWater", "DebrisViscous",  "DebrisGasFire", "DebrisLight",
                                                 "DebrisSparks", "DebrisSandDust", "DebrisDigital"};
    for (int m = 0; m < 11; ++m)
        cases.push_back({kMaterialNames[m], {{"Material", static_cast<float>(m + 1)}, {"Debris", 0.8f}}, "debris_draw"});
    return cases;
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ProgramTableTest : public ::testing::TestWithParam<PathCase> {
protected:
    static constexpr int kW = 48, kH = 32;

    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        const auto picture = testsupport::KeyedFigure(kW, kH, 0.5f, 0.4f, 0.25f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), kW, kH));
        ASSERT_TRUE(output_.Create(kW, kH));
        compiled.clear();
        ShaderProgram::SetCompileObserverForTesting(RecordCompile);
    }
    void TearDown() override {
        ShaderProgram::SetCompileObserverForTesting(nullptr);
        input_.Release();
        output_.Release();
        context_.reset();
    }

    void RenderFrames(ORBA_Columns& effect) {
        for (const auto& [name, value] : GetParam().params) {
            ffgl::Param* param = effect.FindParam(name);
            ASSERT_NE(param, nullptr) << name;
            ASSERT_TRUE(param->SetValue(value)) << name;
        }
        for (int n = 0; n < 3; ++n) {
            effect.SetHostTime(n / 30.0);
            glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
            glViewport(0, 0, kW, kH);
            ffgl::TextureStruct texture = input_.Describe();
            ffgl::TextureStruct* inputs[1] = {&texture};
            const ffgl::ProcessOpenGLStruct data{1, inputs, output_.framebuffer};
            ASSERT_EQ(effect.ProcessOpenGL(&data), ffgl::kSuccess);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    std::unique_ptr<host::GLContext> context_;
    host::HostTexture input_;
    host::HostTarget output_;
};

TEST_P(ProgramTableTest, EveryCompiledProgramIsInTheTable) {
    ORBA_Columns effect;
    const ProgramTable table = effect.Programs();
    ASSERT_EQ(effect.InitGL({0, 0, kW, kH}), ffgl::kSuccess);
    RenderFrames(effect);
    effect.DeInitGL();
    ASSERT_FALSE(compiled.empty());

    std::set<std::string> reached;
    for (const auto& [vertex, fragment] : compiled) {
        const ProgramText* entry = nullptr;
        for (const ProgramText& p : table)
            if (p.vertex == vertex && p.fragment == fragment) entry = &p;
        if (!entry) {
            ADD_FAILURE() << "compiled a program the table does not list; its fragment begins:\n"
                          << fragment.substr(0, 400);
            continue;
        }
        reached.insert(entry->name);
    }
    const std::string expected = GetParam().expected;
    bool found = false;
    for (const std::string& name : reached) found = found || name.compare(0, expected.size(), expected) == 0;
    EXPECT_TRUE(found) << "the path never compiled a program named " << expected << "*";
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PathCase>& case_info) { return case_info.param.name; });

// The table's names are the dump's file names: two entries under one name would overwrite
// each other's files and hide one program from the independent check.
TEST(ProgramTable, NamesAreUnique) {
    const ORBA_Columns effect;
    std::set<std::string> names;
    for (const ProgramText& p : effect.Programs()) EXPECT_TRUE(names.insert(p.name).second) << p.name;
}

}  // namespace

// The pictures every benchmark configuration makes, pinned as PNG files: optimisations must
// keep them within one step of 8-bit colour per channel. The files hold the plugin's
// premultiplied output bytes as they are (not converted to straight colour), rows top down.
//
// To record them again after a deliberate change of the look, run this test with
// VEY_UPDATE_REFERENCE=1 set and explain the change where it is committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/gl_fixture.h"
#include "tools/bench/scenes.h"
#include "tools/ffrender/png_io.h"

namespace {

constexpr int W = 160, H = 90;
// Motion, physics and debris need some frames to build up; two of them are kept so that
// state carried from frame to frame is checked as well as a single picture.
constexpr int kKeptFrames[] = {12, 24};
constexpr int kTolerance = 1;

std::vector<std::uint8_t> FlipRows(const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> out(rows.size());
    const size_t stride = static_cast<size_t>(W) * 4;
    for (int y = 0; y < H; ++y)
        std::copy_n(&rows[static_cast<size_t>(H - 1 - y) * stride], stride, &out[static_cast<size_t>(y) * stride]);
    return out;
}

// Empty when the two pictures agree within the tolerance, else what differs and where.
std::string Compare(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got) {
    int worst = 0, worstAt = 0, over = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(int(want[i]) - int(got[i]));
        if (d > kTolerance) ++over;
        if (d > worst) {
            worst = d;
            worstAt = static_cast<int>(i / 4);
        }
    }
    if (over == 0) return "";
    std::ostringstream os;
    os << over << " channel values differ by more than " << kTolerance << ", worst " << worst << " at pixel ("
       << worstAt % W << ", " << worstAt / W << ") counted from the top left";
    return os.str();
}

class ReferenceFrames : public testsupport::PluginTest, public ::testing::WithParamInterface<bench::Configuration> {
protected:
    // The plugin reads the switch once, when its clock first runs; every case here sets it.
    static void SetUpTestSuite() { setenv("FX_DEMO_CLOCK", "1", 1); }
};

TEST_P(ReferenceFrames, StayWithinOneStepOfTheRecordedPictures) {
    const bench::Configuration& configuration = GetParam();
    const bool update = std::getenv("VEY_UPDATE_REFERENCE") != nullptr;
    std::string error;
    auto scene = bench::Scene::Create(*plugin_, &configuration, W, H, &error);
    ASSERT_TRUE(scene) << error;
    int frame = 0;
    for (int kept : kKeptFrames) {
        for (; frame <= kept; ++frame) ASSERT_TRUE(scene->Render(frame)) << "frame " << frame;
        const std::string name = std::string(configuration.name) + "_" + std::to_string(kept) + ".png";
        const std::vector<std::uint8_t> got = FlipRows(scene->Read());
        if (update) {
            ASSERT_TRUE(ffrender::WritePng(std::string(VEY_REFERENCE_DIR) + "/" + name, got.data(), W, H, 4, &error))
                << error;
            continue;
        }
        ffrender::Image want;
        ASSERT_TRUE(ffrender::ReadPng(std::string(VEY_REFERENCE_DIR) + "/" + name, &want, &error)) << error;
        ASSERT_EQ(want.width, W);
        ASSERT_EQ(want.height, H);
        const std::string diff = Compare(want.rgba, got);
        if (!diff.empty()) {
            ffrender::WritePng(std::string(VEY_BINARY_DIR) + "/reference_actual_" + name, got.data(), W, H, 4, &error);
            ADD_FAILURE() << name << ": " << diff << " (actual picture written to the build folder)";
        }
    }
    scene.reset();
}

INSTANTIATE_TEST_SUITE_P(Configurations, ReferenceFrames, ::testing::ValuesIn(bench::Configurations()),
                         [](const ::testing::TestParamInfo<bench::Configuration>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace

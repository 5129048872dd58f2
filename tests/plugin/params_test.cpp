// The parameter table as a host reads it, and how values are taken, refused and inherited.
#include <cmath>
#include <limits>

#include "support/gl_fixture.h"

namespace {

using testsupport::PluginTest;

struct Expected {
    const char* name;
    const char* display;
    bool option;
    float min, max, defaultValue;
    std::vector<std::string> labels;
};

const std::vector<Expected>& ExpectedTable() {
    static const std::vector<Expected> table = {
        {"Dezuvur", "Dezuvur", false, 10, 200, 60, {}},
        {"Height", "Height", false, 0, 1, 0.8f, {}},
        {"Hue", "Hue", false, 0, 1, 0.66f, {}},
        {"Glow", "Glow", false, 0, 1, 0.6f, {}},
        {"Rim", "Rim", false, 0, 1, 0.6f, {}},
        {"Speed", "Speed", false, 0, 4, 1, {}},
        {"Dim", "Dim", false, 0, 1, 0.55f, {}},
        {"Volume_3D", "Volume 3D", false, 0, 1, 0, {}},
        {"Mix", "Mix", false, 0, 1, 1, {}},
        {"Motion_Mode", "Motion Mode", true, 0, 1, 0, {"No Motion", "Motion"}},
        {"Motion", "Motion", false, 0, 1, 1, {}},
        {"Motion_Sens", "Motion Sens", false, 0, 1, 0.6f, {}},
        {"Motion_Decay", "Motion Decay", false, 0, 0.99f, 0.92f, {}},
        {"Studio_3D", "Studio 3D", false, 0, 1, 0, {}},
        {"Debris", "Debris", false, 0, 1, 0.35f, {}},
        {"Collide", "Collide", false, 0, 1, 1, {}},
        {"Ground", "Ground", false, 0, 1, 1, {}},
        {"Material",
         "Material",
         true,
         0,
         11,
         0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", false, 0, 1, 0.8f, {}},
        {"Inertia", "Inertia", false, 0, 2, 1, {}},
        {"Scope", "Scope", true, 0, 1, 0, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", true, 0, 1, 0, {"Alpha (VeyAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", false, 0, 1, 0.12f, {}},
        {"Render_Scale", "Render Scale", true, 0, 3, 0, {"Auto", "Full", "75%", "50%"}},
    };
    return table;
}

class ParamsTest : public PluginTest {
protected:
    float Get(void* instance, unsigned index) {
        return ffgl::BitsFloat(plugin_->Call(ffgl::kGetParameter, index, instance).UIntValue);
    }
    bool Set(void* instance, unsigned index, float value) {
        ffgl::SetParameterStruct s{};
        s.ParameterNumber = index;
        s.NewParameterValue.Raw = 0;
        s.NewParameterValue.UIntValue = ffgl::FloatBits(value);
        return plugin_->CallPtr(ffgl::kSetParameter, &s, instance).UIntValue == ffgl::kSuccess;
    }
};

TEST_F(ParamsTest, TableAsTheHostSeesIt) {
    const auto& expected = ExpectedTable();
    ASSERT_EQ(params_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const host::ParamInfo& p = params_[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.displayName, e.display);
        EXPECT_EQ(p.type, e.option ? ffgl::kParamOption : ffgl::kParamStandard);
        EXPECT_FLOAT_EQ(p.defaultValue, e.defaultValue);
        EXPECT_FLOAT_EQ(p.min, e.min);
        EXPECT_FLOAT_EQ(p.max, e.max);
        EXPECT_EQ(p.labels, e.labels);
        if (e.option) {
            for (size_t k = 0; k < e.labels.size(); ++k) {
                ffgl::GetParameterElementValueStruct q{static_cast<ffgl::FFUInt32>(i), static_cast<ffgl::FFUInt32>(k)};
                EXPECT_FLOAT_EQ(ffgl::BitsFloat(plugin_->CallPtr(ffgl::kGetParameterElementValue, &q).UIntValue),
                                static_cast<float>(k));
            }
        }
    }
}

TEST_F(ParamsTest, DisplayNameIsCutToTheHostBuffer) {
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    ffgl::GetStringStruct q{23, buffer, sizeof buffer};
    ASSERT_EQ(plugin_->CallPtr(ffgl::kGetParameterDisplayName, &q).UIntValue, ffgl::kSuccess);
    EXPECT_STREQ(buffer, "Rende");
    ffgl::GetStringStruct empty{23, buffer, 0};
    EXPECT_EQ(plugin_->CallPtr(ffgl::kGetParameterDisplayName, &empty).UIntValue, ffgl::kFail);
}

TEST_F(ParamsTest, ValuesAreClampedRefusedOrFallBack) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        unsigned index;
        float set;
        bool accepted;
        float after;
    } cases[] = {
        {"range inside", 1, 0.25f, true, 0.25f},
        {"range above", 1, 7.f, true, 1.f},
        {"range below", 0, -3.f, true, 10.f},
        {"Inertia up to 2", 19, 1.5f, true, 1.5f},
        {"Motion_Decay caps at 0.99", 12, 1.f, true, 0.99f},
        {"NaN refused", 1, nan, false, 0.8f},
        {"infinity refused", 5, inf, false, 1.f},
        {"negative infinity refused", 5, -inf, false, 1.f},
        {"option index", 23, 3.f, true, 3.f},
        {"option beyond its labels", 23, 4.f, true, 0.f},
        {"option negative", 20, -1.f, true, 0.f},
        {"option rounds", 17, 1.6f, true, 2.f},
    };
    for (const Case& c : cases) {
        Set(nullptr, c.index, ExpectedTable()[c.index].defaultValue);
        EXPECT_EQ(Set(nullptr, c.index, c.set), c.accepted) << c.what;
        EXPECT_FLOAT_EQ(Get(nullptr, c.index), c.after) << c.what;
    }
}

TEST_F(ParamsTest, NewInstanceTakesThePrototypesValues) {
    ASSERT_TRUE(Set(nullptr, 1, 0.3f));
    ASSERT_TRUE(Set(nullptr, 20, 1.f));
    auto instance = MakeInstance(64, 36);
    ASSERT_TRUE(instance);
    EXPECT_FLOAT_EQ(instance->GetParam(1), 0.3f);
    EXPECT_FLOAT_EQ(instance->GetParam(20), 1.f);
    // Setting the instance leaves the prototype alone.
    ASSERT_TRUE(instance->SetParam(1, 0.9f));
    EXPECT_FLOAT_EQ(Get(nullptr, 1), 0.3f);
}

TEST_F(ParamsTest, QueryBeforeInitialiseCreatesThePrototypeOnce) {
    plugin_->Deinitialise();  // no prototype now
    ASSERT_TRUE(Set(nullptr, 2, 0.1f));  // a query creates one
    ASSERT_TRUE(plugin_->Initialise());  // and initialise keeps it
    EXPECT_FLOAT_EQ(Get(nullptr, 2), 0.1f);
    plugin_->Deinitialise();  // a later query gets a fresh one
    EXPECT_FLOAT_EQ(Get(nullptr, 2), 0.66f);
}

}  // namespace

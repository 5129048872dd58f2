// The parameter table as a host reads it, and how values are taken, refused and inherited.
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "support/gl_fixture.h"

namespace {

using testsupport::PluginTest;

// Reads the parameter table as a host would and pins how values are taken. The table test compares
// the plugin's answers, position by position, with ExpectedTable, and the value test takes its
// starting values from the same table. Get and Set carry floats as bit patterns in the low 32 bits
// of a call's answer or argument. Further tests cover text cut to a buffer, values kept apart
// between instances, and queries made while the plugin is deinitialised.
struct Expected {
    const char* name;
    const char* display;
    bool option;
    float min, max, defaultValue;
    // Empty for a plain range. For an option, a label's position is the value it stands for, so
    // max is one less than the number of labels: Material has 12 labels and a max of 11.
    std::vector<std::string> labels;
};

// A row's position is its parameter index. The tests below name parameters by literal index (1 is
// Height, 23 is Render_Scale), so a row inserted in the middle shifts those numbers too. The table
// is built on the first call and shared afterwards.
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
    // A refusal is not told apart here: the bits of kFail would come back as some float. A test
    // that expects a refusal must look at UIntValue itself, as ValuesNeedAnInstance does.
    float Get(void* instance, unsigned index) {
        return ffgl::BitsFloat(plugin_->Call(ffgl::kGetParameter, index, instance).UIntValue);
    }
    // Raw is cleared before the 32-bit value goes in, so the other half of the 64-bit field holds
    // zero. The result is true for kSuccess and for no other answer.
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
    auto instance = MakeInstance(16, 16);  // display names are an instance's answer
    ASSERT_TRUE(instance);
    const std::vector<host::ParamInfo> params = plugin_->QueryParams(instance->id());
    // Must stop the test on a mismatch, because the loop indexes params with the positions of the
    // expected table.
    ASSERT_EQ(params.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const host::ParamInfo& p = params[i];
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
                // Element k of an option must answer the value k, asked without an instance:
                // element 2 of Render_Scale, labelled 75%, answers 2.0.
                ffgl::GetParameterElementValueStruct q{static_cast<ffgl::FFUInt32>(i), static_cast<ffgl::FFUInt32>(k)};
                EXPECT_FLOAT_EQ(ffgl::BitsFloat(plugin_->CallPtr(ffgl::kGetParameterElementValue, &q).UIntValue),
                                static_cast<float>(k));
            }
        }
    }
}

// Group and display name go into the host's zeroed buffer: never more than maxToWrite bytes.
TEST_F(ParamsTest, TextIsCutToTheHostBuffer) {
    auto instance = MakeInstance(16, 16);
    ASSERT_TRUE(instance);
    struct Case {
        ffgl::FFUInt32 opcode;
        ffgl::FFUInt32 parameter;
        ffgl::FFUInt32 maxToWrite;
        const char* written;  // what the buffer holds before the first untouched byte
    } const cases[] = {
        {ffgl::kGetParameterDisplayName, 23, 0, ""},
        {ffgl::kGetParameterDisplayName, 23, 1, "R"},
        {ffgl::kGetParameterDisplayName, 23, 5, "Rende"},
        {ffgl::kGetParameterDisplayName, 23, 12, "Render Scale"},
        {ffgl::kGetParameterDisplayName, 23, 30, "Render Scale"},
        {ffgl::kGetParameterGroup, 23, 3, "Out"},
        {ffgl::kGetParameterGroup, 14, 6, "Debris"},
        {ffgl::kGetParameterGroup, 0, 30, "Columns"},
    };
    // A non-zero fill, so that a terminator shows up as a write just as a letter does.
    constexpr char kUntouched = '#';
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " maxToWrite " + std::to_string(c.maxToWrite));
        char buffer[40];
        std::fill(std::begin(buffer), std::end(buffer), kUntouched);
        ffgl::GetStringStruct q{c.parameter, {buffer, c.maxToWrite}};
        ASSERT_EQ(plugin_->CallPtr(c.opcode, &q, instance->id()).UIntValue, ffgl::kSuccess);
        const size_t n = std::strlen(c.written);
        EXPECT_EQ(std::string(buffer, n), c.written);
        // A terminator only where it fits within maxToWrite; nothing at all past it.
        const size_t end = n < c.maxToWrite ? n + 1 : n;
        if (end > n) {
            EXPECT_EQ(buffer[n], '\0');
        }
        for (size_t k = end; k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], kUntouched) << "byte " << k;
    }
    char buffer[8] = {};
    ffgl::GetStringStruct noBuffer{0, {nullptr, 8}};
    EXPECT_EQ(plugin_->CallPtr(ffgl::kGetParameterGroup, &noBuffer).UIntValue, ffgl::kFail);
    // The record and its buffer are whole here, so the missing instance is what gets it refused,
    // and the buffer must stay empty.
    ffgl::GetStringStruct withoutInstance{0, {buffer, 7}};
    EXPECT_EQ(plugin_->CallPtr(ffgl::kGetParameterDisplayName, &withoutInstance).UIntValue, ffgl::kFail);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ParamsTest, ValuesAreClampedRefusedOrFallBack) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ranges clamp to the nearer end: -3 on a range of 10 to 200 becomes 10. Options do not clamp:
    // 4 on Render_Scale, whose last index is 3, falls back to 0. A fraction is rounded, so 1.6
    // selects 2. Values that are not finite are refused.
    struct Case {
        const char* what;
        unsigned index;
        float set;
        bool accepted;
        // What Get reads afterwards. For a refused value this is the default set just before, so
        // NaN on Height leaves 0.8.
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
    auto instance = MakeInstance(16, 16);
    ASSERT_TRUE(instance);
    void* id = instance->id();
    for (const Case& c : cases) {
        // Each case starts from the default. Without this, the NaN case would find the 1.0 left by
        // the case that clamps 7, not the 0.8 it expects.
        Set(id, c.index, ExpectedTable()[c.index].defaultValue);
        EXPECT_EQ(Set(id, c.index, c.set), c.accepted) << c.what;
        EXPECT_FLOAT_EQ(Get(id, c.index), c.after) << c.what;
    }
}

// Values belong to instances: a host that sets or reads one without an instance is refused.
TEST_F(ParamsTest, ValuesNeedAnInstance) {
    // 0.3 is inside the range of parameter 1, so the value gives no other ground for refusal.
    EXPECT_FALSE(Set(nullptr, 1, 0.3f));
    EXPECT_EQ(plugin_->Call(ffgl::kGetParameter, 1).UIntValue, ffgl::kFail);
    auto a = MakeInstance(64, 36);
    auto b = MakeInstance(64, 36);
    ASSERT_TRUE(a && b);
    EXPECT_FLOAT_EQ(a->GetParam(1), 0.8f);
    ASSERT_TRUE(a->SetParam(1, 0.9f));
    EXPECT_FLOAT_EQ(a->GetParam(1), 0.9f);
    // The second instance keeps the default while the first holds 0.9, which fails if the two
    // share one store of values.
    EXPECT_FLOAT_EQ(b->GetParam(1), 0.8f);
}

TEST_F(ParamsTest, QueryBeforeInitialiseIsAnswered) {
    plugin_->Deinitialise();  // no prototype now
    // The default of Hue must be answered even in this state, since a host may ask before it
    // initialises.
    EXPECT_FLOAT_EQ(ffgl::BitsFloat(plugin_->Call(ffgl::kGetParameterDefault, 2).UIntValue), 0.66f);
    ASSERT_TRUE(plugin_->Initialise());
    // The count matches the 24 rows of ExpectedTable and changes with it.
    EXPECT_EQ(plugin_->Call(ffgl::kGetNumParameters).UIntValue, 24u);
}

}  // namespace

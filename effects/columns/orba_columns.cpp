/*
 * Sets up the effect entirely in its constructor: each table row becomes a ranged parameter, added
 * in table order, and then the shader body and three fixed settings go to SetupEffect.
 */
#include "effects/columns/orba_columns.h"

#include "framework/glsl/texts.h"

namespace {

struct RangeSpec {
    const char* name;
    float min, max, defaultValue;
};

const RangeSpec kParams[] = {
    {"Dezuvur", 10.f, 200.f, 60.f}, {"Height", 0.f, 1.f, 0.8f}, {"Hue", 0.f, 1.f, 0.66f},
    {"Glow", 0.f, 1.f, 0.6f},       {"Rim", 0.f, 1.f, 0.6f},    {"Speed", 0.f, 4.f, 1.f},
    {"Dim", 0.f, 1.f, 0.55f},       {"Volume_3D", 0.f, 1.f, 0.f}, {"Mix", 0.f, 1.f, 1.f},
};

constexpr int kMake3D = 1;
constexpr int kAutoMaterialDigital = 9;
constexpr int kMaskPresetFullFrame = 2;

}  // namespace

ORBA_Columns::ORBA_Columns() {
    for (const RangeSpec& p : kParams) {
        // Create takes the default before the limits, unlike the table: the first row, 10, 200,
        // 60, is passed as 60, 10, 200.
        auto param = ffgl::ParamRange::Create(p.name, p.defaultValue, p.min, p.max);
        param->setGroup("Columns");  // the host panel's section of the effect's own controls
        AddParam(std::move(param));
    }
    SetupEffect(kColumnsBodyGLSL, kMake3D, kAutoMaterialDigital, kMaskPresetFullFrame);
}

ORBA_Columns::~ORBA_Columns() = default;

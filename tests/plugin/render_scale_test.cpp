// Render scale and render size for the output sizes a show meets.
#include <gtest/gtest.h>

#include "framework/fx_base.h"

namespace {

// Checks the scale chosen for an output size and the render size that follows, passing the first
// result into the second.
struct Case {
    int width, height;
    float option;  // Render_Scale index: 0 Auto, 1 Full, 2 75%, 3 50%
    float scale;
    int renderWidth, renderHeight;
};

TEST(RenderScale, SizesAndScales) {
    // An Auto scale keeps the pixel count near 3840x2160: for 4096x2400 it is the square root of
    // 8294400/9830400, about 0.9186, giving 3762x2205 after rounding. Sides never go below 16, so
    // 20 at half scale gives 16, not 10.
    const Case cases[] = {
        {1920, 1080, 0, 1.0f, 1920, 1080},        {3840, 2160, 0, 1.0f, 3840, 2160},
        {4096, 2400, 0, 0.91855866f, 3762, 2205}, {5120, 2880, 0, 0.75f, 3840, 2160},
        {7680, 4320, 0, 0.5f, 3840, 2160},        {20, 20, 3, 0.5f, 16, 16},
        {7680, 4320, 1, 1.0f, 7680, 4320},        {1920, 1080, 2, 0.75f, 1440, 810},
        {0, 0, 0, 1.0f, 16, 16},                  {1, 1, 0, 1.0f, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " option " << c.option);
        const float scale = FXBase::RenderScaleFor(c.option, c.width, c.height);
        EXPECT_FLOAT_EQ(scale, c.scale);
        int w = 0, h = 0;
        FXBase::RenderSizeFor(c.width, c.height, scale, &w, &h);
        EXPECT_EQ(w, c.renderWidth);
        EXPECT_EQ(h, c.renderHeight);
    }
}

}  // namespace

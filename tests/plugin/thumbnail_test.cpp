// The thumbnail is the first thing some hosts ask for, while they scan a folder of plugins:
// before initialisation, before any instance and with no GL context anywhere in the process.
// Its pixels are plugin/thumbnail.png's, rows top to bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/ffrender/png_io.h"
#include "tools/host/host.h"

namespace {

TEST(Thumbnail, IsAnsweredFirstWithoutAContextAndMatchesThePng) {
    std::string error;
    auto plugin = host::Plugin::Load(VEY_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin) << error;
    ffrender::Image png;
    ASSERT_TRUE(ffrender::ReadPng(VEY_SOURCE_DIR "/plugin/thumbnail.png", &png, &error)) << error;

    ffgl::GetThumbnailStruct size{0, 0, nullptr};
    ASSERT_EQ(plugin->CallPtr(ffgl::kGetThumbnail, &size).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(size.width, static_cast<ffgl::FFUInt32>(png.width));
    EXPECT_EQ(size.height, static_cast<ffgl::FFUInt32>(png.height));

    std::vector<std::uint8_t> pixels(png.rgba.size(), 0);
    ffgl::GetThumbnailStruct copy{0, 0, pixels.data()};
    ASSERT_EQ(plugin->CallPtr(ffgl::kGetThumbnail, &copy).UIntValue, ffgl::kSuccess);
    EXPECT_TRUE(pixels == png.rgba) << "the embedded pixels differ from the PNG";
    EXPECT_EQ(plugin->CallPtr(ffgl::kGetThumbnail, nullptr).UIntValue, ffgl::kFail);
}

}  // namespace

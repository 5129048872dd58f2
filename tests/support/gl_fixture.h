// Shared test support: a GL context per test, the built plugin loaded through the ABI,
// GL error capture and GL object counting.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/host.h"

namespace testsupport {

// Counts of live GL objects in the current context, probed name by name up to `maxName`
// (0: up to the highest name the context has handed out).
struct GLObjectCounts {
    int programs = 0, shaders = 0, textures = 0, framebuffers = 0, vertexArrays = 0, buffers = 0, queries = 0;
    bool operator==(const GLObjectCounts& o) const {
        return programs == o.programs && shaders == o.shaders && textures == o.textures &&
               framebuffers == o.framebuffers && vertexArrays == o.vertexArrays && buffers == o.buffers &&
               queries == o.queries;
    }
};
GLObjectCounts CountGLObjects(unsigned maxName = 0);
unsigned GLNameCeiling();
std::ostream& operator<<(std::ostream& os, const GLObjectCounts& c);

// Every GL error raised since the last call, as text ("" when none). Uses KHR_debug where the
// context has it, glGetError otherwise.
std::string TakeGLErrors();
void InstallDebugCallback();

// A solid or patterned premultiplied RGBA8 picture, rows bottom to top.
std::vector<std::uint8_t> SolidPicture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// An opaque figure (ellipse) centred at (cx, cy) in uv on a transparent background.
std::vector<std::uint8_t> KeyedFigure(int w, int h, float cx, float cy, float rx, float ry, std::uint8_t r = 200,
                                      std::uint8_t g = 160, std::uint8_t b = 120);

// A test with a current GL 4.1 core context and the plugin loaded through dlopen.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<host::Instance> MakeInstance(int w, int h);
    // Renders one frame of `picture` (w × h) into a fresh output target of the same size.
    std::vector<std::uint8_t> RenderOnce(host::Instance& instance, const std::vector<std::uint8_t>& picture, int w,
                                         int h);
    int ParamIndex(const std::string& name) const;

    std::unique_ptr<host::GLContext> context_;
    std::unique_ptr<host::Plugin> plugin_;
    std::vector<host::ParamInfo> params_;
    host::HostTexture input_;
    host::HostTarget output_;
};

}  // namespace testsupport

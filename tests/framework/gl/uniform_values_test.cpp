// A uniform value is sent only when the GL program does not already hold it. Programs built
// from the same text share one GL program, so what one instance sent is what the other finds.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/gl/shader_program.h"
#include "framework/gl/frame_state.h"
#include "tools/host/host.h"

namespace {

const char kVertex[] = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
const char kFragment[] =
    "#version 410 core\nuniform float level;\nuniform vec2 offset;\nuniform int count;\nout vec4 colour;\n"
    "void main() { colour = vec4(level, offset, float(count)); }\n";

class UniformValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        ASSERT_TRUE(first_.Compile(kVertex, kFragment));
        ASSERT_TRUE(second_.Compile(kVertex, kFragment));
        ASSERT_EQ(first_.program(), second_.program()) << "the program cache should share one GL program";
        glUseProgram(first_.program());
        level_ = first_.LookUp("level");
        offset_ = first_.LookUp("offset");
        count_ = first_.LookUp("count");
        ASSERT_GE(level_, 0);
        ASSERT_GE(offset_, 0);
        ASSERT_GE(count_, 0);
    }
    void TearDown() override {
        glUseProgram(0);
        first_.Release();
        second_.Release();
        context_.reset();
    }
    float Level() const {
        GLfloat v = -1.f;
        glGetUniformfv(first_.program(), level_, &v);
        return v;
    }

    std::unique_ptr<host::GLContext> context_;
    ShaderProgram first_, second_;
    GLint level_ = -1, offset_ = -1, count_ = -1;
};

TEST_F(UniformValuesTest, AValueTheProgramHoldsIsNotSentAgain) {
    first_.Uniform1f(level_, 0.25f);
    // Written behind the cache's back: a repeated value must not reach GL, a new one must.
    glUniform1f(level_, 0.75f);
    first_.Uniform1f(level_, 0.25f);
    EXPECT_EQ(Level(), 0.75f);
    first_.Uniform1f(level_, 0.5f);
    EXPECT_EQ(Level(), 0.5f);
}

TEST_F(UniformValuesTest, InstancesSharingAProgramSeeEachOthersValues) {
    first_.Uniform1f(level_, 0.25f);
    second_.Uniform1f(level_, 0.5f);
    first_.Uniform1f(level_, 0.25f);
    EXPECT_EQ(Level(), 0.25f);
}

TEST_F(UniformValuesTest, EachKindAndSignedZeroAreTheirOwnValues) {
    first_.Uniform2f(offset_, 1.f, 2.f);
    first_.Uniform2f(offset_, 1.f, -3.f);
    GLfloat offset[2] = {};
    glGetUniformfv(first_.program(), offset_, offset);
    EXPECT_EQ(offset[1], -3.f);

    first_.Uniform1i(count_, 3);
    first_.Uniform1i(count_, 4);
    GLint count = 0;
    glGetUniformiv(first_.program(), count_, &count);
    EXPECT_EQ(count, 4);

    first_.Uniform1f(level_, 0.f);
    first_.Uniform1f(level_, -0.f);
    EXPECT_TRUE(std::signbit(Level()));
}

TEST_F(UniformValuesTest, ByNameSettersKeepTheRecordTrue) {
    first_.Uniform2f(offset_, 1.f, 1.f);
    first_.SetVec2("offset", 2.f, 2.f);
    first_.Uniform2f(offset_, 1.f, 1.f);
    GLfloat offset[2] = {};
    glGetUniformfv(first_.program(), offset_, offset);
    EXPECT_EQ(offset[0], 1.f);
}

TEST_F(UniformValuesTest, ARelinkedProgramStartsWithNothingRecorded) {
    first_.Uniform1f(level_, 0.25f);
    first_.Release();
    second_.Release();
    ASSERT_TRUE(first_.Compile(kVertex, kFragment));
    glUseProgram(first_.program());
    const GLint level = first_.LookUp("level");
    first_.Uniform1f(level, 0.25f);
    GLfloat v = -1.f;
    glGetUniformfv(first_.program(), level, &v);
    EXPECT_EQ(v, 0.25f);
}

TEST_F(UniformValuesTest, AFrameStartsWithNoUniformTargetOfAnEarlierFrame) {
    FrameState frame;
    frame.Begin(0);
    frame.UseProgram(first_);
    frame.Uniform(level_, 0.25f);
    // That frame ended without End; the program now holds another value, and the next frame
    // starts with it current: the uniform call must reach GL, not an old program's record.
    glUseProgram(first_.program());
    glUniform1f(level_, 0.75f);
    frame.Begin(first_.program());
    frame.Uniform(level_, 0.25f);
    EXPECT_EQ(Level(), 0.25f);
    frame.End();
}

}  // namespace

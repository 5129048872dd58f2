// Helpers for the diagnostics tests: one GL context for the whole executable and a capture
// of a standard stream at the file descriptor level.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace diagtest {

// Allocations made through the global operator new since the executable started.
long HeapAllocations();

// The pass timer keeps one set of query names per process, made in the first context that
// marks a segment, so every test of an executable shares one context. It is never destroyed:
// EGL may already be shut down when static destructors run.
inline host::GLContext* SharedContext(std::string* error) {
    static host::GLContext* context = host::GLContext::Create(error).release();
    return context;
}

class SharedContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host::GLContext* context = SharedContext(&error);
        ASSERT_NE(context, nullptr) << error;
        ASSERT_TRUE(context->MakeCurrent());
        testsupport::InstallDebugCallback();
        testsupport::TakeGLErrors();
    }
    void TearDown() override { EXPECT_EQ(testsupport::TakeGLErrors(), ""); }
};

// Query objects alive in the current context. GL hands out ever higher names, so in a repeated
// run the probe has to reach well beyond what one pass through the tests uses.
inline int LiveQueries() {
    int live = 0;
    for (GLuint name = 1; name <= (1u << 17); ++name) live += glIsQuery(name) ? 1 : 0;
    return live;
}

// Sends everything written to `stream` (stdout or stderr) into a temporary file until Take().
class CapturedStream {
public:
    explicit CapturedStream(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {
        std::fflush(stream_);
        saved_ = dup(fd_);
        file_ = std::tmpfile();
        if (file_ && saved_ >= 0) dup2(fileno(file_), fd_);
    }
    ~CapturedStream() {
        Restore();
        if (file_) std::fclose(file_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::string Take() {
        Restore();
        std::string text;
        if (!file_) return text;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* stream_;
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace diagtest

// The plugin DLL in a Windows host: loaded by full path from a folder other than the host's,
// driven through plugMain in a WGL 4.1 core context, created and destroyed over and over, and
// writing its performance log where a Windows user looks for it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/gl_fixture.h"

namespace {

namespace fs = std::filesystem;

// Frames follow the host's clock rather than the wall clock, so two renders of the same
// inputs are the same picture. The plugin reads the switch once, at its first frame.
const int kDemoClock = _putenv("FX_DEMO_CLOCK=1");

std::wstring Wide(const std::string& text) { return fs::path(text).wstring(); }

fs::path ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return fs::path(std::wstring(path, n));
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class WindowsHostTest : public testsupport::PluginTest {};

TEST_F(WindowsHostTest, ContextIsWglCoreProfile41OrLater) {
    ASSERT_NE(wglGetCurrentContext(), nullptr);
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 41) << context_->Version();
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT) << "profile mask " << profile;
}

TEST_F(WindowsHostTest, PluginIsLoadedByFullPathFromAnotherFolderWithoutRuntimeDlls) {
    HMODULE plugin = GetModuleHandleW(L"VeyDezuvur.dll");
    ASSERT_NE(plugin, nullptr);
    const fs::path loaded = ModulePath(plugin);
    EXPECT_EQ(Lower(loaded.lexically_normal().string()), Lower(fs::path(Wide(VEY_PLUGIN_PATH)).make_preferred().lexically_normal().string()));
    EXPECT_NE(Lower(loaded.parent_path().string()), Lower(ModulePath(nullptr).parent_path().string()));
    // The runtime is inside the DLL: none of the toolchain's DLLs may have come along.
    for (const wchar_t* runtime : {L"libstdc++-6.dll", L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll", L"glew32.dll"})
        EXPECT_EQ(GetModuleHandleW(runtime), nullptr) << fs::path(runtime).string();

    host::PluginInfo info;
    std::string error;
    ASSERT_TRUE(plugin_->QueryInfo(&info, &error)) << error;
    EXPECT_EQ(info.id, "RX9K");
    EXPECT_EQ(info.name, "Vey Dezuvur");
    EXPECT_NE(plugin_->setLogCallback(), nullptr);
}

struct LoadFailure {
    const char* what;
    std::string path;
    const char* message;
};

TEST(WindowsPluginLoading, FailuresSayWhy) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::string kernel = (fs::path(system) / L"kernel32.dll").string();
    const LoadFailure cases[] = {
        {"missing file", "C:\\no such folder\\VeyDezuvur.dll", "cannot load"},
        {"a DLL that is no plugin", kernel, "exports no plugMain"},
    };
    for (const LoadFailure& c : cases) {
        std::string error;
        EXPECT_EQ(host::Plugin::Load(c.path, &error), nullptr) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// Instances come and go the way a VJ switches clips; every cycle must render the same
// picture and leave the context holding nothing of the plugin's.
TEST_F(WindowsHostTest, CreateRenderDestroyCyclesRenderAlikeAndLeaveNothingBehind) {
    constexpr int kW = 96, kH = 54, kCycles = 12, kFrames = 3;
    const std::vector<std::uint8_t> figure = testsupport::KeyedFigure(kW, kH, 0.5f, 0.45f, 0.2f, 0.35f);
    ASSERT_EQ(kDemoClock, 0);
    const int scope = ParamIndex("Scope");
    ASSERT_GE(scope, 0);
    {
        // The first cycle compiles the shared programs; count after it, so the baseline is the
        // context with a warm cache released.
        auto warm = MakeInstance(kW, kH);
        ASSERT_TRUE(warm);
        RenderOnce(*warm, figure, kW, kH);
    }
    input_.Release();
    output_.Release();
    const testsupport::GLObjectCounts before = testsupport::CountGLObjects();

    std::vector<std::uint8_t> first;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto instance = MakeInstance(kW, kH);
        ASSERT_TRUE(instance) << "cycle " << cycle;
        ASSERT_TRUE(instance->SetParam(static_cast<unsigned>(scope), 1.f));
        std::vector<std::uint8_t> frame;
        for (int f = 0; f < kFrames; ++f) {
            instance->SetTime(f / 30.0);
            instance->SetBeat(120.f, static_cast<float>(f) / 8.f);
            frame = RenderOnce(*instance, figure, kW, kH);
        }
        if (cycle == 0) {
            first = frame;
            size_t lit = 0;
            for (size_t i = 0; i < frame.size(); i += 4) lit += frame[i] | frame[i + 1] | frame[i + 2] ? 1 : 0;
            EXPECT_GT(lit, frame.size() / 4 / 20) << "the effect drew next to nothing";
        } else {
            EXPECT_TRUE(frame == first) << "cycle " << cycle << " rendered a different picture";
        }
        EXPECT_EQ(testsupport::TakeGLErrors(), "") << "cycle " << cycle;
    }
    input_.Release();
    output_.Release();
    EXPECT_EQ(testsupport::CountGLObjects(), before);
}

// The log's switch file lives in the user's Documents folder as the shell reports it.
class PerfLogInDocuments : public WindowsHostTest {
protected:
    void SetUp() override {
        _putenv("FX_PERF=");  // the marker alone must switch the log on
        wchar_t documents[MAX_PATH] = {};
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)));
        folder_ = fs::path(documents) / L"Veyra";
        std::error_code ec;
        createdFolder_ = fs::create_directories(folder_, ec);
        ASSERT_TRUE(fs::is_directory(folder_)) << folder_.string();
        fs::remove(folder_ / L"perf.log", ec);
        std::ofstream(folder_ / L"perf_on").put('\n');
        WindowsHostTest::SetUp();
    }
    void TearDown() override {
        WindowsHostTest::TearDown();
        std::error_code ec;
        fs::remove(folder_ / L"perf_on", ec);
        fs::remove(folder_ / L"perf.log", ec);
        if (createdFolder_) fs::remove(folder_, ec);
    }
    fs::path folder_;
    bool createdFolder_ = false;
};

TEST_F(PerfLogInDocuments, MarkerFileSwitchesTheLogOnAndLinesLandBesideIt) {
    constexpr int kW = 96, kH = 54;
    const std::vector<std::uint8_t> figure = testsupport::KeyedFigure(kW, kH, 0.5f, 0.45f, 0.2f, 0.35f);
    auto instance = MakeInstance(kW, kH);
    ASSERT_TRUE(instance);
    // A line is due after five seconds of rendering; give up well after that.
    const fs::path log = folder_ / L"perf.log";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::string line;
    for (int frame = 0; line.empty() && std::chrono::steady_clock::now() < giveUp; ++frame) {
        instance->SetTime(frame / 60.0);
        RenderOnce(*instance, figure, kW, kH);
        std::ifstream in(log, std::ios::binary);
        std::getline(in, line);
    }
    ASSERT_FALSE(line.empty()) << "no line in " << log.string();
    // Time stamp, name in 16 columns, "%5dx%-5d", then the figures in their fixed widths.
    const std::regex format(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Vey Dezuvur       )"
        R"(   96x54    scale 100%  [ \d]{3,}\.\d fps  gpu [ \d-]{3,}\.\d\d ms \(max [ \d]{3,}\.\d\d\))"
        R"(  cpu [ \d]{2,}\.\d\d ms \(max [ \d]{2,}\.\d\d\))");
    EXPECT_TRUE(std::regex_match(line, format)) << line;
}

}  // namespace

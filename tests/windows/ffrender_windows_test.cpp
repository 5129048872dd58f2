// ffrender's Windows seams: child processes through CreateProcess and a pipe (with a stand-in
// for ffmpeg, since none is installed here), PATH lookups with .exe, scratch files, and the
// plugin found beside the build.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ffrender/plugin_load.h"
#include "tools/ffrender/subprocess.h"
#include "tools/ffrender/system.h"
#include "tools/ffrender/video_io.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder holding the stand-in under the given names, set as the whole PATH (with a missing
// folder and quotes around ours, as Windows users' PATHs have them) for one test.
class ToolFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        dir_ = fs::temp_directory_path() / ("ffrender-tools-" + std::to_string(GetCurrentProcessId()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_EQ(_putenv_s("PATH", ("C:\\no-such-folder;\"" + dir_.string() + "\"").c_str()), 0);
    }
    void TearDown() override {
        _putenv_s("PATH", savedPath_.c_str());
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void Install(const std::vector<std::string>& names) {
        for (const std::string& name : names) fs::copy_file(TOOL_STANDIN, dir_ / name);
    }
    fs::path dir_;

private:
    std::string savedPath_;
};

TEST_F(ToolFolder, FindOnPathLooksForTheExeInEachFolder) {
    Install({"standin.exe"});
    fs::create_directory(dir_ / "ffprobe.exe");  // a folder is not a program
    EXPECT_EQ(fs::path(ffrender::FindOnPath("standin")), dir_ / "standin.exe");
    EXPECT_EQ(fs::path(ffrender::FindOnPath("standin.exe")), dir_ / "standin.exe");
    EXPECT_EQ(ffrender::FindOnPath("ffprobe"), "");
    EXPECT_EQ(ffrender::FindOnPath("ffmpeg"), "");
}

TEST_F(ToolFolder, ArgumentsReachTheChildAsGiven) {
    Install({"standin.exe"});
    const std::vector<std::string> args = {"plain",
                                           "two words",
                                           "",
                                           "quote\"inside",
                                           "trailing\\",
                                           "C:\\folder with blanks\\",
                                           "back\\\\slashes\\\"quoted",
                                           "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                                           "split[a][b];[a]palettegen[p];[b][p]paletteuse"};
    std::vector<std::string> argv = {"standin", "--print-args"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output, error;
    ASSERT_TRUE(ffrender::RunCapture(argv, &output, &error)) << error;
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    EXPECT_EQ(lines, args);
}

TEST_F(ToolFolder, AFailingChildReportsWhatItPrinted) {
    Install({"standin.exe"});
    std::string output, error;
    EXPECT_FALSE(ffrender::RunCapture({"standin", "--fail", "clip.mp4: No space left on device"}, &output, &error));
    EXPECT_EQ(error, "standin failed: clip.mp4: No space left on device");

    error.clear();
    EXPECT_FALSE(ffrender::RunCapture({"missing-tool"}, &output, &error));
    EXPECT_NE(error.find("missing-tool"), std::string::npos) << error;
}

// Frames are bytes: a pipe in text mode would turn 0x0A into 0x0D 0x0A and stop at 0x1A.
TEST_F(ToolFolder, TheEncoderReceivesEveryByteOfEveryFrame) {
    Install({"ffmpeg.exe", "ffprobe.exe"});
    const int w = 64, h = 36, frames = 3;
    std::vector<std::uint8_t> frame(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
    const fs::path video = dir_ / "clip.mp4";
    ffrender::VideoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(video.string(), w, h, 30.0, &error)) << error;
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(writer.Write(frame.data(), &error)) << error;
    ASSERT_TRUE(writer.Close(&error)) << error;
    EXPECT_EQ(ReadFile(video), std::to_string(frame.size() * frames) + " bytes\n");
}

TEST_F(ToolFolder, VideoNeedsFfmpegAndFfprobeOnPath) {
    for (const char* present : {"", "ffmpeg.exe"}) {
        if (*present) Install({present});
        ffrender::VideoWriter writer;
        std::string error;
        EXPECT_FALSE(writer.Open((dir_ / "clip.mp4").string(), 64, 36, 30.0, &error)) << present;
        EXPECT_NE(error.find("ffmpeg.exe and ffprobe.exe, which are not on PATH"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(dir_ / "clip.mp4"));
    }
}

TEST(WindowsSystem, ScratchFilesKeepBytesAsWritten) {
    std::FILE* file = ffrender::TemporaryFile();
    ASSERT_NE(file, nullptr);
    const std::string bytes("line\r\nnext\n\x1a end", 17);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    std::string back(bytes.size() + 4, '\0');
    back.resize(std::fread(&back[0], 1, back.size(), file));
    std::fclose(file);
    EXPECT_EQ(back, bytes);
}

// Only the executable's own folder is searched: this test program's holds no plugin, and the
// build's DLL two folders up must not be taken.
TEST(WindowsSystem, ThePluginIsLookedForBesideTheExecutableOnly) {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const fs::path folder = fs::path(std::wstring(exe, n)).parent_path();
    EXPECT_EQ(fs::path(ffrender::ExecutableFolder()), folder);
    ASSERT_FALSE(fs::exists(folder / "VeyDezuvur.dll"));
    std::string searched;
    EXPECT_EQ(ffrender::DefaultPluginPath(&searched), "");
    EXPECT_EQ(fs::path(searched), folder);
    EXPECT_EQ(searched.find('/'), std::string::npos) << searched;
}

}  // namespace

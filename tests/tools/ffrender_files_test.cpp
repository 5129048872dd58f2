// What ffrender leaves on disk: the same files for the same command, only complete files after
// an interruption or a full disk, and never two renders mixed in one folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ffrender_run.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/subprocess.h"

namespace {

namespace fs = std::filesystem;
using testtools::RunFfrender;
using testtools::RunResult;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool HaveFfmpeg() { return !ffrender::FindOnPath("ffmpeg").empty() && !ffrender::FindOnPath("ffprobe").empty(); }

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The frames a render left, by name.
std::vector<std::string> Frames(const std::string& folder) {
    std::vector<std::string> frames;
    for (const std::string& name : Names(folder))
        if (name.rfind("frame_", 0) == 0) frames.push_back(name);
    return frames;
}

// ffprobe's count of the frames it decoded, -1 when it cannot read the file.
int DecodedFrames(const std::string& path) {
    std::string out, error;
    if (!ffrender::RunCapture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path},
                              &out, &error))
        return -1;
    return std::atoi(out.c_str());
}

// The error lines of a run: what ffrender said, without warnings, notes and progress.
std::vector<std::string> Errors(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ffrender: ", 0) == 0 && line.rfind("ffrender: warning:", 0) != 0 &&
            line.rfind("ffrender: note:", 0) != 0)
            lines.push_back(line);
    return lines;
}

class FfrenderFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // Every file in `folder` is whole: no part file is left, every frame decodes at the
    // render's size, numbered from 0 without a gap. Returns the number of frames.
    static int ExpectOnlyCompleteFrames(const std::string& folder, int width, int height) {
        for (const std::string& name : Names(folder)) EXPECT_NE(name[0], '.') << "left behind: " << name;
        const std::vector<std::string> frames = Frames(folder);
        for (size_t i = 0; i < frames.size(); ++i) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "frame_%04zu.png", i);
            EXPECT_EQ(frames[i], expected);
            ffrender::Image image;
            std::string error;
            EXPECT_TRUE(ffrender::ReadPng(folder + "/" + frames[i], &image, &error)) << error;
            EXPECT_EQ(image.width, width) << frames[i];
            EXPECT_EQ(image.height, height) << frames[i];
        }
        return static_cast<int>(frames.size());
    }

    testtools::ScratchDir dir_;
};

// With nothing in the environment, our plugin follows the host time ffrender sends, so a
// render depends on the command alone, not on the machine's speed.
TEST_F(FfrenderFiles, TheSameCommandWritesTheSameFramesEveryTime) {
    unsetenv("FX_DEMO_CLOCK");
    const bool video = HaveFfmpeg();
    if (video) {
        // A bright figure crossing a dark clip, for the luma key.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i 'color=c=black:s=96x54:r=30:d=0.3' -vf "
            "\"drawbox=x='10+t*100':y=10:w=16:h=36:color=white:t=fill\" '" +
            Path("clip.mp4") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool needsFfmpeg;
    } cases[] = {
        {"the demo", {"--param", "Scope=Person", "--size", "96x54", "--frames", "6"}, false},
        {"a video", {"--input", Path("clip.mp4"), "--param", "Scope=Person", "--param", "Mask Source=Luma Key"}, true},
    };
    for (const auto& c : cases) {
        if (c.needsFfmpeg && !video) continue;  // ffmpeg is not installed
        std::vector<std::string> frames[2];
        for (int run = 0; run < 2; ++run) {
            const std::string out = Path(std::string("run") + std::to_string(run) + (c.needsFfmpeg ? "v" : "d"));
            std::vector<std::string> args = {"--out", out, "--quiet"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunResult r = RunFfrender(args);
            ASSERT_EQ(r.code, 0) << c.what << "\n" << r.err;
            for (const std::string& name : Frames(out)) frames[run].push_back(ReadBytes(out + "/" + name));
        }
        ASSERT_GE(frames[0].size(), 6u) << c.what;
        ASSERT_EQ(frames[0].size(), frames[1].size()) << c.what;
        for (size_t i = 0; i < frames[0].size(); ++i)
            EXPECT_TRUE(frames[0][i] == frames[1][i]) << c.what << ": frame " << i << " differs between the runs";
    }
    // On the wall clock the animation runs at the render's own pace, nowhere near frame / fps.
    std::vector<std::string> live = {"--out", Path("live"), "--quiet", "--live-clock"};
    live.insert(live.end(), cases[0].args.begin(), cases[0].args.end());
    ASSERT_EQ(RunFfrender(live).code, 0);
    EXPECT_NE(ReadBytes(Path("live/frame_0005.png")), ReadBytes(Path("run0d/frame_0005.png")));
}

// A render stopped by a signal finishes what it has: whole frames, the contact sheet and a
// video that plays, and says so.
TEST_F(FfrenderFiles, AnInterruptedRenderKeepsOnlyCompleteFiles) {
    const bool video = HaveFfmpeg();
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& c : cases) {
        const std::string out = Path(c.name), clip = Path(std::string(c.name) + ".mp4");
        // Far more frames than the test waits for: it is stopped long before the end.
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--param", "Mode=Copy", "--size", "64x36",
                                         "--frames", "5000",          "--out",   out,         "--quiet"};
        if (video) args.insert(args.end(), {"--video", clip});
        testtools::RunningFfrender render(args);
        ASSERT_TRUE(render.started());
        while (render.Running() && !testtools::FileExists(out + "/frame_0004.png")) usleep(20000);
        render.Signal(c.signal);
        const RunResult r = render.Wait();
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(Errors(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, std::string("interrupted by ") + c.name)) << r.err;

        const int frames = ExpectOnlyCompleteFrames(out, 64, 36);
        EXPECT_GE(frames, 5);
        EXPECT_LT(frames, 5000);
        EXPECT_TRUE(Contains(r.err, "kept " + std::to_string(frames) + " complete frames and contact.png in " + out))
            << r.err;
        ffrender::Image contact;
        std::string error;
        EXPECT_TRUE(ffrender::ReadPng(out + "/contact.png", &contact, &error)) << error;
        if (!video) continue;
        EXPECT_EQ(DecodedFrames(clip), frames) << clip;
        EXPECT_TRUE(Contains(r.err, "finished the video " + clip + " with " + std::to_string(frames) + " frames"))
            << r.err;
        for (const std::string& name : Names(Path(""))) EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
}

// A tmpfs of a few dozen kilobytes, mounted for one test; the tests run as root where the
// system allows it.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, const char* size) : folder_(folder) {
        fs::create_directories(folder_);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// A disk that fills mid-render: the file being written is removed, what was finished stays,
// and the render stops with one message.
TEST_F(FfrenderFiles, AFullDiskLeavesOnlyCompleteFiles) {
    const struct {
        const char* what;
        bool frames, video;
    } cases[] = {
        {"frames", true, false},
        {"video", false, true},
        {"frames and video", true, true},
    };
    for (const auto& c : cases) {
        if (c.video && !HaveFfmpeg()) continue;  // ffmpeg is not installed
        const std::string disk = Path(std::string("disk-") + (c.frames ? "f" : "") + (c.video ? "v" : ""));
        SmallDisk small(disk, "64k");
        if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a system that allows it)";
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--param", "Mode=Copy", "--size",
                                         "320x180",  "--frames",      "120",     "--quiet"};
        if (c.frames) args.insert(args.end(), {"--out", disk + "/frames"});
        // A checkerboard behind the picture keeps the video from compressing into the disk.
        if (c.video) args.insert(args.end(), {"--video", disk + "/clip.mp4", "--background", "checker"});
        const RunResult r = RunFfrender(args);
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.err;
        const std::vector<std::string> errors = Errors(r.err);
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.err;
        EXPECT_TRUE(Contains(errors[0], "No space left on device")) << errors[0];

        for (const std::string& name : Names(disk)) EXPECT_NE(name[0], '.') << "left behind: " << name;
        if (c.frames) {
            const int frames = ExpectOnlyCompleteFrames(disk + "/frames", 320, 180);
            EXPECT_LT(frames, 120) << c.what;
            EXPECT_TRUE(Contains(errors[0], "kept " + std::to_string(frames) + " complete frame")) << errors[0];
        }
        if (c.video) {
            const std::string clip = disk + "/clip.mp4";
            if (testtools::FileExists(clip)) {
                EXPECT_GT(DecodedFrames(clip), 0) << "an unplayable video was left: " << errors[0];
                EXPECT_TRUE(Contains(errors[0], "finished the video")) << errors[0];
            } else {
                EXPECT_TRUE(Contains(errors[0], "removed the unfinished video " + clip)) << errors[0];
            }
        }
    }
}

// A folder holding an earlier render is refused before anything is rendered; --overwrite
// removes exactly the earlier render's files, nothing else the folder holds.
TEST_F(FfrenderFiles, AFolderOfAnEarlierRenderIsRefusedOrReplaced) {
    auto render = [&](int frames, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN,        "--size", "8x8",
                                         "--frames", std::to_string(frames), "--out",  Path("out")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunFfrender(args);
    };
    ASSERT_EQ(render(5, {}).code, 0);
    // The user's own files, some named almost like ours.
    const char* theirs[] = {"notes.txt", "frame_final.png", "frame_0001.png.bak", "Frame_0009.png"};
    for (const char* name : theirs) testtools::WriteTextFile(Path("out/") + name, "mine");
    const std::vector<std::string> before = Names(Path("out"));

    const RunResult refused = render(2, {});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(Contains(refused.err, Path("out") + " already holds 5 frames of an earlier render (frame_0000.png ... "
                                                    "frame_0004.png) and contact.png; use --overwrite to replace them"))
        << refused.err;
    EXPECT_FALSE(Contains(refused.err, "frame 1/")) << "a frame was rendered first:\n" << refused.err;
    EXPECT_EQ(Names(Path("out")), before);
    // Not even --overwrite lets a render remove its own footage: a frame of the earlier
    // render, or a folder of frames rendered into itself.
    ASSERT_EQ(
        RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--size", "8x8", "--frames", "3", "--out", Path("frames")}).code, 0);
    const struct {
        std::string input, out;
    } own[] = {{Path("out/frame_0003.png"), Path("out")}, {Path("frames"), Path("frames")}};
    for (const auto& c : own) {
        const std::vector<std::string> kept = Names(c.out);
        const RunResult r = RunFfrender(
            {"--plugin", RAW_FILL_PLUGIN, "--size", "8x8", "--input", c.input, "--out", c.out, "--overwrite"});
        EXPECT_EQ(r.code, 1) << c.input;
        EXPECT_TRUE(Contains(r.err, "the input " + c.input + " is also an output")) << r.err;
        EXPECT_EQ(Names(c.out), kept) << c.input;
    }

    for (const char* flag : {"--overwrite", "-y"}) {
        const RunResult replaced = render(2, {flag});
        ASSERT_EQ(replaced.code, 0) << flag << "\n" << replaced.err;
        std::vector<std::string> expected = {"contact.png", "frame_0000.png", "frame_0001.png"};
        for (const char* name : theirs) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(Path("out")), expected) << flag;
        for (const char* name : theirs) EXPECT_EQ(ReadBytes(Path("out/") + name), "mine") << name;
    }
}

// A single output file (a video, a sweep sheet) that exists is refused, then replaced.
TEST_F(FfrenderFiles, AnExistingVideoOrSheetIsRefusedOrReplaced) {
    const struct {
        const char* file;
        std::vector<std::string> args;
        bool needsFfmpeg;
    } cases[] = {
        {"clip.gif", {"--video", Path("clip.gif")}, true},
        {"sheet.png", {"--sweep", "Fill_Red=0..1:2", "--out", Path("sheet.png")}, false},
    };
    for (const auto& c : cases) {
        if (c.needsFfmpeg && !HaveFfmpeg()) continue;  // ffmpeg is not installed
        const std::string path = Path(c.file);
        testtools::WriteTextFile(path, "earlier");
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--size", "8x8", "--frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult refused = RunFfrender(args);
        EXPECT_EQ(refused.code, 1) << c.file;
        EXPECT_TRUE(Contains(refused.err, path + " already exists; use --overwrite to replace it")) << refused.err;
        EXPECT_EQ(ReadBytes(path), "earlier") << c.file;

        args.push_back("--overwrite");
        const RunResult replaced = RunFfrender(args);
        ASSERT_EQ(replaced.code, 0) << c.file << "\n" << replaced.err;
        EXPECT_NE(ReadBytes(path), "earlier") << c.file;
        if (c.needsFfmpeg)
            EXPECT_EQ(DecodedFrames(path), 2) << c.file;
        else
            EXPECT_TRUE(ffrender::HasPngSignature(path)) << c.file;
    }
}

}  // namespace

/*
 * Runs one render at a time in a child process, with a thread that waits for it and records the
 * outcome. Start picks the folder, completes the command line and launches that thread; Status
 * copies the shared state under the mutex and then looks at the folder. Progress is therefore the
 * number of frame files on disk, and the child's standard output is thrown away.
 */
#include "tools/ffrender/page_render.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/ffrender/contact.h"
#include "tools/ffrender/subprocess.h"

namespace ffrender {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxRenders = 9999;
constexpr const char* kVideoFile = "render.mp4";

// frame_NNNN.png → NNNN; −1 for any other name.
int FrameNumber(const std::string& name) {
    const std::string prefix = "frame_", suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits always fit an int; a longer number could make std::stoi throw.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
}

}  // namespace

PageRender::~PageRender() { Join(); }

// Blocks until the child has ended, since nothing here stops it early. The mutex is not taken,
// because the worker needs it to record its result and would wait forever.
void PageRender::Join() {
    if (thread_.joinable()) thread_.join();
}

std::string PageRender::Folder(int id) const {
    char name[32];
    // The number is padded to three digits but not cut: 7 gives "render-007" and 1234 gives
    // "render-1234".
    std::snprintf(name, sizeof name, "render-%03d", id);
    return outDir_ + "/" + name;
}

bool PageRender::Start(std::vector<std::string> arguments, int total, bool withVideo, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outDir_.empty()) {
        *error = "ffrender --serve was started without --out: there is no folder to render into";
        return false;
    }
    if (status_.running) {
        *error = "a render is already running";
        return false;
    }
    // The last worker has cleared the running flag and released the mutex, so this returns
    // promptly even with the lock held. Assigning to a thread that is still joinable would
    // terminate the process.
    if (thread_.joinable()) thread_.join();
    // Folders left by earlier sessions are skipped: with render-001 and render-002 present, the
    // first render here gets id 3.
    int id = status_.id + 1;
    std::error_code ec;
    while (id <= kMaxRenders && fs::exists(Folder(id), ec)) ++id;
    // Creation also returns false when the folder exists by now, so one made by another process
    // since the check is refused and not shared.
    if (id > kMaxRenders || !fs::create_directories(Folder(id), ec)) {
        *error = "cannot make a render folder in " + outDir_ + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    const std::string folder = Folder(id);
    arguments.insert(arguments.end(), {"--out", folder});
    if (withVideo) arguments.insert(arguments.end(), {"--video", folder + "/" + kVideoFile});
    arguments.push_back("--quiet");
    status_ = PageRenderStatus{};
    status_.running = true;
    status_.id = id;
    status_.total = total;
    // The arguments are copied because Start returns while the thread still needs them; the object
    // itself outlives the thread since the destructor joins it.
    thread_ = std::thread([this, arguments] {
        Subprocess child;
        std::string failure;
        bool ok = child.Start(arguments, Subprocess::Pipe::kReadStdout, &failure);
        if (ok) {
            char buffer[4096];
            // Reading to the end keeps the child from blocking on a full pipe, and the end of the
            // stream shows that it has closed its output.
            while (std::fread(buffer, 1, sizeof buffer, child.stream()) > 0) {
            }
            ok = child.Finish();
            if (!ok) failure = child.Errors().empty() ? "the render failed" : child.Errors();
        }
        std::lock_guard<std::mutex> done(mutex_);
        status_.running = false;
        status_.ok = ok;
        status_.error = failure;
    });
    return true;
}

bool PageRender::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_.running;
}

int PageRender::CountFrames(int id) const {
    int count = 0;
    std::error_code ec;
    // Names such as ".frame_0001.png.part" do not match, so unfinished frames are not counted.
    for (fs::directory_iterator it(Folder(id), ec), end; !ec && it != end; it.increment(ec))
        count += FrameNumber(it->path().filename().string()) >= 0 ? 1 : 0;
    return count;
}

PageRenderStatus PageRender::Status() const {
    PageRenderStatus status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = status_;
    }
    // The folder is scanned after the lock is released, so a slow disk does not hold up the worker
    // or Start.
    if (status.id > 0) {
        status.written = CountFrames(status.id);
        status.contact = !status.running && !PathOf(status.id, File::kContact).empty();
        status.video = !status.running && !PathOf(status.id, File::kVideo).empty();
    }
    return status;
}

std::string PageRender::PathOf(int id, File file, int frame) const {
    if (outDir_.empty() || id < 1 || id > kMaxRenders) return {};
    const std::string folder = Folder(id);
    std::error_code ec;
    if (file != File::kFrame) {
        const std::string path = folder + "/" + (file == File::kContact ? kContactSheetFile : kVideoFile);
        // A link could lead out of the folder: only plain files are served.
        return fs::is_regular_file(fs::symlink_status(path, ec)) ? path : std::string();
    }
    // Matched by number and not by a built name, so frame 7 is found as "frame_0007.png" whatever
    // the padding.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (FrameNumber(it->path().filename().string()) == frame && fs::is_regular_file(it->symlink_status(ec)))
            return it->path().string();
    return {};
}

}  // namespace ffrender

/*
 * Checks that the outputs of a render can be written, then writes its frames on one worker thread
 * so that rendering and encoding overlap. The renderer borrows a pixel buffer, fills it and
 * submits it; the worker turns it into a PNG, a contact sheet cell, a video frame or several of
 * these, and puts the buffer back in the pool. One mutex and one condition variable guard the free
 * list, the queue, the closing flag and the first failure. Start comes first and Finish last,
 * since Finish drains the queue before it closes the video and writes the contact sheet.
 */
#include "tools/ffrender/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/ffrender/outputs.h"
#include "tools/ffrender/png_io.h"

namespace ffrender {
namespace {

namespace fs = std::filesystem;

bool MakeDirectories(const std::string& path, std::string* error) {
    std::error_code ec;
    // The error_code overloads report through ec instead of throwing, so failures here end as
    // messages.
    if (fs::is_directory(path, ec)) return true;
    if (fs::exists(path, ec)) {
        *error = path + " is a file, not a folder";
        return false;
    }
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path, ec)) {
        *error = "cannot create the folder " + path + ": " + (ec ? ec.message() : std::string("it is not a folder"));
        return false;
    }
    return true;
}

// Writes and removes a file in `folder`, which tells permissions, read-only file systems and
// full disks apart from a folder that merely exists.
bool ProbeFolder(const std::string& folder, const std::string& what, std::string* error) {
    const std::string probe = (fs::path(folder) / ".ffrender-write-test").string();
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    // The flush pushes the byte out of the C library's buffer; without it a full disk could go
    // unnoticed until fclose, whose result is not looked at.
    const bool ok = file && std::fputc('x', file) != EOF && std::fflush(file) == 0;
    // Saved at once because fclose and remove may overwrite errno.
    const int reason = errno;
    if (file) std::fclose(file);
    std::remove(probe.c_str());
    if (ok) return true;
    *error = "cannot write " + what + " in " + folder + ": " + std::strerror(reason);
    return false;
}

// The folder of a file, made if missing; the file itself must not be a folder.
bool CheckFile(const std::string& path, const std::string& what, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        *error = "cannot write " + what + " " + path + ": it is a folder";
        return false;
    }
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "clip.mp4" has an empty parent, so the current folder is probed.
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    if (MakeDirectories(folder, error)) return ProbeFolder(folder, what, error);
    *error = "cannot write " + what + " " + path + ": " + *error;
    return false;
}

std::string Megabytes(double bytes) { return std::to_string(static_cast<long long>(bytes / 1e6 + 0.5)) + " MB"; }

}  // namespace

// Creates missing folders as it checks, and stops at the first output that fails. Low disk space
// only fills *warning; the result is still true.
bool CheckOutputs(const WriterConfig& config, const std::string& sheetPath, std::string* error, std::string* warning) {
    if (!config.outDir.empty() &&
        !(MakeDirectories(config.outDir, error) && ProbeFolder(config.outDir, "the frames", error)))
        return false;
    if (!sheetPath.empty() && !CheckFile(sheetPath, "the sheet", error)) return false;
    if (!config.video.empty() && !CheckFile(config.video, "the video", error)) return false;
    // PNG frames of an effect over transparency rarely shrink below a quarter of their raw size.
    if (!config.outDir.empty() && config.plannedFrames > 0) {
        // For 100 frames of 1920x1080 this is 0.25 * 100 * 1920 * 1080 * 4 = 207,360,000 bytes,
        // shown as "207 MB".
        const double needed = 0.25 * config.plannedFrames * config.width * config.height * 4.0;
        std::error_code ec;
        const fs::space_info space = fs::space(config.outDir, ec);
        if (!ec && static_cast<double>(space.available) < needed)
            *warning = "the frames may need about " + Megabytes(needed) + ", and " + config.outDir + " has " +
                       Megabytes(static_cast<double>(space.available)) + " free";
    }
    return true;
}

FrameWriter::~FrameWriter() {
    std::string ignored;
    // Destroying a joinable std::thread ends the process, so a writer dropped early still finishes
    // its queue here.
    if (thread_.joinable()) Finish(&ignored);
}

bool FrameWriter::Start(const WriterConfig& config, std::string* error) {
    config_ = config;
    // Digits of the last index, at least four: 12000 planned frames end at 11999 and get five,
    // while 0 or 1 planned frames get four.
    digits_ = std::max<int>(4, static_cast<int>(std::to_string(std::max(0, config.plannedFrames - 1)).size()));
    if (!config_.outDir.empty() && !MakeDirectories(config_.outDir, error)) return false;
    if (!config_.video.empty() && !video_.Open(config_.video, config_.width, config_.height, config_.fps, error))
        return false;
    const size_t pixels = static_cast<size_t>(config_.width) * static_cast<size_t>(config_.height);
    pool_.assign(kBuffers, std::vector<std::uint8_t>(pixels * 4));
    // free_ and queue_ hold pointers into pool_, so pool_ must not be resized while the worker
    // runs.
    for (auto& buffer : pool_) free_.push_back(&buffer);
    if (!config_.outDir.empty()) {
        straight_.resize(pixels * 4);
        contact_.Begin(config_.width, config_.height, ContactSheet::PlanFrames(config_.plannedFrames), config_.fps,
                       config_.background);
    }
    if (!config_.video.empty()) rgb_.resize(pixels * 3);
    // Started last, because Run uses the buffers, the video and the contact sheet without further
    // setup.
    thread_ = std::thread(&FrameWriter::Run, this);
    return true;
}

// Blocks while all kBuffers buffers are queued or in use, which keeps a fast renderer from piling
// up frames in memory. A borrowed buffer returns to the pool only by way of Submit.
std::vector<std::uint8_t>* FrameWriter::Borrow() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    std::vector<std::uint8_t>* buffer = free_.back();
    free_.pop_back();
    return buffer;
}

// Frames are handled in the order submitted; index only names the PNG and places the frame on the
// contact sheet, so the video needs them submitted in playing order.
void FrameWriter::Submit(std::vector<std::uint8_t>* buffer, int index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(buffer, index);
    }
    // Borrow and Run wait on the same condition variable, so waking just one thread could pick the
    // one whose condition is still false.
    changed_.notify_all();
}

bool FrameWriter::Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !failure_.empty();
}

std::string FrameWriter::FramePath(int index) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%0*d.png", digits_, index);
    return config_.outDir + "/" + name;
}

// Runs on the worker without the mutex; straight_ and rgb_ are its scratch space, reused for each
// frame. The PNG is counted before the video is tried, so a video failure leaves that PNG in the
// count.
bool FrameWriter::WriteFrame(const std::uint8_t* rgba, int index, std::string* error) {
    if (!config_.outDir.empty()) {
        UnpremultiplyFlip(rgba, config_.width, config_.height, straight_.data());
        const auto write = [this](const std::string& part, std::string* e) {
            return WritePng(part, straight_.data(), config_.width, config_.height, 4, e);
        };
        if (!WriteComplete(FramePath(index), write, error)) return false;
        ++framesWritten_;
        contact_.Add(index, rgba);
    }
    if (!config_.video.empty()) {
        CompositeFlip(rgba, config_.width, config_.height, config_.background, rgb_.data());
        if (!video_.Write(rgb_.data(), error)) return false;
    }
    return true;
}

void FrameWriter::Run() {
    for (;;) {
        std::pair<std::vector<std::uint8_t>*, int> job;
        bool skip = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // An empty queue after the wait means closing_ is set; frames still queued at closing
            // are handled first.
            if (queue_.empty()) return;
            job = queue_.front();
            queue_.pop_front();
            // After a failure the remaining jobs are not written, but their buffers still go back,
            // so a renderer waiting in Borrow is not stuck.
            skip = !failure_.empty();
        }
        std::string error;
        // Done outside the lock, so Borrow and Submit can go on during slow encoding.
        const bool ok = skip || WriteFrame(job.first->data(), job.second, &error);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ok && failure_.empty()) failure_ = error;
            free_.push_back(job.first);
        }
        changed_.notify_all();
    }
}

bool FrameWriter::Finish(std::string* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Readable without the lock, as the worker has been joined.
    std::string failure = failure_;
    std::string closeError;
    // Close runs even after an earlier failure, so that ffmpeg is ended; its message counts only
    // when there is no earlier one.
    if (!video_.Close(&closeError) && failure.empty()) failure = closeError;
    if (failure.empty() && !config_.outDir.empty() && contact_.HasCells()) {
        const auto write = [this](const std::string& part, std::string* e) { return contact_.Write(part, e); };
        contactWritten_ = WriteComplete(config_.outDir + "/" + kContactSheetFile, write, &failure);
    }
    if (failure.empty()) return true;
    *error = failure;
    return false;
}

// Meant for after Finish, which settles whether the video was committed and the contact sheet
// written. One PNG without a sheet gives "kept 1 complete frame in " and the folder; no PNG gives
// "wrote no frame in ".
std::string FrameWriter::Kept() const {
    std::vector<std::string> parts;
    if (!config_.outDir.empty()) {
        const int n = framesWritten_;
        std::string frames = n == 0 ? std::string("no frame")
                                    : std::to_string(n) + (n == 1 ? " complete frame" : " complete frames");
        if (contactWritten_) frames += std::string(" and ") + kContactSheetFile;
        parts.push_back((n == 0 && !contactWritten_ ? "wrote " : "kept ") + frames + " in " + config_.outDir);
    }
    if (!config_.video.empty()) {
        const int n = video_.frames();
        parts.push_back(video_.committed() ? "finished the video " + config_.video + " with " + std::to_string(n) +
                                                 (n == 1 ? " frame" : " frames")
                                           : "removed the unfinished video " + config_.video);
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace ffrender

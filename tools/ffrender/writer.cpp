#include "tools/ffrender/writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/ffrender/png_io.h"

namespace ffrender {
namespace {

bool MakeDirectories(const std::string& path, std::string* error) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

FrameWriter::~FrameWriter() {
    std::string ignored;
    if (thread_.joinable()) Finish(&ignored);
}

bool FrameWriter::Start(const WriterConfig& config, std::string* error) {
    config_ = config;
    digits_ = std::max<int>(4, static_cast<int>(std::to_string(std::max(0, config.plannedFrames - 1)).size()));
    if (!config_.outDir.empty() && !MakeDirectories(config_.outDir, error)) return false;
    if (!config_.video.empty() && !video_.Open(config_.video, config_.width, config_.height, config_.fps, error))
        return false;
    const size_t pixels = static_cast<size_t>(config_.width) * static_cast<size_t>(config_.height);
    pool_.assign(kBuffers, std::vector<std::uint8_t>(pixels * 4));
    for (auto& buffer : pool_) free_.push_back(&buffer);
    if (!config_.outDir.empty()) {
        straight_.resize(pixels * 4);
        contact_.Begin(config_.width, config_.height, ContactSheet::PlanFrames(config_.plannedFrames), config_.fps,
                       config_.background);
    }
    if (!config_.video.empty()) rgb_.resize(pixels * 3);
    thread_ = std::thread(&FrameWriter::Run, this);
    return true;
}

std::vector<std::uint8_t>* FrameWriter::Borrow() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    std::vector<std::uint8_t>* buffer = free_.back();
    free_.pop_back();
    return buffer;
}

void FrameWriter::Submit(std::vector<std::uint8_t>* buffer, int index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(buffer, index);
    }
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

bool FrameWriter::WriteFrame(const std::uint8_t* rgba, int index, std::string* error) {
    if (!config_.outDir.empty()) {
        UnpremultiplyFlip(rgba, config_.width, config_.height, straight_.data());
        if (!WritePng(FramePath(index), straight_.data(), config_.width, config_.height, 4, error)) return false;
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
            if (queue_.empty()) return;
            job = queue_.front();
            queue_.pop_front();
            skip = !failure_.empty();
        }
        std::string error;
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
    std::string failure = failure_;
    std::string closeError;
    if (!video_.Close(&closeError) && failure.empty()) failure = closeError;
    if (failure.empty() && !config_.outDir.empty() && contact_.HasCells())
        contact_.Write(config_.outDir + "/" + kContactSheetFile, &failure);
    if (failure.empty()) return true;
    *error = failure;
    return false;
}

}  // namespace ffrender

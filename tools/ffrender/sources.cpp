/*
 * Opens the input as a frame source chosen by what is found on disk: an empty path gives the demo,
 * a directory its PNG files, a file with a PNG signature a held still, and another readable file
 * goes to ffmpeg as a video. Each source fixes its width and height in its constructor, so the
 * caller can size the pixel buffer before the first Next. Decoded pictures stay in a buffer the
 * source owns, and PremultiplyFlip converts them into the caller's; the demo draws there directly.
 * Next relies on indices that count up from 0, because the video is read in sequence and the
 * folder and the still treat index 0 specially.
 */
#include "tools/ffrender/sources.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/ffrender/contact.h"
#include "tools/ffrender/demo.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/video_io.h"

namespace ffrender {
namespace {

// Ignores case, so "A.PNG" passes. Without the length check, size() - 4 would wrap around for
// shorter names and substr would throw.
bool EndsWithPng(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    // tolower is undefined for negative values, which a plain char may hold for the bytes of
    // non-ASCII names, hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

class DemoSource : public FrameSource {
public:
    DemoSource(int w, int h) {
        width_ = w;
        height_ = h;
    }
    int FrameCount() const override { return -1; }
    bool HasEnd() const override { return false; }
    // The picture follows from the time alone and the index is ignored. The buffer must already
    // hold width × height × 4 bytes, as nothing here resizes it.
    bool Next(int, double seconds, std::vector<std::uint8_t>* pixels, bool* changed, std::string*) override {
        DrawDemoFrame(seconds, width_, height_, pixels->data());
        *changed = true;
        return true;
    }
    std::string Describe() const override { return "the built-in demo performer"; }
};

class StillSource : public FrameSource {
public:
    StillSource(std::string path, const Image& image) : path_(std::move(path)), straight_(image) {
        width_ = image.width;
        height_ = image.height;
    }
    int FrameCount() const override { return -1; }
    bool HasEnd() const override { return false; }
    // Writes the pixels at index 0 only. Later calls leave the buffer untouched, so the caller
    // must keep its contents between calls.
    bool Next(int index, double, std::vector<std::uint8_t>* pixels, bool* changed, std::string*) override {
        *changed = index == 0;
        if (*changed) PremultiplyFlip(straight_.rgba.data(), width_, height_, pixels->data());
        return true;
    }
    std::string Describe() const override { return path_ + " (" + SizeText(width_, height_) + ", held)"; }

private:
    std::string path_;
    Image straight_;
};

class FolderSource : public FrameSource {
public:
    FolderSource(std::string folder, std::vector<std::string> files, const Image& first)
        : folder_(std::move(folder)), files_(std::move(files)), image_(first) {
        width_ = first.width;
        height_ = first.height;
    }
    int FrameCount() const override { return static_cast<int>(files_.size()); }
    // Past the last file this returns false and leaves *error as it was, which is what sets the
    // end of the folder apart from a failed read.
    bool Next(int index, double, std::vector<std::uint8_t>* pixels, bool* changed, std::string* error) override {
        if (index >= FrameCount()) return false;
        // The first file was read to learn the size; it is still in image_.
        if (index > 0 && !ReadPng(files_[static_cast<size_t>(index)], &image_, error)) return false;
        // The conversion below runs with the first frame's size, so a smaller picture would be
        // read past its end. After a first frame of 1920x1080, one of 1280x720 stops the run with
        // a message naming the file.
        if (image_.width != width_ || image_.height != height_) {
            *error = files_[static_cast<size_t>(index)] + " is " + SizeText(image_.width, image_.height) +
                     " but the folder's first frame is " + SizeText(width_, height_);
            return false;
        }
        PremultiplyFlip(image_.rgba.data(), width_, height_, pixels->data());
        *changed = true;
        return true;
    }
    std::string Describe() const override {
        return folder_ + " (" + std::to_string(files_.size()) + " PNG frames, " + SizeText(width_, height_) + ")";
    }

private:
    std::string folder_;
    std::vector<std::string> files_;
    Image image_;
};

class VideoSource : public FrameSource {
public:
    VideoSource(std::string path, const VideoInfo& info) : path_(std::move(path)), info_(info) {
        width_ = info.width;
        height_ = info.height;
        // The cast makes the whole product a size_t, so a large frame cannot overflow int. A 1920
        // × 1080 frame takes 8294400 bytes.
        straight_.resize(static_cast<size_t>(width_) * height_ * 4);
    }
    ~VideoSource() override { reader_.Close(); }
    // The constructor only stores the details and sizes the buffer; the reader is opened here, so
    // this must succeed before the first Next.
    bool Open(int maxFrames, std::string* error) { return reader_.Open(path_, info_, maxFrames, error); }
    int FrameCount() const override { return info_.frameCount; }
    double FrameRate() const override { return info_.frameRate; }
    bool Next(int index, double, std::vector<std::uint8_t>* pixels, bool* changed, std::string* error) override {
        // Takes whatever picture comes next in the stream; the index does not seek and serves only
        // the message below.
        if (!reader_.Read(straight_.data(), error)) {
            // A failed read without a message is the end of the stream. If the probe promised
            // more, say 250 frames and index is 180, it is reported as cut short; with no positive
            // count it passes as a normal end. *error must be empty on entry for this test to
            // work.
            if (error->empty() && info_.frameCount > 0 && index < info_.frameCount)
                *error = CutShortMessage(path_, info_, index);
            return false;
        }
        PremultiplyFlip(straight_.data(), width_, height_, pixels->data());
        *changed = true;
        return true;
    }
    std::string TimingNote(double fps) const override {
        return info_.variableRate ? VariableRateNote(path_, fps) : std::string();
    }
    std::string Describe() const override {
        return path_ + " (" + info_.codec + ", " + SizeText(width_, height_) + (info_.alpha ? ", alpha" : "") + ")";
    }

private:
    std::string path_;
    VideoInfo info_;
    VideoReader reader_;
    std::vector<std::uint8_t> straight_;
};

// Decodes just the first file, to learn the size. The others are read as Next reaches them, so a
// damaged one shows up only then.
std::unique_ptr<FrameSource> OpenFolder(const std::string& path, std::string* error) {
    std::vector<std::string> files = ListPngFiles(path);
    if (files.empty()) {
        *error = "the folder " + path + " holds no .png files";
        return nullptr;
    }
    Image first;
    if (!ReadPng(files.front(), &first, error)) return nullptr;
    return std::make_unique<FolderSource>(path, std::move(files), first);
}

// The checks run from cheap to costly, and ffmpeg is looked for only once the file proves not to
// be a PNG, so stills work on a machine without it.
std::unique_ptr<FrameSource> OpenFile(const std::string& path, int maxFrames, std::string* error) {
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot read the input " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The content decides, not the name: a PNG called frame.dat is held as a still, while a file
    // named .png without the signature is tried as a video.
    if (HasPngSignature(path)) {
        Image image;
        if (!ReadPng(path, &image, error)) return nullptr;
        return std::make_unique<StillSource>(path, image);
    }
    if (!HaveFfmpeg()) {
        *error = FfmpegMissingMessage(path + " is not a PNG image; reading it as a video");
        return nullptr;
    }
    VideoInfo info;
    if (!ProbeVideo(path, &info, error)) return nullptr;
    auto source = std::make_unique<VideoSource>(path, info);
    if (!source->Open(maxFrames, error)) return nullptr;
    return source;
}

}  // namespace

// A folder that cannot be opened gives the same empty list as one without PNG files.
std::vector<std::string> ListPngFiles(const std::string& folder) {
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // An --out folder fed back in holds our own contact sheet beside the frames.
        if (name[0] == '.' || !EndsWithPng(name) || name == kContactSheetFile) continue;
        const std::string full = folder + "/" + name;
        struct stat st;
        // stat follows symbolic links, so a link to a PNG file counts, while a directory named
        // like one is left out.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(full);
    }
    closedir(dir);
    // readdir gives no particular order, so this sort sets the frame order. It compares bytes:
    // frame10.png comes before frame2.png, while frame02.png comes before frame10.png.
    std::sort(files.begin(), files.end());
    return files;
}

// The demo size matters only for an empty path, and maxFrames only for a video.
std::unique_ptr<FrameSource> OpenSource(const std::string& path, int demoWidth, int demoHeight, int maxFrames,
                                        std::string* error) {
    if (path.empty()) return std::make_unique<DemoSource>(demoWidth, demoHeight);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = "the input " + path + " does not exist (give a PNG, a folder of PNG frames or a video)";
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return OpenFolder(path, error);
    return OpenFile(path, maxFrames, error);
}

}  // namespace ffrender

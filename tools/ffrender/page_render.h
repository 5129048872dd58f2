// The serve page's Render button: a child ffrender renders the whole clip into a new numbered
// folder below the output folder, so the page's process keeps its one GL thread and the
// render is exactly the command line the page shows.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ffrender {

struct PageRenderStatus {
    bool running = false;
    int id = 0;       // 0: nothing rendered yet; else the folder render-<id>
    int total = 0;    // frames planned, ≤ 0 when not known
    int written = 0;  // frame files present so far
    bool ok = false;
    bool contact = false, video = false;
    std::string error;
};

class PageRender {
public:
    // `outDir` empty: the button is disabled.
    explicit PageRender(std::string outDir) : outDir_(std::move(outDir)) {}
    ~PageRender();
    PageRender(const PageRender&) = delete;
    PageRender& operator=(const PageRender&) = delete;

    bool enabled() const { return !outDir_.empty(); }
    // `arguments`: the command without --out; the folder and the video are added here.
    // False with a message when a render is running or no folder can be made.
    bool Start(std::vector<std::string> arguments, int total, bool withVideo, std::string* error);
    PageRenderStatus Status() const;
    bool Running() const;
    // The path of a file of render `id`: frame `frame` (≥ 0), or the contact sheet or video.
    // Empty when there is no such file. Every path is built here from numbers and fixed names.
    enum class File { kFrame, kContact, kVideo };
    std::string PathOf(int id, File file, int frame = 0) const;
    void Join();

private:
    std::string Folder(int id) const;
    int CountFrames(int id) const;

    std::string outDir_;
    mutable std::mutex mutex_;
    PageRenderStatus status_;
    std::thread thread_;
};

}  // namespace ffrender

// Writes rendered frames off the render thread: numbered PNG files (straight alpha), the
// contact sheet and the video. The render thread borrows a buffer, reads a frame back into it
// and hands it over; a bounded pool keeps memory flat and lets the renderer run at most a few
// frames ahead of the disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/ffrender/contact.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/video_io.h"

namespace ffrender {

struct WriterConfig {
    int width = 0, height = 0;
    double fps = 30.0;
    int plannedFrames = 0;  // for the frame-number width and the contact sheet
    std::string outDir;     // empty: no PNG frames, no contact sheet
    std::string video;      // empty: no video
    Background background = Background::kChecker;
};

// Checks before the first frame that every output can be written: creates the --out folder
// and a sheet's or video's folder, and writes (then removes) a probe file in each. False with
// a message naming the path and the reason; *warning is set when the frames will probably
// not fit in the free space.
bool CheckOutputs(const WriterConfig& config, const std::string& sheetPath, std::string* error, std::string* warning);

// Where rendered frames go: the render loop borrows a buffer, reads a frame back into it and
// hands it over.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // False for frames nobody looks at, which are then not read back.
    virtual bool Wants(int /*index*/) const { return true; }
    virtual std::vector<std::uint8_t>* Borrow() = 0;
    virtual void Submit(std::vector<std::uint8_t>* buffer, int index) = 0;
    virtual bool Failed() = 0;
};

class FrameWriter : public FrameSink {
public:
    static constexpr int kBuffers = 4;

    FrameWriter() = default;
    ~FrameWriter() override;
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    bool Start(const WriterConfig& config, std::string* error);
    // A buffer of width × height × 4 bytes to read a frame into; blocks while all are queued.
    std::vector<std::uint8_t>* Borrow() override;
    // Queues a filled buffer (premultiplied RGBA8, rows bottom to top) as frame `index`.
    void Submit(std::vector<std::uint8_t>* buffer, int index) override;
    // True once a write failed; the message is returned by Finish.
    bool Failed() override;
    // Writes what is queued, the contact sheet and the end of the video; false on any failure.
    // A file that could not be finished is removed; Finish never leaves half a file.
    bool Finish(std::string* error);
    // What Finish left, for the message of a render that stopped early: "kept 5 complete
    // frames and contact.png in out/x; removed the unfinished video out/x.mp4".
    std::string Kept() const;

    std::string FramePath(int index) const;

private:
    void Run();
    bool WriteFrame(const std::uint8_t* rgba, int index, std::string* error);

    WriterConfig config_;
    int digits_ = 4;
    std::vector<std::vector<std::uint8_t>> pool_;
    std::vector<std::vector<std::uint8_t>*> free_;
    std::deque<std::pair<std::vector<std::uint8_t>*, int>> queue_;
    std::vector<std::uint8_t> straight_, rgb_;  // the writer thread's scratch pictures
    ContactSheet contact_;
    VideoWriter video_;
    int framesWritten_ = 0;  // complete frame files, by the writer thread
    bool contactWritten_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    std::string failure_;
    std::thread thread_;
};

}  // namespace ffrender

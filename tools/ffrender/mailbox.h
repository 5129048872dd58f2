// What the serve page's server threads and the render thread exchange. The render thread owns
// GL and the plugin; the server threads only read and change the shared settings and take the
// latest encoded frame, all under one mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ffrender {

struct LiveSettings {
    std::vector<float> values;  // one per parameter, by index
    bool playing = true;
    bool showInput = false;
    int frame = 0;             // the frame to show when paused or after a seek
    std::uint64_t seek = 0;    // bumped by every seek
    std::uint64_t version = 0;  // bumped by every change
};

// One change asked for by a page; unset fields keep their value.
struct SettingsChange {
    std::vector<std::pair<unsigned, float>> values;
    bool resetAll = false;
    int playing = -1;    // -1: unchanged, 0: pause, 1: play
    int showInput = -1;  // -1: unchanged, 0: the effect, 1: the input
    int frame = -1;      // -1: no seek
};

struct EncodedFrame {
    std::string png;
    int number = -1;
    bool exact = false;  // rendered from frame 0 on a fresh instance with these settings
    bool input = false;
    std::uint64_t version = 0;  // the settings it shows
    std::uint64_t serial = 0;   // 1, 2, 3 ... in publishing order
};

class Mailbox {
public:
    explicit Mailbox(LiveSettings initial);

    LiveSettings Settings() const;
    // Applies a change (defaults: the values a reset restores) and returns the new settings.
    LiveSettings Change(const SettingsChange& change, const std::vector<float>& defaults);

    // The render thread: waits until the settings version differs from `seen`, the page asks
    // for a full-size frame, a stop is asked, or the time runs out.
    void WaitForWork(std::uint64_t seen, std::chrono::milliseconds timeout);
    void Publish(EncodedFrame frame);
    // The latest frame once its serial is above `after`; false when none came in time.
    bool WaitFrame(std::uint64_t after, std::chrono::milliseconds timeout, EncodedFrame* out);

    // A page asks for the shown frame at full size; the render thread answers with the PNG.
    bool RequestFull(std::chrono::milliseconds timeout, EncodedFrame* out);
    bool FullWanted() const;
    void AnswerFull(EncodedFrame frame);

    void Stop();
    bool Stopping() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LiveSettings settings_;
    EncodedFrame latest_;
    std::uint64_t serial_ = 0;
    std::uint64_t fullAsked_ = 0, fullAnswered_ = 0;
    EncodedFrame full_;
    bool stopping_ = false;
};

}  // namespace ffrender

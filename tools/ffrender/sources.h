// Where the input frames come from: a held PNG, a folder of PNG frames, a video decoded by
// ffmpeg, or the built-in demo. Every source hands out premultiplied RGBA8 in GL row order,
// ready to upload, as a host's input texture holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffrender {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    // Frames available, or −1 when not known (a video that does not say) or endless.
    virtual int FrameCount() const = 0;
    // False for sources that give frames for ever (the demo, a held still).
    virtual bool HasEnd() const { return true; }
    // The source's own frame rate, 0 when it has none.
    virtual double FrameRate() const { return 0.0; }
    // Fills `pixels` (width × height × 4) with frame `index` (called with 0, 1, 2, ...).
    // *changed is false when the pixels are those of the previous call. Returns false at the
    // end of the input or on a failure (then *error is set).
    virtual bool Next(int index, double seconds, std::vector<std::uint8_t>* pixels, bool* changed,
                      std::string* error) = 0;
    virtual std::string Describe() const = 0;
    // A line about the timing of frames when rendered at `fps`, when the input has frames at
    // times of their own that the render does not keep; "" otherwise.
    virtual std::string TimingNote(double) const { return std::string(); }

protected:
    int width_ = 0, height_ = 0;
};

// Opens `path` (empty: the demo at demoWidth × demoHeight). False with a message when the
// input is missing, unreadable or of an unknown kind.
std::unique_ptr<FrameSource> OpenSource(const std::string& path, int demoWidth, int demoHeight, int maxFrames,
                                        std::string* error);

// The PNG files of a folder, sorted by name, without a contact sheet of ours.
std::vector<std::string> ListPngFiles(const std::string& folder);

}  // namespace ffrender

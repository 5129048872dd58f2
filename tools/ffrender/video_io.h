// Video in and out through the ffmpeg command: raw RGBA frames over a pipe, so no codec
// library is linked and every format ffmpeg knows is available.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ffrender/pixels.h"
#include "tools/ffrender/subprocess.h"

namespace ffrender {

// The message for a missing ffmpeg, naming the package to install.
std::string FfmpegMissingMessage(const std::string& what);
bool HaveFfmpeg();

struct VideoInfo {
    int width = 0, height = 0;
    double frameRate = 0.0;  // 0 when the file does not say
    int frameCount = -1;     // -1 when the file does not say
    std::string codec;
    bool alpha = false;         // the stream declares an alpha plane that only a library decoder keeps
    bool variableRate = false;  // frames at uneven times; frameRate is then their average
};

// False with a message when the file has no video stream ffmpeg can read: one that says
// whether it has none (an audio file), is damaged (ffprobe's words) or is no video at all.
bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error);

// The line that tells a variable-frame-rate clip is rendered at `fps`.
std::string VariableRateNote(const std::string& path, double fps);

// When a video ended after `decoded` of its declared frames: a message that it is damaged,
// with where ffprobe stops reading it; "" when ffprobe reads every frame it declares.
std::string CutShortMessage(const std::string& path, const VideoInfo& info, int decoded);

// Decodes a video as straight RGBA8 frames, rows top to bottom.
class VideoReader {
public:
    bool Open(const std::string& path, const VideoInfo& info, int maxFrames, std::string* error);
    // False at the end of the video; *error is set only when the decoder failed.
    bool Read(std::uint8_t* rgba, std::string* error);
    void Close();

private:
    Subprocess ffmpeg_;
    size_t frameBytes_ = 0;
};

// Encodes opaque RGB8 frames, rows top to bottom: H.264 MP4 (or MOV), or an animated GIF.
// The file appears at its path only once ffmpeg has finished it; a failure removes it.
class VideoWriter {
public:
    static bool SupportedExtension(const std::string& path);
    // H.264 in 4:2:0 needs an even width and height: an odd one is padded by a black column
    // or row. Returns the line that says so, or "" when the file keeps the render's size.
    static std::string PaddingNote(const std::string& path, int w, int h);
    bool Open(const std::string& path, int w, int h, double fps, std::string* error);
    bool Write(const std::uint8_t* rgb, std::string* error);
    // Ends the video: true once it is complete at its path.
    bool Close(std::string* error);
    // True when Close put the finished video at its path.
    bool committed() const { return committed_; }
    int frames() const { return frames_; }

private:
    Subprocess ffmpeg_;
    std::string path_;
    size_t frameBytes_ = 0;
    int frames_ = 0;
    bool open_ = false;
    bool committed_ = false;
};

}  // namespace ffrender

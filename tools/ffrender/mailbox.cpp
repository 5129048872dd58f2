/*
 * Settings travel from the pages to the renderer and encoded frames travel back, all under one
 * mutex and one condition variable. Each waiter compares a number it holds (version, serial or
 * ticket) with the current one, so a wake-up meant for another thread just sends it back to
 * waiting. New settings and frames overwrite the old ones without a queue, so a slow reader skips
 * the ones in between.
 */
#include "tools/ffrender/mailbox.h"

#include <utility>

namespace ffrender {

Mailbox::Mailbox(LiveSettings initial) : settings_(std::move(initial)) {}

LiveSettings Mailbox::Settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

LiveSettings Mailbox::Change(const SettingsChange& change, const std::vector<float>& defaults) {
    LiveSettings now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The reset goes first, so values in the same change land on top of the defaults.
        if (change.resetAll) settings_.values = defaults;
        for (const auto& [index, value] : change.values)
            if (index < settings_.values.size()) settings_.values[index] = value;
        if (change.playing >= 0) settings_.playing = change.playing == 1;
        if (change.showInput >= 0) settings_.showInput = change.showInput == 1;
        if (change.frame >= 0) {
            settings_.frame = change.frame;
            // Counted even when the frame number stays the same, so two seeks to frame 0 can be
            // told apart.
            ++settings_.seek;
        }
        ++settings_.version;
        now = settings_;
    }
    changed_.notify_all();
    return now;
}

void Mailbox::WaitForWork(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] {
        return stopping_ || settings_.version != seen || fullAsked_ != fullAnswered_;
    });
}

void Mailbox::Publish(EncodedFrame frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame.serial = ++serial_;
        latest_ = std::move(frame);
    }
    changed_.notify_all();
}

bool Mailbox::WaitFrame(std::uint64_t after, std::chrono::milliseconds timeout, EncodedFrame* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return stopping_ || latest_.serial > after; })) return false;
    // A stop also ends the wait; a newer frame is still handed over then, otherwise there is
    // nothing to return.
    if (latest_.serial <= after) return false;
    *out = latest_;
    return true;
}

bool Mailbox::RequestFull(std::chrono::milliseconds timeout, EncodedFrame* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = ++fullAsked_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, timeout, [&] { return stopping_ || fullAnswered_ >= ticket; })) return false;
    if (fullAnswered_ < ticket) return false;
    *out = full_;
    return true;
}

bool Mailbox::FullWanted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fullAsked_ != fullAnswered_;
}

void Mailbox::AnswerFull(EncodedFrame frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        full_ = std::move(frame);
        // One frame settles all requests made so far: with tickets 5 and 6 waiting, the count goes
        // to 6 and both return.
        fullAnswered_ = fullAsked_;
    }
    changed_.notify_all();
}

void Mailbox::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

bool Mailbox::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

}  // namespace ffrender

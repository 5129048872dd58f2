// Every failure the plugin reports, as one table of kinds and their texts, and the latch that
// says each kind once: a failure that persists (a target the driver refuses, a host that keeps
// sending frames without an input) would otherwise fill the log at the frame rate. A kind is
// said again only after the condition cleared and came back.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace diagnostics {

enum class Failure : unsigned char {
    GLLoading,
    InstantiateWithoutContext,
    FrameInOtherContext,
    NoInputTexture,
    EmptyInputTexture,
    EffectSetUp,
    ShaderStage,
    ProgramLink,
    UnknownUniform,
    TargetAllocation,
    TileAllocation,
    SharedTargetAllocation,
    PhysicsFramebuffer,
    RevealOff,
    ScaledOutputOff,
    DebrisOff,
    GLError,
    ProgramLeftUndeleted,
    SharedTargetLeftUndeleted,
    OwnerNotReleased,
    kCount
};

struct FailureMessage {
    Failure kind;
    // "{}" marks are replaced, in order, by the details the reporting site passes.
    const char* text;
};

// The row of `kind`.
const FailureMessage& MessageOf(Failure kind);
// The text of `kind` with its marks filled.
std::string FailureText(Failure kind, std::initializer_list<std::string> details = {});
// One line, always: for events that happen once by their nature (a compile at set-up, a
// release in the wrong context).
void Report(Failure kind, std::initializer_list<std::string> details = {});

// One per owner of a failure (an instance, a stage, the process): each kind is said on its
// first failure and then kept quiet until Clear says the condition is gone.
class FailureLatch {
public:
    FailureLatch() = default;
    FailureLatch(const FailureLatch&) = delete;
    FailureLatch& operator=(const FailureLatch&) = delete;

    // Says the failure unless this kind is already said; true when it said it.
    bool Fail(Failure kind, std::initializer_list<std::string> details = {});
    void Clear(Failure kind);
    bool Failing(Failure kind) const;

private:
    static std::uint32_t Bit(Failure kind) { return 1u << static_cast<unsigned>(kind); }
    // Atomic: the process-wide latch is reached from every host thread.
    std::atomic<std::uint32_t> said_{0};
};

// Failures that belong to no instance (loading GL, an instantiation refused before there is one).
FailureLatch& ProcessFailures();

}  // namespace diagnostics

/*
 * Turns a failure kind and its details into one log line. The kind doubles as the index of its row
 * in a constant table, which the compiler checks. Report fills in the row's text and logs it
 * unconditionally; FailureLatch::Fail reaches Report only while the kind's bit in an atomic mask
 * is clear, and Clear arms it again.
 */
#include "diagnostics/log/failures.h"

#include "diagnostics/log/log_output.h"

namespace diagnostics {

namespace {

constexpr FailureMessage kMessages[] = {
    {Failure::GLLoading, "GL functions could not be loaded from the current context: instances cannot start"},
    {Failure::InstantiateWithoutContext, "Instantiation refused: no GL context is current"},
    {Failure::FrameInOtherContext, "Frame refused: requested in another GL context than the instance was created in"},
    {Failure::NoInputTexture, "Frame refused: no input texture"},
    {Failure::EmptyInputTexture, "Frame refused: the input texture's size is unusable ({})"},
    {Failure::EffectSetUp, "Effect set-up failed: {}"},
    {Failure::ShaderStage, "{} Shader error: {}"},
    {Failure::ProgramLink, "Program {}: compile or link failed"},
    {Failure::UnknownUniform, "Program {}: no uniform named \"{}\" in its source"},
    {Failure::TargetAllocation, "Render target {}: allocation failed"},
    {Failure::TileAllocation, "Render target {}: allocation failed"},
    {Failure::SharedTargetAllocation, "Render target {}: allocation failed"},
    {Failure::PhysicsFramebuffer, "Render targets spring and physics cannot be drawn together: incomplete framebuffer"},
    {Failure::RevealOff, "Motion reveal off until the next GL initialisation: its program failed"},
    {Failure::ScaledOutputOff, "Scaled output off until the next GL initialisation: the upscale program failed"},
    {Failure::DebrisOff, "Debris layer off until the next GL initialisation: its programs failed"},
    {Failure::GLError, "GL error {} in the {} pass"},
    {Failure::ProgramLeftUndeleted, "Program {} left undeleted: its GL context is not current"},
    {Failure::SharedTargetLeftUndeleted, "Shared render target {} left undeleted: its GL context is not current"},
    {Failure::OwnerNotReleased, "{} destroyed without release: GL name {} leaked"},
};

static_assert(sizeof kMessages / sizeof kMessages[0] == static_cast<size_t>(Failure::kCount), "one row per kind");
// Bit shifts a 32-bit one by the kind's value, and a shift of 32 or more is undefined.
static_assert(static_cast<unsigned>(Failure::kCount) <= 32, "the latch holds one bit per kind");

// The row count alone would miss two swapped rows, which would give each kind the other's text.
constexpr bool RowsInOrder() {
    for (size_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; ++i)
        if (static_cast<size_t>(kMessages[i].kind) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "rows are indexed by kind");

}  // namespace

const FailureMessage& MessageOf(Failure kind) { return kMessages[static_cast<size_t>(kind)]; }

// With details "1282" and "main", the GLError text becomes "GL error 1282 in the main pass". A
// mark without a detail is dropped, and surplus details are ignored.
std::string FailureText(Failure kind, std::initializer_list<std::string> details) {
    const std::string text = MessageOf(kind).text;
    std::string out;
    auto detail = details.begin();
    size_t from = 0;
    for (size_t mark = text.find("{}"); mark != std::string::npos; mark = text.find("{}", from)) {
        out.append(text, from, mark - from);
        if (detail != details.end()) out += *detail++;
        from = mark + 2;
    }
    out.append(text, from, std::string::npos);
    return out;
}

void Report(Failure kind, std::initializer_list<std::string> details) { Log(FailureText(kind, details)); }

bool FailureLatch::Fail(Failure kind, std::initializer_list<std::string> details) {
    // One atomic step sets the bit and returns the old mask, so of several threads failing
    // together only one reports. For kind 3 the first call turns 0 into 8 and logs; the next finds
    // 8 and returns false.
    if (said_.fetch_or(Bit(kind)) & Bit(kind)) return false;
    Report(kind, details);
    return true;
}

void FailureLatch::Clear(Failure kind) { said_.fetch_and(~Bit(kind)); }

bool FailureLatch::Failing(Failure kind) const { return (said_.load() & Bit(kind)) != 0; }

FailureLatch& ProcessFailures() {
    // Never destroyed: hosts call while their process exits.
    static auto* latch = new FailureLatch();
    return *latch;
}

}  // namespace diagnostics

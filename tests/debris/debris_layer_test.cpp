// The debris layer in a running pipeline: when it runs, what it leaves untouched when it does
// not, pieces thrown off a moving keyed figure, the render-scale interplay, the compile latch
// and GL object hygiene.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/gl/scoped.h"
#include "framework/glsl/texts.h"
#include "pipeline/probe_effect.h"
#include "support/gl_fixture.h"

namespace {

using probe::Picture;
using probe::Texel;

constexpr double kFrame = 1.0 / 60.0;
constexpr int kPieces = 96;
constexpr float kNone = 0.f, kAuto = 1.f, kFragment = 2.f;

// One piece: the four stages' texels one after the other (pos, vel, life, grav, ...).
using Piece = std::array<float, 16>;
enum Field { kX = 0, kY = 1, kLife = 4, kSize = 8, kSpawned = 10, kDepth = 12 };

// A keyed figure (opaque ellipse) at (cx, 0.45) that the test moves sideways.
struct Figure {
    float cx = 0.3f, cy = 0.45f, rx = 0.12f, ry = 0.3f;
    Picture At(int w, int h) const { return Picture::Figure(w, h, cx, cy, rx, ry); }
    // Distance from the centre in radii: 1 on the outline.
    float Distance(float u, float v) const { return std::hypot((u - cx) / rx, (v - cy) / ry); }
};

class DebrisLayerTest : public probe::PipelineTest {
protected:
    static constexpr int kW = 128, kH = 48;

    probe::Probe& Open(const char* body = probe::kInputBody, int w = kW, int h = kH) {
        probe::Probe& p = MakeProbe();
        EXPECT_TRUE(p.Create(body, w, h));
        return p;
    }

    static std::vector<Piece> ReadState(const FXBase& effect) {
        std::vector<Piece> pieces(kPieces);
        std::vector<float> texels(kPieces * 4);
        for (int stage = 0; stage < 4; ++stage) {
            const RenderTarget& target = effect.debrisStateTarget(stage);
            if (!target.HasFramebuffer()) return {};
            ffgl::ScopedFramebuffer bind(target.framebuffer());
            glReadPixels(0, 0, kPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
            for (int i = 0; i < kPieces; ++i)
                for (int c = 0; c < 4; ++c) pieces[i][stage * 4 + c] = texels[i * 4 + c];
        }
        return pieces;
    }

    // The largest alpha of the debris layer's texels around (u, v): the spawn test samples it
    // with linear filtering.
    static float LayerAlphaNear(const FXBase& effect, float u, float v) {
        const RenderTarget* layer = effect.debrisLayerTarget();
        if (!layer) return -1.f;
        const int x = std::clamp(static_cast<int>(std::floor(u * static_cast<float>(layer->width()) - 0.5f)), 0, layer->width() - 2);
        const int y = std::clamp(static_cast<int>(std::floor(v * static_cast<float>(layer->height()) - 0.5f)), 0, layer->height() - 2);
        std::uint8_t texels[16];
        ffgl::ScopedFramebuffer bind(layer->framebuffer());
        glReadPixels(x, y, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        return std::max({texels[3], texels[7], texels[11], texels[15]}) / 255.f;
    }

    static int LiveCount(const std::vector<Piece>& pieces) {
        return static_cast<int>(
            std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p[kLife] > 0.f; }));
    }

    // Every output pixel is finite premultiplied colour: 0 <= rgb <= a <= 1.
    static ::testing::AssertionResult ValidPremultiplied(const probe::Probe& p) {
        const auto& px = p.pixels();
        for (size_t i = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            bool ok = std::isfinite(a) && a >= 0.f && a <= 1.f;
            for (int c = 0; c < 3; ++c)
                ok = ok && std::isfinite(px[i + c]) && px[i + c] >= 0.f && px[i + c] <= a + 1e-5f;
            if (!ok)
                return ::testing::AssertionFailure() << "pixel " << i / 4 << " = (" << px[i] << ", " << px[i + 1]
                                                     << ", " << px[i + 2] << ", " << a << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // Holds the figure still for the warm-up, then moves it right at 0.6 uv/s. Pieces spawn
    // from the moving frames on. Every frame must succeed and leave valid colour.
    static void MoveFigure(probe::Probe& p, Figure& figure, int stillFrames, int movingFrames, double* t) {
        for (int f = 0; f < stillFrames + movingFrames; ++f, *t += kFrame) {
            if (f >= stillFrames) figure.cx += 0.6f * static_cast<float>(kFrame);
            ASSERT_TRUE(p.Frame(figure.At(kW, kH), *t));
            ASSERT_TRUE(ValidPremultiplied(p));
        }
    }
};

// The layer runs only for a Material other than "None" with Debris above 0.001; otherwise
// nothing of it is created or advanced and the effect's own picture is the output.
TEST_F(DebrisLayerTest, RunsOnlyWithAMaterialAndEnoughDebris) {
    struct Case {
        const char* name;
        float material, debris;
        bool runs;
    } cases[] = {
        {"None with Debris 1", kNone, 1.f, false},
        {"Auto with Debris 0.001", kAuto, 0.001f, false},
        {"Auto with Debris 0.0011", kAuto, 0.0011f, true},
        {"Fragment with Debris 0.35", kFragment, 0.35f, true},
    };
    const Picture still = Figure{}.At(kW, kH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe::Probe& p = Open(probe::kSolidBlueBody);
        p.SetParam("Material", c.material);
        p.SetParam("Debris", c.debris);
        for (int f = 0; f < 2; ++f) ASSERT_TRUE(p.Frame(still, f * kFrame));
        EXPECT_EQ(p.effect().debrisFrameCounter(), c.runs ? 2 : 0);
        EXPECT_EQ(p.effect().debrisLayerTarget() != nullptr, c.runs);
        EXPECT_EQ(p.effect().debrisStateTarget(0).HasFramebuffer(), c.runs);
        // No piece has spawned off a still figure, so with or without the layer the output is
        // the effect's opaque blue, drawn over the whole viewport.
        for (float u : {0.1f, 0.5f, 0.9f}) {
            const Texel px = p.AtUV(u, 0.5f);
            EXPECT_NEAR(px[2], 1.f, 1e-3f);
            EXPECT_NEAR(px[3], 1.f, 1e-3f);
            EXPECT_NEAR(px[0], 0.f, 1e-3f);
        }
    }
}

// Pieces break off the moving edge of the keyed figure, fly out of it and show in the
// output where the effect itself is transparent.
TEST_F(DebrisLayerTest, PiecesSpawnAtTheMovingSilhouetteAndShowOutsideTheFigure) {
    probe::Probe& p = Open();
    p.SetParam("Material", kFragment);
    p.SetParam("Debris", 1.f);
    Figure figure;
    double t = 0.0;
    MoveFigure(p, figure, 4, 0, &t);
    EXPECT_EQ(LiveCount(ReadState(p.effect())), 0) << "a still figure throws nothing";

    int spawnedSeen = 0;
    for (int f = 0; f < 14; ++f, t += kFrame) {
        figure.cx += 0.6f * static_cast<float>(kFrame);
        ASSERT_TRUE(p.Frame(figure.At(kW, kH), t));
        ASSERT_TRUE(ValidPremultiplied(p));
        for (const Piece& piece : ReadState(p.effect())) {
            if (piece[kSpawned] < 0.5f) continue;
            ++spawnedSeen;
            // Spawned this frame: on the edge band of the silhouette (the effect's picture rides
            // the body with some lag, so a little outside the figure too), where the effect's
            // picture is opaque.
            const float d = figure.Distance(piece[kX], piece[kY]);
            EXPECT_GT(d, 0.4f) << "spawned deep inside the figure at (" << piece[kX] << ", " << piece[kY] << ")";
            EXPECT_LT(d, 1.35f) << "spawned away from the figure at (" << piece[kX] << ", " << piece[kY] << ")";
            EXPECT_GE(LayerAlphaNear(p.effect(), piece[kX], piece[kY]), 0.6f);
            EXPECT_EQ(piece[kLife], 1.f);
        }
    }
    EXPECT_GT(spawnedSeen, 0);
    EXPECT_GT(LiveCount(ReadState(p.effect())), 0);

    int shownOutside = 0;
    for (int y = 0; y < p.outputHeight(); ++y) {
        for (int x = 0; x < p.outputWidth(); ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(p.outputWidth()),
                        v = (static_cast<float>(y) + 0.5f) / static_cast<float>(p.outputHeight());
            if (figure.Distance(u, v) > 1.3f && p.At(x, y)[3] > 0.05f) ++shownOutside;
        }
    }
    EXPECT_GT(shownOutside, 0) << "no piece shows where the effect is transparent";
}

// Switching the layer off freezes the state; switching it on again continues from there.
TEST_F(DebrisLayerTest, SwitchedOffTheStateFreezesAndContinuesLater) {
    probe::Probe& p = Open();
    p.SetParam("Material", kFragment);
    p.SetParam("Debris", 1.f);
    Figure figure;
    double t = 0.0;
    MoveFigure(p, figure, 4, 10, &t);
    const auto before = ReadState(p.effect());
    ASSERT_GT(LiveCount(before), 0);
    const int counter = p.effect().debrisFrameCounter();
    const float clock = p.effect().debrisClock();

    struct Off {
        const char* name;
        float material, debris;
    } offs[] = {{"Material None", kNone, 1.f}, {"Debris 0.001", kFragment, 0.001f}};
    for (const Off& off : offs) {
        SCOPED_TRACE(off.name);
        p.SetParam("Material", off.material);
        p.SetParam("Debris", off.debris);
        MoveFigure(p, figure, 0, 3, &t);
        EXPECT_EQ(ReadState(p.effect()), before);
        EXPECT_EQ(p.effect().debrisFrameCounter(), counter);
        EXPECT_EQ(p.effect().debrisClock(), clock);
    }

    p.SetParam("Material", kFragment);
    p.SetParam("Debris", 1.f);
    MoveFigure(p, figure, 0, 1, &t);
    EXPECT_EQ(p.effect().debrisFrameCounter(), counter + 1);
    EXPECT_NE(ReadState(p.effect()), before);
}

// Pieces in flight are drawn by whatever material is chosen now, and every look leaves valid
// premultiplied colour.
TEST_F(DebrisLayerTest, EveryMaterialDrawsPiecesInFlightAsValidColour) {
    probe::Probe& p = Open();
    p.SetParam("Material", kFragment);
    p.SetParam("Debris", 1.f);
    Figure figure;
    double t = 0.0;
    MoveFigure(p, figure, 4, 10, &t);
    ASSERT_GT(LiveCount(ReadState(p.effect())), 0);
    for (int label = 2; label <= 11; ++label) {
        SCOPED_TRACE("Material " + std::to_string(label));
        p.SetParam("Material", static_cast<float>(label));
        MoveFigure(p, figure, 0, 1, &t);
    }
}

// With the render scale at 50 % the effect pass draws into the debris layer at the render
// size; no scaled target is taken, so no upscale pass can run, and the debris draw fills the
// whole host viewport.
TEST_F(DebrisLayerTest, HalfRenderScaleDrawsIntoTheLayerAndTheDrawMakesTheOutput) {
    const size_t entriesBefore = TargetRegistry::EntryCount();
    probe::Probe& p = Open(probe::kSolidBlueBody, 64, 48);
    p.SetParam("Material", kAuto);
    p.SetParam("Debris", 0.35f);
    p.SetParam("Render_Scale", 3.f);  // "50%"
    ASSERT_TRUE(p.Frame(Figure{}.At(64, 48), 0.0));
    const RenderTarget* layer = p.effect().debrisLayerTarget();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->width(), 32);
    EXPECT_EQ(layer->height(), 24);
    EXPECT_EQ(TargetRegistry::EntryCount(), entriesBefore + 1) << "only the debris layer is in the registry";
    EXPECT_EQ(p.effect().debrisFrameCounter(), 1);
    for (int y = 0; y < p.outputHeight(); y += 7) {
        for (int x = 0; x < p.outputWidth(); x += 7) {
            const Texel px = p.At(x, y);
            ASSERT_NEAR(px[2], 1.f, 1e-3f) << x << ", " << y;
            ASSERT_NEAR(px[3], 1.f, 1e-3f) << x << ", " << y;
        }
    }
}

// The draw shades only the 16 x 16 tiles whose bin holds a piece; every other pixel is the
// effect's own picture, as the draw would have written it with no piece near. A second
// instance runs the same frames with a draw that paints every pixel it shades magenta, which
// shows the tiles shaded. At half render scale the layer is upscaled by linear filtering, and
// a viewport placed off the framebuffer's corner must carry the tiles and the picture with it;
// the figure sits on a gradient, so a picture shifted by a pixel shows.
TEST_F(DebrisLayerTest, TheDrawShadesOnlyTilesWithAPieceAndLeavesTheRestTheEffectsPicture) {
    constexpr int kTile = 16;
    static const char kOnGradient[] =
        "void main() { vec2 p = i_uv / maxUV; vec4 s = srcPM(p);"
        " fragColor = s + vec4(0.5 * p, 0.0, 0.5) * (1.0 - s.a); }\n";
    const std::string drawText = kDebrisDrawFS;
    const std::string marked =
        drawText.substr(0, drawText.rfind('}')) + "    fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
    struct Case {
        const char* name;
        float renderScale;
        int x, y;  // the host viewport's origin in the output
    } cases[] = {{"full render scale", 1.f, 0, 0}, {"half render scale, viewport off the corner", 3.f, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe::Probe& real = Open(kOnGradient, kW, kH);
        probe::Probe& marker = Open(kOnGradient, kW, kH);
        marker.effect().OverrideDebrisFragment(2, marked.c_str());
        for (probe::Probe* p : {&real, &marker}) {
            p->SetParam("Material", kFragment);
            p->SetParam("Debris", 1.f);
            p->SetParam("Render_Scale", c.renderScale);
            p->SetHostViewport(kW, kH, kW + c.x, kH + c.y, c.x, c.y);
        }
        Figure figure;
        double t = 0.0;
        for (int f = 0; f < 16; ++f, t += kFrame) {
            if (f >= 4) figure.cx += 0.6f * static_cast<float>(kFrame);
            ASSERT_TRUE(real.Frame(figure.At(kW, kH), t));
            ASSERT_TRUE(marker.Frame(figure.At(kW, kH), t));
        }
        const auto pieces = ReadState(real.effect());
        ASSERT_EQ(pieces, ReadState(marker.effect())) << "the two instances ran apart";
        ASSERT_GT(LiveCount(pieces), 0);

        auto isMarked = [&](int x, int y) {
            const Texel px = marker.At(c.x + x, c.y + y);
            return px[0] == 1.f && px[1] == 0.f && px[2] == 1.f && px[3] == 1.f;
        };
        // Whole tiles, counted from the viewport's corner, are shaded or not.
        int shadedTiles = 0, emptyTiles = 0;
        for (int ty = 0; ty * kTile < kH; ++ty) {
            for (int tx = 0; tx * kTile < kW; ++tx) {
                const bool shaded = isMarked(tx * kTile, ty * kTile);
                (shaded ? shadedTiles : emptyTiles) += 1;
                for (int y = ty * kTile; y < std::min(kH, ty * kTile + kTile); ++y)
                    for (int x = tx * kTile; x < std::min(kW, tx * kTile + kTile); ++x)
                        ASSERT_EQ(isMarked(x, y), shaded) << "tile (" << tx << ", " << ty << ") at pixel " << x << ", " << y;
            }
        }
        EXPECT_GT(shadedTiles, 0);
        EXPECT_GT(emptyTiles, 0) << "the draw shaded the whole picture";

        // Every live piece whose centre is in view has its tile shaded.
        for (const Piece& piece : pieces) {
            if (piece[kLife] <= 0.f) continue;
            const float persp = 2.f / std::max(2.f + piece[kDepth], 0.35f);
            const float u = 0.5f + (piece[kX] - 0.5f) * persp, v = 0.5f + (piece[kY] - 0.5f) * persp;
            if (u < 0.f || u >= 1.f || v < 0.f || v >= 1.f) continue;
            const int x = static_cast<int>(u * kW), y = static_cast<int>(v * kH);
            EXPECT_TRUE(isMarked(x, y)) << "piece at (" << u << ", " << v << ") not shaded";
        }

        // Outside the shaded tiles the real draw's output is the layer, upscaled by linear
        // filtering when it is smaller than the viewport.
        const RenderTarget* layer = real.effect().debrisLayerTarget();
        ASSERT_NE(layer, nullptr);
        const int lw = layer->width(), lh = layer->height();
        EXPECT_EQ(lw, c.renderScale > 1.f ? kW / 2 : kW);
        std::vector<std::uint8_t> texels(static_cast<size_t>(lw * lh * 4));
        {
            ffgl::ScopedFramebuffer bind(layer->framebuffer());
            glReadPixels(0, 0, lw, lh, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        auto texel = [&](int x, int y, int channel) {
            x = std::clamp(x, 0, lw - 1);
            y = std::clamp(y, 0, lh - 1);
            return static_cast<float>(texels[static_cast<size_t>((y * lw + x) * 4 + channel)]) / 255.f;
        };
        int compared = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (isMarked(x, y)) continue;
                const float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(lw) / kW - 0.5f;
                const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(lh) / kH - 0.5f;
                const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
                const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
                const Texel got = real.At(c.x + x, c.y + y);
                for (int ch = 0; ch < 4; ++ch) {
                    const float want = (texel(x0, y0, ch) * (1.f - fx) + texel(x0 + 1, y0, ch) * fx) * (1.f - fy) +
                                       (texel(x0, y0 + 1, ch) * (1.f - fx) + texel(x0 + 1, y0 + 1, ch) * fx) * fy;
                    ASSERT_NEAR(got[ch], want, 2e-3f) << "pixel " << x << ", " << y << " channel " << ch;
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, 0);
    }
}

// A debris program that does not compile latches the layer off until the next GL release;
// frames go on through the scaled or the direct path.
TEST_F(DebrisLayerTest, FailedCompileLatchesAndFramesTakeTheOtherPaths) {
    probe::Probe& p = Open(probe::kSolidBlueBody, 64, 48);
    p.effect().OverrideDebrisFragment(2, "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = oops; }\n");
    p.SetParam("Material", kAuto);
    p.SetParam("Debris", 1.f);
    const Picture picture = Figure{}.At(64, 48);
    const size_t entriesBefore = TargetRegistry::EntryCount();

    struct Step {
        const char* name;
        float renderScale;
        size_t registryEntries;  // the scaled target appears on the scaled path
    } steps[] = {{"direct", 1.f, 0}, {"scaled", 3.f, 1}, {"direct again", 1.f, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        p.SetParam("Render_Scale", step.renderScale);
        ASSERT_TRUE(p.Frame(picture, 0.0));
        EXPECT_TRUE(p.effect().debrisSetupFailed());
        EXPECT_EQ(p.effect().debrisLayerTarget(), nullptr);
        EXPECT_EQ(p.effect().debrisFrameCounter(), 0);
        EXPECT_EQ(TargetRegistry::EntryCount(), entriesBefore + step.registryEntries);
        EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[2], 1.f, 1e-3f);
        EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[3], 1.f, 1e-3f);
    }

    // A GL release clears the latch; the next frame compiles again.
    p.effect().OverrideDebrisFragment(2, nullptr);
    p.effect().DeInitGL();
    EXPECT_FALSE(p.effect().debrisSetupFailed());
    ASSERT_EQ(p.effect().InitGL({0, 0, 64, 48}), ffgl::kSuccess);
    ASSERT_TRUE(p.Frame(picture, kFrame));
    EXPECT_NE(p.effect().debrisLayerTarget(), nullptr);
    EXPECT_EQ(p.effect().debrisFrameCounter(), 1);
}

// Debris frames at two render sizes, then release: no GL object is left in the context.
TEST_F(DebrisLayerTest, CreateAndDestroyLeaveNoGLObject) {
    const auto baseline = testsupport::CountGLObjects();
    {
        probe::Probe& p = Open(probe::kInputBody, 64, 48);
        p.SetParam("Material", kAuto);
        p.SetParam("Debris", 1.f);
        const Picture picture = Figure{}.At(64, 48);
        for (float scale : {1.f, 3.f}) {
            p.SetParam("Render_Scale", scale);
            ASSERT_TRUE(p.Frame(picture, 0.0));
        }
        EXPECT_NE(p.effect().debrisLayerTarget(), nullptr);
        p.Release();
    }
    EXPECT_EQ(testsupport::CountGLObjects(), baseline);
}

}  // namespace

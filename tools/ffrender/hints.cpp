/*
 * Looks for combinations of settings that would have little or no effect and returns advice as
 * text; it changes no setting. SettingHints resolves each parameter through Values and, for a luma
 * key, measures the first input frame with the histogram functions. A swept parameter has no
 * single value, so the hints that depend on its fixed value are held back.
 */
#include "tools/ffrender/hints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffrender {
namespace {

// The value a parameter will have: the last setting of it, else its default.
struct Values {
    // Both are references, so the lists must outlive this object.
    const std::vector<host::ParamInfo>& params;
    const std::vector<ParamSetting>& settings;

    const host::ParamInfo* Find(const std::string& name) const {
        for (const host::ParamInfo& p : params)
            if (p.name == name) return &p;
        return nullptr;
    }
    bool IsSet(const host::ParamInfo& p) const {
        return std::any_of(settings.begin(), settings.end(), [&](const ParamSetting& s) { return s.index == p.index; });
    }
    float Value(const host::ParamInfo& p) const {
        float v = p.defaultValue;
        // The loop runs to the end without stopping, which lets a later setting replace an earlier
        // one.
        for (const ParamSetting& s : settings)
            if (s.index == p.index) v = s.value;
        return v;
    }
    std::string Label(const host::ParamInfo& p) const {
        const long i = std::lround(Value(p));
        // An index outside the labels gives an empty string, which matches none of the labels
        // tested in SettingHints.
        return i >= 0 && static_cast<size_t>(i) < p.labels.size() ? p.labels[static_cast<size_t>(i)] : std::string();
    }
};

bool Contains(const std::vector<unsigned>& list, const host::ParamInfo* p) {
    return p && std::find(list.begin(), list.end(), p->index) != list.end();
}

// Above this share of the first frame passing the luma key, the background is keyed in too.
constexpr float kMostOfTheFrame = 0.8f;
// The share a suggested Luma Key lets through: a performer rarely fills more of a frame.
constexpr float kSuggestedShare = 0.4f;

// Luminance histogram (256 bins) of the straight colours of the pixels with any coverage,
// weighted as the effect's mask shader weighs them.
std::vector<size_t> LumaHistogram(const std::vector<std::uint8_t>& rgba, size_t* pixels) {
    std::vector<size_t> bins(256, 0);
    *pixels = rgba.size() / 4;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float a = rgba[i + 3];
        // Fully transparent pixels enter no bin, which also avoids dividing by zero, but they
        // remain in the pixel total, so shares are of the whole frame.
        if (a <= 0.f) continue;
        // Dividing by alpha undoes the premultiplication: grey 64 at alpha 128 has luminance 0.5.
        const float y = (0.299f * rgba[i] + 0.587f * rgba[i + 1] + 0.114f * rgba[i + 2]) / a;
        ++bins[static_cast<size_t>(std::clamp(std::lround(y * 255.f), 0L, 255L))];
    }
    return bins;
}

std::string Percent(float share) { return std::to_string(std::lround(share * 100.f)) + "%"; }

std::string TwoDecimals(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

}  // namespace

float LumaKeyedShare(const std::vector<std::uint8_t>& rgba, float key) {
    size_t pixels = 0;
    const std::vector<size_t> bins = LumaHistogram(rgba, &pixels);
    if (pixels == 0) return 0.f;
    size_t passing = 0;
    // The comparison is strict, so a bin exactly at the key does not pass: a key of 0.5 lets bins
    // 128 to 255 through.
    for (size_t b = 0; b < bins.size(); ++b)
        if (static_cast<float>(b) / 255.f > key) passing += bins[b];
    return static_cast<float>(passing) / static_cast<float>(pixels);
}

float LumaKeyForShare(const std::vector<std::uint8_t>& rgba, float share) {
    size_t pixels = 0;
    const std::vector<size_t> bins = LumaHistogram(rgba, &pixels);
    size_t passing = 0;
    // Goes from the brightest bin down and returns the first one that would push the count over
    // the share. The strict test in LumaKeyedShare then excludes that bin. With 3 of 10 pixels in
    // bin 200, 4 in bin 100 and a share of 0.4, bin 100 would make 7, so the key is 100 / 255 and
    // 3 pixels pass.
    for (size_t b = bins.size(); b-- > 0;) {
        if (static_cast<float>(passing + bins[b]) > share * static_cast<float>(pixels))
            return static_cast<float>(b) / 255.f;
        passing += bins[b];
    }
    // Reached when all the binned pixels together stay within the share, as in a mostly
    // transparent frame.
    return 0.f;
}

bool IsOpaque(const std::vector<std::uint8_t>& rgba) {
    // Steps through the alpha bytes only; an empty picture counts as opaque.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return false;
    return true;
}

std::vector<std::string> SettingHints(const std::vector<host::ParamInfo>& params,
                                      const std::vector<ParamSetting>& settings, const std::vector<unsigned>& swept,
                                      bool inputOpaque, const std::vector<std::uint8_t>* firstInput) {
    std::vector<std::string> hints;
    const Values values{params, settings};
    // A plugin without a parameter of this name gives null, and the hints that need it are
    // skipped.
    const host::ParamInfo* scope = values.Find("Scope");
    const host::ParamInfo* source = values.Find("Mask_Source");
    if (scope && source && !Contains(swept, scope)) {
        const std::string lumaKey = "--param \"Mask Source=Luma Key\"";
        // At most one of these two hints is given. The second accepts any label that starts with
        // "Alpha".
        if (values.Label(*scope) == "Full Frame") {
            hints.push_back("Scope is Full Frame: the whole picture counts as the performer, so no columns rise; add "
                            "--param Scope=Person" +
                            (inputOpaque ? " " + lumaKey + " for this opaque input" : std::string(" for a keyed input")));
        } else if (inputOpaque && values.Label(*source).rfind("Alpha", 0) == 0 && !Contains(swept, source)) {
            hints.push_back(
                "the input has no transparency, so Mask Source Alpha makes the whole picture the performer and no "
                "columns rise; add " +
                lumaKey + " (a performer brighter than the background) or use a keyed input");
        }
    }
    const host::ParamInfo* key = values.Find("Luma_Key");
    // Needs a first frame to measure, and all three parameters fixed, since the measured share
    // holds for one key value only.
    if (firstInput && scope && source && key && values.Label(*scope) == "Person" &&
        values.Label(*source) == "Luma Key" && !Contains(swept, scope) && !Contains(swept, source) &&
        !Contains(swept, key)) {
        const float share = LumaKeyedShare(*firstInput, values.Value(*key));
        if (share > kMostOfTheFrame)
            hints.push_back("Luma Key " + TwoDecimals(values.Value(*key)) + " lets " + Percent(share) +
                            " of the first frame through, so the background counts as the performer; raise it, e.g. "
                            "--param \"Luma Key=" +
                            TwoDecimals(LumaKeyForShare(*firstInput, kSuggestedShare)) + "\"");
    }
    const host::ParamInfo* debris = values.Find("Debris");
    const host::ParamInfo* material = values.Find("Material");
    // Debris must have been set or swept explicitly, so a default above zero brings no hint. A
    // sweep counts whatever its values; a fixed setting must exceed 0.001.
    if (debris && material && (values.IsSet(*debris) || Contains(swept, debris)) && !Contains(swept, material) &&
        values.Label(*material) == "None" && (Contains(swept, debris) || values.Value(*debris) > 0.001f))
        hints.push_back("Debris does nothing while Material is None; add --param Material=Auto (or another material)");
    return hints;
}

}  // namespace ffrender

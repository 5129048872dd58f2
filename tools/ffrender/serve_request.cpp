/*
 * Checks text from outside and turns it into plain structs, so later code can use the result
 * without knowing JSON or address syntax. ParseSettingsChange walks the fields of a request, hands
 * parameter values to ReadValue and switches to ReadFlag, and collects the outcome in a local
 * SettingsChange. ParseListenAddress splits an address at its port. Both stop at the first
 * problem, leave one message in the caller's error string and write their result only once
 * everything has passed.
 */
#include "tools/ffrender/serve_request.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ffrender {
namespace {

using nlohmann::json;

// Returns false so that a check can report and leave in one statement. The error pointer is
// written unconditionally, so callers must supply one.
bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

std::string RangeText(const host::ParamInfo& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%g .. %g", static_cast<double>(p.min), static_cast<double>(p.max));
    return text;
}

// A label becomes its position in the label list, matched exactly, case included, with the first
// match winning. Other input becomes a number that must pass the range check, booleans too, as 0
// or 1.
bool ReadValue(const host::ParamInfo& p, const json& v, float* out, std::string* error) {
    const std::string name = "\"" + p.name + "\"";
    if (p.type == ffgl::kParamOption && v.is_string()) {
        const std::string label = v.get<std::string>();
        for (size_t i = 0; i < p.labels.size(); ++i)
            if (p.labels[i] == label) {
                *out = static_cast<float>(i);
                return true;
            }
        return Fail(error, name + " has no option \"" + label + "\"");
    }
    double number = 0.0;
    if (v.is_boolean() && p.type == ffgl::kParamBoolean)
        number = v.get<bool>() ? 1.0 : 0.0;
    else if (v.is_number())
        number = v.get<double>();
    else
        return Fail(error, name + " wants a number" + (p.type == ffgl::kParamOption ? " or a label" : ""));
    // NaN makes both comparisons false, hence the separate finite test. Comparing as double checks
    // the number as sent, before narrowing to float could round it onto a limit.
    if (!std::isfinite(number) || number < static_cast<double>(p.min) || number > static_cast<double>(p.max))
        return Fail(error, name + " takes " + RangeText(p) + ", not " + v.dump());
    // 2.0 passes as index 2, while 2.5 is refused rather than rounded to a neighbouring option.
    if (p.type == ffgl::kParamOption && number != std::floor(number))
        return Fail(error, name + " takes an option's index (a whole number), not " + v.dump());
    *out = static_cast<float>(number);
    return true;
}

bool ReadFlag(const json& v, const char* field, int* out, std::string* error) {
    if (!v.is_boolean()) return Fail(error, std::string("\"") + field + "\" wants true or false");
    *out = v.get<bool>() ? 1 : 0;
    return true;
}

}  // namespace

bool ParseSettingsChange(const std::string& body, const std::vector<host::ParamInfo>& params, int frameCount,
                         SettingsChange* out, std::string* error) {
    if (body.size() > kMaxRequestBytes) return Fail(error, "the request is too large");
    // With exceptions turned off, malformed text yields a discarded value, which the next check
    // turns into an ordinary error.
    const json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded()) return Fail(error, "the request is not JSON");
    if (!doc.is_object()) return Fail(error, "the request is not a JSON object");
    SettingsChange change;
    for (const auto& [key, v] : doc.items()) {
        if (key == "values") {
            if (!v.is_object()) return Fail(error, "\"values\" wants an object of NAME: VALUE");
            for (const auto& [name, value] : v.items()) {
                // This is a position in params; what gets stored below is the parameter's own
                // p.index.
                const int index = host::Plugin::FindParam(params, name);
                if (index < 0) return Fail(error, "no parameter \"" + name + "\"");
                const host::ParamInfo& p = params[static_cast<size_t>(index)];
                float f = 0.f;
                if (!ReadValue(p, value, &f, error)) return false;
                change.values.emplace_back(p.index, f);
            }
        } else if (key == "reset") {
            int reset = 0;
            if (!ReadFlag(v, "reset", &reset, error)) return false;
            change.resetAll = reset == 1;
        } else if (key == "playing") {
            if (!ReadFlag(v, "playing", &change.playing, error)) return false;
        } else if (key == "view") {
            // A value that isn't a string compares unequal to both words and so ends in the error.
            if (v == "input")
                change.showInput = 1;
            else if (v == "output")
                change.showInput = 0;
            else
                return Fail(error, "\"view\" is \"input\" or \"output\"");
        } else if (key == "frame") {
            // The type test must come first, because get would throw on a string. With 100 frames,
            // 99 is accepted and 100 refused; 3.0 is refused as not an integer.
            if (!v.is_number_integer() || v.get<long long>() < 0 || (frameCount > 0 && v.get<long long>() >= frameCount))
                return Fail(error, "\"frame\" wants a frame number from 0" +
                                       (frameCount > 0 ? " to " + std::to_string(frameCount - 1) : std::string()));
            change.frame = static_cast<int>(v.get<long long>());
        } else {
            // Refusing unknown fields makes a misspelt one show up as an error instead of a change
            // that silently does nothing.
            return Fail(error, "unknown field \"" + key + "\"");
        }
    }
    std::sort(change.values.begin(), change.values.end());  // by index, whatever the order in the text
    *out = change;
    return true;
}

bool ParseListenAddress(const std::string& text, ListenAddress* out, std::string* error) {
    const std::string usage = "--listen wants ADDRESS:PORT, e.g. 127.0.0.1:8642 (port 0: any free port), not \"" +
                              text + "\"";
    // The last colon is the separator, since an IPv6 address has its own: "[::1]:8642" splits into
    // "[::1]" and "8642".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return Fail(error, usage);
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return Fail(error, usage);
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // An IPv6 address without brackets is ambiguous: the end of "::1:8642" could be a port or
        // part of the address.
        return Fail(error, usage);
    }
    const std::string port = text.substr(colon + 1);
    // strtol would accept signs and leading spaces, so only digits get through. Five of them reach
    // at most 99999, which fits a long and leaves the upper limit to the next check.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return Fail(error, usage);
    const long number = std::strtol(port.c_str(), nullptr, 10);
    if (number > 65535) return Fail(error, usage);
    if (host.find_first_of(" /\\") != std::string::npos) return Fail(error, usage);
    out->host = host;
    out->port = static_cast<int>(number);
    return true;
}

// Compares text without resolving names, and expects the host as ParseListenAddress stores it:
// "::1" matches, "[::1]" doesn't.
bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace ffrender

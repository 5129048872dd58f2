// What the serve page may ask for, checked before anything acts on it: a settings change
// as JSON, and the address to listen on.
#pragma once

#include <string>
#include <vector>

#include "tools/ffrender/mailbox.h"
#include "tools/host/host.h"

namespace ffrender {

// Requests larger than this are refused before they are read.
constexpr size_t kMaxRequestBytes = 16 * 1024;

// Reads {"values": {NAME: VALUE, ...}, "reset": true, "playing": BOOL, "view": "input" |
// "output", "frame": N}, every field optional. NAME is a parameter's name or display name;
// VALUE a number in its range, or for an option its label or index, for a boolean also
// true/false. `frameCount` ≤ 0: the length is not known. False with a message on anything else.
bool ParseSettingsChange(const std::string& body, const std::vector<host::ParamInfo>& params, int frameCount,
                         SettingsChange* out, std::string* error);

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8642;  // 0: any free port
};

// Reads ADDR:PORT (an IPv4 address, "localhost", or [IPv6]) with PORT 0 .. 65535.
bool ParseListenAddress(const std::string& text, ListenAddress* out, std::string* error);
bool IsLoopback(const std::string& host);

}  // namespace ffrender

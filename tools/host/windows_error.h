// The system's own words for a Windows error code, for messages that a user reads.
#pragma once

#include <string>

namespace host {

// The text FormatMessage gives for `code` (GetLastError's value), trimmed; "" when it has none.
std::string WindowsErrorText(unsigned long code);

}  // namespace host

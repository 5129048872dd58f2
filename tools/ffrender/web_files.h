// The serve page's files (tools/ffrender/web/), embedded byte for byte at build time.
#pragma once

extern const char kWebIndexHtml[];
extern const char kWebAppJs[];
extern const char kWebStyleCss[];

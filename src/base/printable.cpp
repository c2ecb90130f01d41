/*
 * Escapes control bytes and backslashes in outside text before it is printed.
 */
#include "base/printable.h"

#include <cstdio>

namespace {

void escape(unsigned char c, std::string& shown) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    shown += escaped;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string shown;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next =
            i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // UTF-8 encodes C1 controls as 0xc2 followed by a byte from 0x80 to 0x9f. Both bytes are
        // escaped and the second is skipped. At the end of the text, next is 0, so a trailing 0xc2
        // is kept.
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            escape(c, shown);
            escape(next, shown);
            ++i;
        } else if (c < 0x20 || c == 0x7f || c == '\\') {
            escape(c, shown);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

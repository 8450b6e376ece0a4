/*
 * Converts between Xerces' UTF-16 XMLCh strings and UTF-8 std::string, writing U+FFFD for any
 * unpaired surrogate or malformed byte sequence. It also implements the parser's error handler,
 * which flags whether warnings or errors were seen and logs each error and fatal error with its
 * file, line and column.
 */
#include "input/DOMTreeErrorReporter.h"

#include <cstdio>

#include "core/Log.h"

namespace lowthrust {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    // The caller must pass at most 0x10FFFF, which xmlToUtf8 ensures; e.g. U+00E9 becomes C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // E.g. U+1F600 leaves 0xF600, which splits into the pair D83D DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

void report(const char* kind, const xercesc::SAXParseException& e) {
    const std::string file = xmlToUtf8(e.getSystemId());
    const std::string message = xmlToUtf8(e.getMessage());
    // Line and column are cast to unsigned long long so that %llu matches whatever integer type
    // the exception returns.
    log::printf(log::Level::Error, log::Stream::Err, "%s at file \"%s\", line %llu, column %llu\n   Message: %s\n",
                kind, file.c_str(), static_cast<unsigned long long>(e.getLineNumber()),
                static_cast<unsigned long long>(e.getColumnNumber()), message.c_str());
}

}  // namespace

std::string xmlToUtf8(const XMLCh* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const XMLCh* p = text; *p != 0; ++p) {
        char32_t c = *p;
        // Reading p[1] is allowed because *p is non-zero, so at worst the terminator follows; a
        // terminator fails the range test and the lone high surrogate is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToXml(const std::string& text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t k = 0;
    while (k < n) {
        const unsigned char b = s[k];
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3, minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead byte of 0xF8 or more, yields one replacement
            // and advances one byte.
            appendUtf16(out, kReplacement);
            ++k;
            continue;
        }
        std::size_t j = 1;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            // Stops at the end of the text or at the first byte that is not of the form 10xxxxxx.
            if (k + j >= n || (s[k + j] & 0xC0) != 0x80) break;
            c = (c << 6) | (s[k + j] & 0x3F);
        }
        // Refuses truncated sequences, overlong forms (C0 80 decodes to 0, below the minimum
        // 0x80), values past U+10FFFF and encoded surrogates.
        if (j <= static_cast<std::size_t>(extra) || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // j is at least 1, so the loop always advances; e.g. C3 28 gives one replacement, then
            // '(' decodes on its own.
            appendUtf16(out, kReplacement);
            k += j;  // skip the bytes of the broken sequence read so far
            continue;
        }
        appendUtf16(out, c);
        k += j;
    }
    return out;
}

// Warnings are only flagged, not logged.
void DOMTreeErrorReporter::warning(const xercesc::SAXParseException&) { fSawWarnings = true; }

void DOMTreeErrorReporter::error(const xercesc::SAXParseException& e) {
    fSawErrors = true;
    report("Error", e);
}

void DOMTreeErrorReporter::fatalError(const xercesc::SAXParseException& e) {
    fSawErrors = true;
    report("Fatal Error", e);
}

// Only the error flag is cleared; fSawWarnings keeps its value.
void DOMTreeErrorReporter::resetErrors() { fSawErrors = false; }

}  // namespace lowthrust

#pragma once

#include <cstddef>

/** Checks on raw bytes from outside (a host's state, a downloaded feed, a settings file) before
    the framework's text readers see them: those readers decode loosely and can be misled by bytes
    that are not well-formed UTF-8. */
namespace TextBytes
{
    /** True when the bytes are well-formed UTF-8: no stray continuation bytes, no over-long forms,
        no surrogates, nothing beyond U+10FFFF and no sequence cut off at the end. */
    bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
} // namespace TextBytes

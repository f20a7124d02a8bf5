/*
 * Checks the bytes in one pass. Each lead byte sets how many continuation bytes follow and the
 * range the first of them must fall in, and the check fails at the first byte that breaks that
 * pattern. Empty input passes.
 */
#include "TextBytes.h"

namespace TextBytes
{
    bool isValidUtf8 (const char* text, size_t numBytes) noexcept
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text);
        size_t i = 0;

        while (i < numBytes)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The allowed range of the second byte excludes over-long forms, surrogates and
            // values beyond U+10FFFF; later bytes are plain continuation bytes.
            size_t extra = 0;
            // Leads 0x80 to 0xc1 and from 0xf5 up fall to the final else: stray continuation
            // bytes, two-byte leads that could only be over-long, and leads beyond U+10FFFF. The
            // check after the chain rejects a lead without enough bytes behind it, such as 0xe2 as
            // the last byte but one.
            unsigned char low = 0x80, high = 0xbf;

            // clang-format off
            if (lead >= 0xc2 && lead <= 0xdf)        extra = 1;
            else if (lead == 0xe0)                   { extra = 2; low = 0xa0; }
            else if (lead == 0xed)                   { extra = 2; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef)   extra = 2;
            else if (lead == 0xf0)                   { extra = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)   extra = 3;
            else if (lead == 0xf4)                   { extra = 3; high = 0x8f; }
            else                                     return false;
            // clang-format on

            if (numBytes - i <= extra || bytes[i + 1] < low || bytes[i + 1] > high)
                return false;

            // The third and fourth bytes need only the continuation pattern 10xxxxxx.
            for (size_t k = 2; k <= extra; ++k)
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }
} // namespace TextBytes

#pragma once

#include <juce_core/juce_core.h>

/** What must hold for any bytes that reach the plug-in from outside: a host's state blob, a
    downloaded feed body, the update folder's two files. Shared by the fuzz targets and by the test
    that replays their corpus. Each check returns an empty text when everything holds, else what
    failed. A crash, a hang or a sanitizer report is a failure too, reported by whoever runs it. */
namespace fuzzchecks
{
    /** Restores the bytes as a state into a processor, saves, restores that save into a second
        processor and saves again: both saves must be equal, both processors must hold the same
        values, and a block processed after the restore must be finite. */
    juce::String checkStateBlob (const void* data, size_t size);

    /** Reads the bytes as a downloaded feed body the way the update service does. A release it
        offers must be a valid record whose address is HTTPS, or plain HTTP to this machine's
        loopback with a numeric port and no user information; a valid feed must read back from its
        cached text offering the same release. */
    juce::String checkFeedBody (const void* data, size_t size);

    /** Writes the bytes as both update files in the update folder (the caller points
        VALMORIN_UPDATE_DIR at a scratch folder) and runs every reader on them, then a skip and a
        fetch record: each must read back, and every other key of an object file must survive. */
    juce::String checkStateFiles (const void* data, size_t size);

    /** The address policy for offered downloads, written independently of the product's own. */
    bool isSafeOfferedAddress (const juce::String& address);
} // namespace fuzzchecks

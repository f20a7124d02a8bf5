#pragma once

#include <juce_core/juce_core.h>

/** Keeps the update service of a test on this machine and out of the user's own update folder:
    requests bypass any proxy, the update folder is a scratch folder of the test's own and the feed
    comes from the given address, or from a loopback port on which nothing listens. Everything is
    undone when the sandbox goes. */
class UpdateSandbox
{
public:
    explicit UpdateSandbox (const juce::String& feedUrl = {});
    ~UpdateSandbox();

    static void useFeed (const juce::String& url);

    /** Points the update folder at a new, empty one and returns it. */
    juce::File useFreshFolder();

    /** The current update folder; a default File when no scratch folder could be made. */
    juce::File folder;

private:
    juce::File root;
    int folderCount = 0;

    JUCE_DECLARE_NON_COPYABLE (UpdateSandbox)
};

/** The property names of a JSON object in their stored order (empty for anything else). */
juce::StringArray jsonKeysOf (const juce::var& object);

#pragma once

#include <juce_core/juce_core.h>

/** Keeps the update service of a test on this machine and out of the user's own update folder:
    requests bypass any proxy, the update folder is a scratch folder of the test's own and the feed
    comes from the given address, or from a loopback port that the test process holds and on which
    nothing listens (HeldLoopbackPort::forThisProcess). What the sandbox changed goes back to what
    it was when the sandbox goes, and the scratch folder goes with it. */
class UpdateSandbox
{
public:
    explicit UpdateSandbox (const juce::String& feedUrl = {});
    ~UpdateSandbox();

    static void useFeed (const juce::String& url);

    /** Points the update folder at a new, empty one and returns it. */
    juce::File useFreshFolder();

    /** Leaves checks off in the current update folder: the service reads its files and never
        asks the feed. */
    void turnChecksOff();

    /** The current update folder; a default File when no scratch folder could be made. */
    juce::File folder;

    /** The sandbox every test process starts in, before any test runs (the test program's main):
        a test that opens an editor or hosts the plug-in without a sandbox of its own then has checks
        off, in a folder of its process's own, and a feed that reaches nothing. */
    static std::unique_ptr<UpdateSandbox> forThisProcess();

private:
    juce::File root;
    int folderCount = 0;
    juce::String previousFolder, previousFeed;
    bool hadFolder = false, hadFeed = false;

    JUCE_DECLARE_NON_COPYABLE (UpdateSandbox)
};

/** The property names of a JSON object in their stored order (empty for anything else). */
juce::StringArray jsonKeysOf (const juce::var& object);

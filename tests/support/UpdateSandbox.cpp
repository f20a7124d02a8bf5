/*
 * Points the update service's environment at a test's own folder and feed. The constructor saves
 * the folder and feed variables, clears the proxy settings and makes a unique temporary root. It
 * then points the folder variable at a numbered folder under that root and the feed variable at a
 * URL. The destructor puts both variables back and deletes the root. forThisProcess builds one
 * sandbox and writes a state file that turns checks off.
 */
#include "support/UpdateSandbox.h"

#include "support/LoopbackHttpServer.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
    const char* const folderVariable = "VALMORIN_UPDATE_DIR";
    const char* const feedVariable = "VALMORIN_UPDATE_FEED";

    // Reports whether the variable was set at all, so that an unset variable is unset again on
    // restore rather than set to empty.
    bool readVariable (const char* name, juce::String& value)
    {
        const auto* raw = std::getenv (name);

        if (raw == nullptr)
            return false;

        value = juce::String::fromUTF8 (raw);
        return true;
    }

    void restoreVariable (const char* name, bool had, const juce::String& value)
    {
        if (had)
            setenv (name, value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }
} // namespace

UpdateSandbox::UpdateSandbox (const juce::String& feedUrl)
{
    hadFolder = readVariable (folderVariable, previousFolder);
    hadFeed = readVariable (feedVariable, previousFeed);

    // Proxy variables are removed and not restored, so clients that read them make no proxy hop.
    // no_proxy "*" covers any proxy setting such a client still finds.
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv (name);

    setenv ("no_proxy", "*", 1);

    // mkdtemp: test processes run side by side and must never share a folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("brisvane-update-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    // When mkdtemp fails, root and folder stay default, no folder is made and the folder variable
    // keeps its earlier value.
    if (::mkdtemp (pattern.data()) != nullptr)
    {
        root = juce::File (pattern);
        useFreshFolder();
    }

    useFeed (feedUrl.isNotEmpty() ? feedUrl : HeldLoopbackPort::forThisProcess().url ("/updates.json"));
}

UpdateSandbox::~UpdateSandbox()
{
    restoreVariable (folderVariable, hadFolder, previousFolder);
    restoreVariable (feedVariable, hadFeed, previousFeed);

    // Only a root that mkdtemp created is deleted.
    if (root != juce::File())
        root.deleteRecursively();
}

void UpdateSandbox::useFeed (const juce::String& url)
{
    setenv (feedVariable, url.toRawUTF8(), 1);
}

juce::File UpdateSandbox::useFreshFolder()
{
    if (root == juce::File())
        return {};

    // Each call takes the next number, so folders go root/1, root/2 and so on; earlier ones stay
    // until the root is deleted.
    folder = root.getChildFile (juce::String (++folderCount));
    folder.createDirectory();
    setenv (folderVariable, folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

void UpdateSandbox::turnChecksOff()
{
    // With no scratch folder, nothing is written.
    if (folder != juce::File())
        folder.getChildFile ("state.json").replaceWithText (R"({"enabled":false})");
}

std::unique_ptr<UpdateSandbox> UpdateSandbox::forThisProcess()
{
    auto sandbox = std::make_unique<UpdateSandbox>();
    sandbox->turnChecksOff();
    return sandbox;
}

juce::StringArray jsonKeysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

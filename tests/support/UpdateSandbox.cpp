#include "support/UpdateSandbox.h"

#include "support/LoopbackHttpServer.h"

#include <cstdlib>
#include <unistd.h>

UpdateSandbox::UpdateSandbox (const juce::String& feedUrl)
{
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv (name);

    setenv ("no_proxy", "*", 1);

    // mkdtemp: test processes run side by side and must never share a folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("brisvane-update-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) != nullptr)
    {
        root = juce::File (pattern);
        useFreshFolder();
    }

    useFeed (feedUrl.isNotEmpty() ? feedUrl : LoopbackHttpServer::unusedLoopbackUrl ("/updates.json"));
}

UpdateSandbox::~UpdateSandbox()
{
    unsetenv ("VALMORIN_UPDATE_DIR");
    unsetenv ("VALMORIN_UPDATE_FEED");

    if (root != juce::File())
        root.deleteRecursively();
}

void UpdateSandbox::useFeed (const juce::String& url)
{
    setenv ("VALMORIN_UPDATE_FEED", url.toRawUTF8(), 1);
}

juce::File UpdateSandbox::useFreshFolder()
{
    if (root == juce::File())
        return {};

    folder = root.getChildFile (juce::String (++folderCount));
    folder.createDirectory();
    setenv ("VALMORIN_UPDATE_DIR", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

juce::StringArray jsonKeysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "support/HostedPlugin.h"
#include "ui/rack/RackPanel.h"

using A = EditorTestAccess;
using namespace EditorTests;

// The product's version is written once, in project(VERSION) of CMakeLists.txt; the build passes it
// to the framework (JucePlugin_VersionString) and, as BRISVANE_PROJECT_VERSION, to this suite. Every
// place a person or a host reads a version must show that one.

namespace
{
    const juce::String projectVersion (BRISVANE_PROJECT_VERSION);

    /** The next patch release after the project's version ("1.4.1" -> "1.4.2"). */
    juce::String nextPatchVersion()
    {
        auto parts = juce::StringArray::fromTokens (projectVersion, ".", {});
        parts.set (parts.size() - 1, juce::String (parts[parts.size() - 1].getIntValue() + 1));
        return parts.joinIntoString (".");
    }

    std::string feedOffering (const juce::String& version)
    {
        return (R"({"schema":1,"products":{"brisvane":{"name":"Brisvane",")" + vmupdate::getPlatformKey()
                + R"(":{"version":")" + version + R"(","url":"/downloads/brisvane.tar.gz"}}}})")
            .toStdString();
    }
} // namespace

TEST (ProductVersion, EditorAndFaceplateShowTheProjectVersion)
{
    EXPECT_EQ (juce::String (BrisvaneEditor::installedVersion), projectVersion);

    UpdateSandbox sandbox; // the editor's update check goes nowhere
    BrisvaneProcessor processor;
    auto editor = std::make_unique<BrisvaneEditor> (processor);

    juce::StringArray versionTexts;
    for (const auto& item : A::face (*editor).texts)
        if (item.text.contains (" v"))
            versionTexts.add (item.text);

    EXPECT_EQ (versionTexts, juce::StringArray ("BRISVANE  v" + projectVersion));

    // The rack kit's badge, on the rail of every panel drawn with it.
    RackPanel panel ("Brisvane", {}, makeDefaultRackSkin());
    EXPECT_EQ (panel.badge, "BRISVANE   v" + projectVersion);

    editor.reset();
    pumpFor (20);
}

// The update check compares the feed with the project's version: the same version is not offered,
// the next one is, and the pill's tooltip names the project's version as the one installed.
TEST (ProductVersion, UpdateCheckComparesWithTheProjectVersion)
{
    juce::String offered;
    LoopbackHttpServer server ([&] (const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::withBody (feedOffering (offered)); });
    ASSERT_TRUE (server.isListening());
    UpdateSandbox sandbox (server.url ("/updates.json"));
    BrisvaneProcessor processor;

    for (const auto& version : { projectVersion, nextPatchVersion() })
    {
        SCOPED_TRACE (version);
        offered = version;
        sandbox.useFreshFolder();

        const int before = server.getRequestCount();
        auto editor = std::make_unique<BrisvaneEditor> (processor);
        ASSERT_TRUE (server.waitForRequests (before + 1, 30000));
        ASSERT_TRUE (pumpUntil ([] { return ! vmupdate::Service::getSharedInstance()->isCheckRunning(); }));
        pumpFor (50);

        auto& pill = *A::pill (*editor);
        const bool newer = version != projectVersion;
        EXPECT_EQ (pill.isVisible(), newer);

        if (newer)
        {
            EXPECT_EQ (pill.getTooltip(), "Brisvane " + version + " is available (you have " + projectVersion + "). Click for details.");
        }

        editor.reset();
        pumpFor (20);
    }
}

// What a host reads when it scans the built bundle.
TEST (ProductVersion, HostScanReadsTheProjectVersion)
{
    const auto found = HostedPlugin::scan();
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found.getFirst()->version, projectVersion);
}

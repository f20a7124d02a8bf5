#pragma once

#include <gtest/gtest.h>

#include "UpdateSandbox.h"

#include <memory>

/** A test whose update folder is a scratch folder of its own, set up before and removed after. */
class UpdateFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sandbox = std::make_unique<UpdateSandbox>();
        folder = sandbox->folder;
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override
    {
        sandbox.reset();
    }

    void useFreshFolder()
    {
        folder = sandbox->useFreshFolder();
    }

    void writeText (const juce::String& name, const juce::String& text)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text));
    }

    std::unique_ptr<UpdateSandbox> sandbox;
    juce::File folder;
};

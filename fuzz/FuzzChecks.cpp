#include "FuzzChecks.h"

#include "engine/BrisvaneProcessor.h"
#include "update/UpdateFeed.h"
#include "update/UpdateState.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

namespace fuzzchecks
{
    namespace
    {
        constexpr int blockSize = 512;

        juce::MemoryBlock stateOf (BrisvaneProcessor& processor)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            return block;
        }

        void restore (BrisvaneProcessor& processor, const juce::MemoryBlock& block)
        {
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }

        juce::String textOf (const juce::MemoryBlock& blob)
        {
            if (blob.getSize() <= 9)
                return "(no text)";

            return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
        }

        juce::String describeValues (BrisvaneProcessor& processor)
        {
            juce::String text;

            for (auto* parameter : processor.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                    text << withId->paramID << "=" << juce::String (parameter->getValue(), 9) << " ";

            return text << "program=" << processor.getCurrentProgram();
        }

        juce::var propertyOrVoid (const juce::var& object, const juce::Identifier& name)
        {
            if (auto* o = object.getDynamicObject(); o != nullptr && ! object.isArray())
                return o->getProperty (name);

            return {};
        }
    } // namespace

    juce::String checkStateBlob (const void* data, size_t size)
    {
        // Fresh processors, as when a host opens a project: each run depends on its input alone.
        // (A processor's parameter tree writes a value back on save only once the parameter has
        // changed since it last did, so a used processor may keep a restored value's text, such
        // as 0.2 for a switch that reads as off, where a fresh one writes the value in use.)
        BrisvaneProcessor first, second;

        first.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
        const auto saved = stateOf (first);

        restore (second, saved);
        const auto savedAgain = stateOf (second);

        if (saved != savedAgain)
            return "the save of the restored state saves differently once restored:\n" + textOf (saved) + "\n"
                   + textOf (savedAgain);

        if (describeValues (first) != describeValues (second))
            return "the save of the restored state restores other values: " + describeValues (first) + " / "
                   + describeValues (second);

        // The same bytes give the same values in a UTF-8 locale, as a GTK or Qt host runs in.
        {
            const std::string previous = std::setlocale (LC_ALL, nullptr);

            if (std::setlocale (LC_ALL, "C.UTF-8") != nullptr)
            {
                BrisvaneProcessor inUtf8;
                inUtf8.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
                std::setlocale (LC_ALL, previous.c_str());

                if (describeValues (inUtf8) != describeValues (first))
                    return "the state restores other values in a UTF-8 locale: " + describeValues (inUtf8) + " / "
                           + describeValues (first);
            }
        }

        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 7 * ch)));

        juce::MidiBuffer midi;
        first.prepareToPlay (48000.0, blockSize);
        first.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return "a block processed after the restore is not finite: " + describeValues (first);

        return {};
    }

    bool isSafeOfferedAddress (const juce::String& address)
    {
        if (address.startsWithIgnoreCase ("https://"))
            return true;

        if (! address.startsWithIgnoreCase ("http://"))
            return false;

        const auto rest = address.substring (7);
        auto authorityEnd = rest.length();

        for (auto stop : { '/', '?', '#' })
            if (const auto found = rest.indexOfChar (stop); found >= 0)
                authorityEnd = juce::jmin (authorityEnd, found);

        const auto authority = rest.substring (0, authorityEnd);

        if (authority.containsChar ('@'))
            return false;

        const auto colon = authority.indexOfChar (':');
        const auto host = colon >= 0 ? authority.substring (0, colon) : authority;
        const auto port = colon >= 0 ? authority.substring (colon + 1) : juce::String();

        // The product also insists on a path or a port after the host.
        if (colon < 0 && authorityEnd == rest.length())
            return false;

        return (host.equalsIgnoreCase ("127.0.0.1") || host.equalsIgnoreCase ("localhost"))
               && port.containsOnly ("0123456789");
    }

    juce::String checkFeedBody (const void* data, size_t size)
    {
        const auto body = juce::String::fromUTF8 (static_cast<const char*> (data), (int) juce::jmin (size, (size_t) (1 << 24)));

        const auto feed = vmupdate::parseJsonDocument (body);
        const bool valid = vmupdate::isFeedValid (feed);

        // A valid feed is cached with its times, as a file that reads back whole.
        juce::var cached;

        if (valid)
        {
            auto* cache = new juce::DynamicObject();
            cache->setProperty ("attemptedAt", (juce::int64) 1765000000000);
            cache->setProperty ("fetchedAt", (juce::int64) 1765000000000);
            cache->setProperty ("feed", feed);
            const auto bytes = vmupdate::jsonFileBytes (juce::var (cache));

            if ((juce::int64) bytes.getSize() > vmupdate::maxStateFileBytes)
                return "a valid feed is cached in a file too large to read: " + juce::String ((juce::int64) bytes.getSize());

            cached = vmupdate::parseJsonFileBytes (bytes.getData(), bytes.getSize());

            if (! vmupdate::isFeedValid (cached["feed"]))
                return "a valid feed does not read back from its cached file";
        }

        juce::StringArray productKeys { "brisvane" };

        if (auto* products = propertyOrVoid (feed, "products").getDynamicObject())
            for (int i = 0; i < juce::jmin (4, products->getProperties().size()); ++i)
                productKeys.addIfNotAlreadyThere (products->getProperties().getName (i).toString());

        const auto platform = vmupdate::getPlatformKey();

        for (const auto& key : productKeys)
        {
            const auto info = vmupdate::parseUpdateInfo (feed, key, platform);

            if (! info.isValid())
            {
                if (info.productKey.isNotEmpty() || info.url.isNotEmpty() || info.version.isNotEmpty())
                    return "an invalid release is not the empty record";

                continue;
            }

            if (! valid)
                return "a release is offered from a feed that is not valid";

            if (info.productKey != key || vmupdate::compareVersions (info.version, "0") <= 0)
                return "an offered release has no product or no version above 0";

            if (! isSafeOfferedAddress (info.url))
                return "an offered download address is outside the policy: " + info.url;

            if (info.page.isNotEmpty() && ! isSafeOfferedAddress (info.page))
                return "an offered product page is outside the policy: " + info.page;

            // Texts come only from texts: a field given as anything else counts as missing.
            const auto product = propertyOrVoid (propertyOrVoid (feed, "products"), key);
            const auto name = propertyOrVoid (product, "name");

            if (info.name != (name.isString() ? name.toString() : key))
                return "the product's name is not its text: " + info.name;

            if (info.date.isNotEmpty() && ! propertyOrVoid (product, "date").isString())
                return "a date is shown that is not a text";

            // The service caches the feed in "feed.json" and offers from the cache later.
            const auto fromCache = vmupdate::parseUpdateInfo (cached["feed"], key, platform);

            if (! fromCache.isValid() || fromCache.url != info.url)
                return "the cached feed does not offer what the fetched one did";
        }

        return {};
    }

    juce::String checkStateFiles (const void* data, size_t size)
    {
        const auto stateFile = vmupdate::getStateFile();
        const auto feedFile = vmupdate::getFeedFile();

        for (const auto& file : { stateFile, feedFile })
            if (! file.replaceWithData (data, size))
                return "could not write " + file.getFullPathName();

        const auto document = vmupdate::readJsonFile (stateFile);
        const auto state = vmupdate::readStateFile();

        if (! vmupdate::isJsonObject (state))
            return "the settings do not read as an object";

        vmupdate::isUpdateCheckEnabled();
        vmupdate::isVersionSkipped ("brisvane", JucePlugin_VersionString);

        const auto cache = vmupdate::readFeedFile();

        if (vmupdate::readStoredTime (propertyOrVoid (cache, "fetchedAt")) < 0
            || vmupdate::readStoredTime (propertyOrVoid (cache, "attemptedAt")) < 0)
            return "a stored time reads as negative";

        vmupdate::isFeedValid (propertyOrVoid (cache, "feed"));

        // A file at the edge of the limits may grow past them when a setting is added or when it
        // is written back in the product's own layout (indented, UTF-8), and then reads as missing.
        // What is written must keep every other key for a file well within them: at most half the
        // size, and room for what a skip and a fetch record add.
        auto margin = vmupdate::fileJsonLimits;
        margin.maxBytes = (size_t) vmupdate::maxStateFileBytes / 2;
        margin.maxDepth -= 1;
        margin.maxMembersPerObject -= 4;
        margin.maxMembers -= 4;
        margin.maxValues -= 8;

        // A settings file that does not read is the user's to mend: skipping leaves every byte.
        // (No bytes at all leave no file: writing nothing removes it.)
        if (document.isVoid() && stateFile.existsAsFile())
        {
            if (vmupdate::skipVersion ("brisvane", "9.9.9") != vmupdate::WriteResult::fileUnreadable)
                return "a settings file that does not read was not reported as such";

            juce::MemoryBlock after;

            if (! stateFile.loadFileAsData (after) || after.getSize() != size
                || (size > 0 && std::memcmp (after.getData(), data, size) != 0))
                return "a settings file that does not read was changed";

            if (vmupdate::isVersionSkipped ("brisvane", "9.9.9"))
                return "a skip reads back from a settings file that does not read";
        }

        if (document.isVoid())
            return {};

        // (A settings file that reads is never a byte-order mark alone, which the framework's
        // text conversion would read one byte past.)
        const auto text = juce::String::createStringFromData (data, (int) size);
        const auto* utf8 = text.toRawUTF8();

        if (vmupdate::parseJsonDocument (utf8, std::strlen (utf8), margin).isVoid())
            return {};

        // Skipping keeps every other setting.
        vmupdate::skipVersion ("brisvane", "9.9.9");

        if (! vmupdate::isVersionSkipped ("brisvane", "9.9.9"))
            return "a skipped version does not read back";

        const auto keysOf = [] (const juce::var& object) {
            juce::StringArray keys;

            if (vmupdate::isJsonObject (object))
                for (const auto& property : object.getDynamicObject()->getProperties())
                    keys.add (property.name.toString());

            return keys;
        };

        const auto afterSkip = vmupdate::readJsonFile (stateFile);

        for (const auto& key : keysOf (document))
            if (! keysOf (afterSkip).contains (key))
                return "skipping a version lost the setting " + key;

        // Recording a fetch attempt keeps every other key of the cache.
        vmupdate::recordFetchAttempt (1234567, {});
        const auto afterRecord = vmupdate::readFeedFile();

        if (vmupdate::readStoredTime (propertyOrVoid (afterRecord, "attemptedAt")) != 1234567)
            return "a recorded attempt does not read back";

        for (const auto& key : keysOf (cache))
            if (! keysOf (afterRecord).contains (key))
                return "recording an attempt lost the key " + key;

        return {};
    }
} // namespace fuzzchecks

// Brisvane in a real VST3 host: Debian's Ardour 7, driven headless through its Lua session tool
// (ardour7-lua, "None (Dummy)" audio backend) in two separate processes. The first builds a session,
// chooses a factory preset from Ardour's preset list on one track, makes the same edits on two tracks,
// runs audio and saves; the second reopens the session, runs audio and saves a snapshot. The checks
// compare what Ardour shows, what the plug-in saved and how loud it plays, before and after. A third
// process, on a session of its own, saves a user preset through Ardour, changes the values and loads
// the preset again; a load that never returns ends in that process's time-out, not in a hung test.
// A fourth, also on a session of its own, rolls the transport while every value is read every 10 ms
// as an open plug-in window does, makes edits and picks a factory preset before Ardour's next read;
// what Ardour shows and saves must then be what the plug-in holds.
//
// brisvane_ardour_tests [BUNDLE]   (BUNDLE: a Brisvane.vst3 folder; the build's own by default)
// Exits with 77 (skipped) when ardour7-lua is not installed.
//
// Each run works in a folder of its own (test-output/ardour-XXXXXX, made with mkdtemp): the session,
// the results, and the home, configuration, cache, runtime and temporary folders both Ardour
// processes are given. Copies of the test running at once share nothing they write. The folder is
// removed when every check passed (unless BRISVANE_KEEP_ARDOUR_RUN is set) and kept, with its path
// printed, when one failed.

#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    constexpr int skippedExitCode = 77;
    constexpr const char* ardourLibraryFolder = "/usr/lib/ardour7";
    constexpr double processTimeoutSeconds = 120.0;

    const juce::String pluginName = "Brisvane";
    const juce::String presetName = "Bright & Open";
    const juce::String presetTrack = "WithPreset";
    const juce::String plainTrack = "NoPreset";
    const juce::String snapshotName = "brisvane";
    const juce::String reopenedSnapshotName = "reopened";
    const juce::String userPresetTrack = "UserPreset";
    const juce::String userPresetSnapshot = "user-preset";
    const juce::String userPresetName = "mine";
    const juce::String rollingPresetName = "Hip-Hop Weight";
    const juce::String rollingSnapshot = "rolling";
    const juce::StringArray rollingTracks { "Rolling1", "Rolling2" };
    const juce::String sequencesSnapshot = "sequences";
    const juce::String savedAfterPresetSnapshot = "after-preset";

    /** The sequences in which Ardour changes values itself and acts on them at once (the transport
        stopped), one track each: kind and the milliseconds between the two steps.

        The edits and the reset wait at least one of Ardour's blocks (1024 samples, 21 ms) before
        the preset. Values set through Ardour's controls reach the plug-in only with its next
        block (VST3Plugin::set_parameter queues them), while a factory preset reaches it at once
        (VST3PI::set_program sets the program in the controller): a preset within the same block
        period comes to the plug-in first, and the block then brings the older values after it,
        as it would bring values set after the preset. The plug-in cannot tell the two apart. */
    struct Sequence
    {
        const char* track;
        const char* kind;
        int delayMs;
    };

    const Sequence sequences[] = {
        { "EditThenPreset31", "edit_then_preset", 31 },
        { "EditThenPreset60", "edit_then_preset", 60 },
        { "EditThenPreset400", "edit_then_preset", 400 },
        { "ResetThenPreset31", "reset_then_preset", 31 },
        { "ResetThenPreset45", "reset_then_preset", 45 },
        { "SavedAfterPreset", "saved_after_preset", 60 },
        { "PresetThenReset10", "preset_then_reset", 10 },
        { "PresetThenReset40", "preset_then_reset", 40 },
        { "TwoPresets55", "two_presets", 55 },
        { "TwoPresets65", "two_presets", 65 },
    };

    juce::String bundleOverride;

    // The folder of this run, once the Ardour runs have been started.
    juce::File runFolder;

    juce::File findOnPath (const juce::String& program)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    juce::File realPath (const juce::String& path)
    {
        char resolved[PATH_MAX];
        return realpath (path.toRawUTF8(), resolved) != nullptr ? juce::File (resolved) : juce::File();
    }

    juce::File bundle()
    {
        return realPath (bundleOverride.isNotEmpty() ? bundleOverride : juce::String (BRISVANE_VST3_BUNDLE));
    }

    //==============================================================================
    struct ChildRun
    {
        bool finished = false;
        int exitCode = -1;
        juce::String log;

        bool succeeded() const { return finished && exitCode == 0; }

        juce::String describe() const
        {
            return (finished ? "exit code " + juce::String (exitCode) : juce::String ("killed after the time-out"))
                   + "; its output:\n" + log;
        }
    };

    /** Runs a program with extra environment variables, its output into logFile, and kills its
        process group when it takes longer than timeoutSeconds. */
    ChildRun runChild (const juce::StringArray& command, const std::map<juce::String, juce::String>& environment,
                       const juce::File& logFile, double timeoutSeconds)
    {
        std::vector<std::string> argStore;
        for (const auto& c : command)
            argStore.push_back (c.toStdString());
        std::vector<std::string> envStore;

        for (char** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);
            if (environment.count (entry.upToFirstOccurrenceOf ("=", false, false)) == 0)
                envStore.emplace_back (*e);
        }

        for (const auto& [name, value] : environment)
            envStore.push_back ((name + "=" + value).toStdString());

        std::vector<char*> argv, envp;
        for (auto& a : argStore)
            argv.push_back (a.data());
        for (auto& e : envStore)
            envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        logFile.deleteFile();
        const auto logPath = logFile.getFullPathName().toStdString();

        ChildRun run;
        const pid_t pid = fork();

        if (pid == 0)
        {
            setpgid (0, 0);
            const int fd = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
            {
                dup2 (fd, STDOUT_FILENO);
                dup2 (fd, STDERR_FILENO);
                close (fd);
            }
            const int nullInput = open ("/dev/null", O_RDONLY);
            if (nullInput >= 0)
                dup2 (nullInput, STDIN_FILENO);
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }

        if (pid < 0)
        {
            run.log = "fork failed";
            return run;
        }

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
        int status = 0;

        for (;;)
        {
            const auto done = waitpid (pid, &status, WNOHANG);

            if (done == pid)
            {
                run.finished = true;
                run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                break;
            }

            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                kill (-pid, SIGKILL);
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                break;
            }

            juce::Thread::sleep (20);
        }

        run.log = logFile.loadFileAsString();
        return run;
    }

    //==============================================================================
    /** Ardour takes its scanner's cache of a plug-in only when the cache file is newer than the
        plug-in's module in whole seconds of the clock: a module built within the same second as the
        scan would be left out ("Ardour does not know the plug-in"). The cache files of this run's own
        home are dated one second after their module where they are not already later. Returns a
        problem, or an empty string. */
    juce::String dateCachesAfterTheirModules (const juce::File& cacheFolder)
    {
        const auto caches = cacheFolder.findChildFiles (juce::File::findFiles, true, "*.v3i");
        if (caches.isEmpty())
            return "Ardour's VST3 scanner left no cache file in " + cacheFolder.getFullPathName();

        for (const auto& cache : caches)
        {
            const auto xml = juce::XmlDocument::parse (cache);
            const auto module = xml != nullptr ? xml->getStringAttribute ("module") : juce::String();
            struct stat moduleStatus
            {
            }, cacheStatus {};

            if (module.isEmpty() || stat (module.toRawUTF8(), &moduleStatus) != 0
                || stat (cache.getFullPathName().toRawUTF8(), &cacheStatus) != 0)
                return "cannot read the module of Ardour's cache file " + cache.getFullPathName();

            if (cacheStatus.st_mtime > moduleStatus.st_mtime)
                continue;

            const struct timespec times[2] = { cacheStatus.st_atim, { moduleStatus.st_mtime + 1, 0 } };
            if (utimensat (AT_FDCWD, cache.getFullPathName().toRawUTF8(), times, 0) != 0)
                return "cannot date Ardour's cache file " + cache.getFullPathName() + ": " + juce::String (std::strerror (errno));
        }

        return {};
    }

    //==============================================================================
    /** The records a session script wrote: tab-separated fields, the first naming the record. */
    struct Records
    {
        std::vector<juce::StringArray> lines;

        static Records read (const juce::File& file)
        {
            Records r;
            juce::StringArray text;
            file.readLines (text);
            for (const auto& line : text)
                if (line.isNotEmpty())
                    r.lines.push_back (juce::StringArray::fromTokens (line, "\t", {}));
            return r;
        }

        bool has (const juce::String& kind) const
        {
            for (const auto& l : lines)
                if (l[0] == kind)
                    return true;
            return false;
        }

        /** Fields after the given leading fields, for every record that starts with them. */
        std::vector<juce::StringArray> find (const juce::StringArray& leading) const
        {
            std::vector<juce::StringArray> found;
            for (const auto& l : lines)
            {
                bool matches = l.size() >= leading.size();
                for (int i = 0; matches && i < leading.size(); ++i)
                    matches = l[i] == leading[i];
                if (matches)
                {
                    juce::StringArray rest (l);
                    rest.removeRange (0, leading.size());
                    found.push_back (rest);
                }
            }
            return found;
        }

        /** Parameter label -> value shown by Ardour, for a stage ("preset", "saved", "reopened") and track. */
        std::map<juce::String, double> shown (const juce::String& stage, const juce::String& track) const
        {
            std::map<juce::String, double> values;
            for (const auto& f : find ({ "shown", stage, track }))
                values[f[0]] = f[1].getDoubleValue();
            return values;
        }

        struct Audio
        {
            double peak = 0, rms = 0, samples = 0, nonFinite = 0;
        };

        std::optional<Audio> audio (const juce::String& stage, const juce::String& track) const
        {
            const auto f = find ({ "audio", stage, track });
            if (f.empty())
                return std::nullopt;
            return Audio { f[0][0].getDoubleValue(), f[0][1].getDoubleValue(), f[0][2].getDoubleValue(),
                           f[0][3].getDoubleValue() };
        }

        std::optional<int> latency (const juce::String& stage, const juce::String& track) const
        {
            const auto f = find ({ "latency", stage, track });
            return f.empty() ? std::nullopt : std::optional<int> (f[0][0].getIntValue());
        }
    };

    //==============================================================================
    /** The plug-in's own state inside an Ardour session file: the base64 chunk of the VST3 state
        of the Brisvane insert on the named track, and the XML the plug-in wrote into it. */
    std::unique_ptr<juce::XmlElement> pluginStateIn (const juce::File& sessionFile, const juce::String& track,
                                                     juce::String& problem)
    {
        const auto session = juce::XmlDocument::parse (sessionFile);
        if (session == nullptr)
        {
            problem = "cannot read " + sessionFile.getFullPathName();
            return nullptr;
        }

        const juce::XmlElement* route = nullptr;
        if (auto* routes = session->getChildByName ("Routes"))
            for (auto* r : routes->getChildWithTagNameIterator ("Route"))
                if (r->getStringAttribute ("name") == track)
                    route = r;

        const juce::XmlElement* chunk = nullptr;
        if (route != nullptr)
            for (auto* p : route->getChildWithTagNameIterator ("Processor"))
                if (p->getStringAttribute ("type") == "vst3" && p->getStringAttribute ("name") == pluginName)
                    if (auto* vst3 = p->getChildByName ("vst3"))
                        chunk = vst3->getChildByName ("chunk");

        if (chunk == nullptr)
        {
            problem = "no " + pluginName + " state chunk on track " + track + " in " + sessionFile.getFullPathName();
            return nullptr;
        }

        juce::MemoryOutputStream decoded;
        if (! juce::Base64::convertFromBase64 (decoded, chunk->getAllSubText().trim()))
        {
            problem = "the state chunk on track " + track + " is not base64";
            return nullptr;
        }

        const auto block = decoded.getMemoryBlock();
        const auto* bytes = static_cast<const char*> (block.getData());
        for (size_t i = 0; i + 4 <= block.getSize(); ++i)
            if (std::memcmp (bytes + i, "VC2!", 4) == 0)
                if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + i, (int) (block.getSize() - i)))
                    return xml;

        problem = "the state chunk on track " + track + " holds no plug-in XML";
        return nullptr;
    }

    std::map<juce::String, juce::String> paramValuesOf (const juce::XmlElement& state)
    {
        std::map<juce::String, juce::String> values;
        for (auto* p : state.getChildWithTagNameIterator ("PARAM"))
            values[p->getStringAttribute ("id")] = p->getStringAttribute ("value");
        return values;
    }

    //==============================================================================
    /** What the plug-in itself says: parameter names in order, program names, and values. */
    struct Reference
    {
        juce::StringArray parameterNames, programNames;
        std::map<juce::String, double> defaults, presetValues;
        std::vector<std::pair<juce::String, double>> edits;            // Ardour label, normalised value
        std::vector<std::pair<juce::String, double>> otherEdits;       // a different value for each edit, and one more
        std::map<juce::String, juce::String> parameterIds;             // Ardour label -> id in the plug-in's state
        std::map<juce::String, double> editsInStateUnits;              // state id -> plain value
        std::map<juce::String, juce::String> stateWithEdits;           // state id -> value, the edits made on the defaults
        std::map<juce::String, juce::NormalisableRange<float>> ranges; // Ardour label -> the parameter's range
        // With the transport rolling: the values first set, then the user's edits just before a preset.
        std::vector<std::pair<juce::String, double>> rollingBefore, rollingEdits;

        static std::map<juce::String, double> valuesOf (BrisvaneProcessor& p)
        {
            std::map<juce::String, double> values;
            for (auto* parameter : p.getParameters())
                values[parameter->getName (128)] = parameter->getValue();
            return values;
        }

        Reference()
        {
            BrisvaneProcessor processor;
            defaults = valuesOf (processor);

            for (auto* parameter : processor.getParameters())
            {
                parameterNames.add (parameter->getName (128));
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    parameterIds[parameter->getName (128)] = ranged->getParameterID();
            }

            for (int i = 0; i < processor.getNumPrograms(); ++i)
                programNames.add (processor.getProgramName (i));

            const auto findRanged = [&] (const juce::String& name) -> juce::RangedAudioParameter& {
                for (auto* parameter : processor.getParameters())
                    if (parameter->getName (128) == name)
                        return *dynamic_cast<juce::RangedAudioParameter*> (parameter);
                throw std::runtime_error ("the plug-in has no parameter " + name.toStdString());
            };

            // The user's edits: Brightness 80 %, Output -4.5 dB, Ceiling off, Mode "Tube + Air".
            auto& mode = dynamic_cast<juce::AudioParameterChoice&> (findRanged ("Mode"));
            const std::pair<juce::String, float> plainEdits[] = {
                { "Brightness", 0.8f },
                { "Output", -4.5f },
                { "Ceiling", 0.0f },
                { "Mode", (float) mode.choices.indexOf ("Tube + Air") },
            };

            for (const auto& [name, plain] : plainEdits)
            {
                auto& parameter = findRanged (name);
                edits.emplace_back (name, parameter.convertTo0to1 (plain));
                editsInStateUnits[parameter.getParameterID()] = plain;
            }

            const std::pair<juce::String, float> plainOtherEdits[] = {
                { "Brightness", 0.2f },
                { "Output", -1.0f },
                { "Ceiling", 1.0f },
                { "Mode", (float) mode.choices.indexOf ("Air") },
                { "Warmth", 0.9f },
            };

            for (const auto& [name, plain] : plainOtherEdits)
                otherEdits.emplace_back (name, findRanged (name).convertTo0to1 (plain));

            for (const auto& name : parameterNames)
                ranges[name] = findRanged (name).getNormalisableRange();

            rollingBefore = { { "Mode", mode.convertTo0to1 ((float) mode.choices.indexOf ("Tube + Air")) },
                              { "Brightness", findRanged ("Brightness").convertTo0to1 (0.6f) } };
            rollingEdits = { { "Mode", mode.convertTo0to1 ((float) mode.choices.indexOf ("Air")) },
                             { "Brightness", findRanged ("Brightness").convertTo0to1 (0.1f) } };

            {
                BrisvaneProcessor edited;
                for (const auto& [name, value] : edits)
                    for (auto* parameter : edited.getParameters())
                        if (parameter->getName (128) == name)
                            parameter->setValueNotifyingHost ((float) value);

                juce::MemoryBlock block;
                edited.getStateInformation (block);
                if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
                    stateWithEdits = paramValuesOf (*xml);
            }

            processor.setCurrentProgram (programNames.indexOf (presetName));
            presetValues = valuesOf (processor);
        }

        std::map<juce::String, double> withEdits (std::map<juce::String, double> values) const
        {
            for (const auto& [name, value] : edits)
                values[name] = value;
            return values;
        }
    };

    juce::String luaString (const juce::String& s)
    {
        return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String scenarioScript (const Reference& reference)
    {
        const auto luaTable = [] (const auto& values) {
            juce::String t;
            for (const auto& [name, value] : values)
                t << "[" << luaString (name) << "] = " << juce::String (value, 9) << ", ";
            return "{ " + t + "}";
        };

        juce::String presetValues, edits;
        for (const auto& [name, value] : reference.presetValues)
            presetValues << "[" << luaString (name) << "] = " << juce::String (value, 9) << ", ";
        for (const auto& [name, value] : reference.edits)
            edits << "{ " << luaString (name) << ", " << juce::String (value, 9) << " }, ";

        juce::String s;
        s << "return {\n"
          << "  snapshot = " << luaString (snapshotName) << ", reopened_snapshot = " << luaString (reopenedSnapshotName) << ",\n"
          << "  rate = 48000,\n"
          << "  plugin = " << luaString (pluginName) << ",\n"
          << "  tone = \"Brisvane Test Tone\", probe = \"Brisvane Test Probe\",\n"
          << "  preset = " << luaString (presetName) << ",\n"
          << "  preset_values = { " << presetValues << "},\n"
          << "  edits = { " << edits << "},\n"
          << "  tracks = { { name = " << luaString (presetTrack) << ", preset = true }, { name = "
          << luaString (plainTrack) << ", preset = false } },\n"
          << "  user_preset = { track = " << luaString (userPresetTrack) << ", snapshot = " << luaString (userPresetSnapshot)
          << ", name = " << luaString (userPresetName) << ",\n"
          << "    saved = " << luaTable (reference.withEdits (reference.defaults)) << ",\n"
          << "    changed = " << luaTable (reference.otherEdits) << " },\n"
          << "  rolling = { snapshot = " << luaString (rollingSnapshot) << ", preset = " << luaString (rollingPresetName)
          << ", tracks = { " << luaString (rollingTracks[0]) << ", " << luaString (rollingTracks[1]) << " },\n"
          << "    before = " << luaTable (reference.rollingBefore) << ", edits = " << luaTable (reference.rollingEdits)
          << ", read_seconds = 1 },\n"
          << "  sequences = { snapshot = " << luaString (sequencesSnapshot) << ", saved_snapshot = "
          << luaString (savedAfterPresetSnapshot) << ", first_preset = " << luaString (rollingPresetName) << ", tracks = { ";
        for (const auto& sequence : sequences)
            s << "{ name = " << luaString (sequence.track) << ", kind = " << luaString (sequence.kind)
              << ", delay_ms = " << sequence.delayMs << " }, ";
        s << "} },\n"
          << "  settle_seconds = 0.25, measure_seconds = 0.5, timeout_seconds = 10,\n"
          << "}\n";
        return s;
    }

    //==============================================================================
    /** Both Ardour processes, run once for all the checks below. */
    struct Outcome
    {
        Reference reference;
        juce::String setupProblem;
        juce::File folder;
        ChildRun scan, create, reopen, userPreset, rolling, sequencesRun, sequencesReopen;
        Records created, reopened, userPresetRecords, rollingRecords, sequencesRecords, sequencesReopened;
        juce::File savedSession, reopenedSession, userPresetSession, rollingSession, sequencesSession, savedAfterPresetSession;

        bool createdOk() const { return create.succeeded() && created.has ("done"); }
        bool reopenedOk() const { return reopen.succeeded() && reopened.has ("done"); }

        /** A new, empty folder that no other run uses, or an invalid file. */
        static juce::File makeRunFolder()
        {
            const auto parent = juce::File (BRISVANE_TEST_OUTPUT_DIR);
            parent.createDirectory();
            auto pattern = parent.getChildFile ("ardour-XXXXXX").getFullPathName().toStdString();
            return mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
        }

        Outcome()
        {
            folder = makeRunFolder();

            if (folder == juce::File())
            {
                setupProblem = "cannot make a folder for the run in " + juce::String (BRISVANE_TEST_OUTPUT_DIR) + ": "
                               + juce::String (std::strerror (errno));
                return;
            }

            runFolder = folder;

            const auto bundleFolder = bundle();
            const auto lua = findOnPath ("ardour7-lua");
            const auto scanner = juce::File (ardourLibraryFolder).getChildFile ("ardour-vst3-scanner");

            if (! bundleFolder.isDirectory())
                setupProblem = "no plug-in bundle at " + (bundleOverride.isNotEmpty() ? bundleOverride : juce::String (BRISVANE_VST3_BUNDLE));
            else if (! scanner.existsAsFile())
                setupProblem = "ardour7-lua is installed but Ardour's VST3 scanner is not at " + scanner.getFullPathName();

            if (setupProblem.isNotEmpty())
                return;

            // A throw-away home: Ardour's plug-in cache, configuration and the test's Lua DSP scripts;
            // temporary and runtime files go below it too.
            const auto home = folder.getChildFile ("home");
            const auto scripts = home.getChildFile (".config/ardour7/scripts");
            scripts.createDirectory();
            const auto runtime = home.getChildFile ("runtime");
            const auto temporary = home.getChildFile ("tmp");
            runtime.createDirectory();
            temporary.createDirectory();
            chmod (runtime.getFullPathName().toRawUTF8(), 0700);
            const juce::File here (BRISVANE_ARDOUR_SCRIPTS);
            for (const auto* name : { "brisvane_test_tone.lua", "brisvane_test_probe.lua" })
                here.getChildFile (name).copyFileTo (scripts.getChildFile (name));

            const auto scenarioFile = folder.getChildFile ("scenario.lua");
            scenarioFile.replaceWithText (scenarioScript (reference));

            std::map<juce::String, juce::String> environment {
                { "HOME", home.getFullPathName() },
                { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName() },
                { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName() },
                { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName() },
                { "XDG_STATE_HOME", home.getChildFile (".local/state").getFullPathName() },
                { "XDG_RUNTIME_DIR", runtime.getFullPathName() },
                { "TMPDIR", temporary.getFullPathName() },
                { "VST3_PATH", bundleFolder.getParentDirectory().getFullPathName() },
            };

            auto scanEnvironment = environment;
            const auto libraryPath = juce::SystemStats::getEnvironmentVariable ("LD_LIBRARY_PATH", {});
            scanEnvironment["LD_LIBRARY_PATH"] = juce::String (ardourLibraryFolder) + (libraryPath.isEmpty() ? "" : ":" + libraryPath);

            scan = runChild ({ scanner.getFullPathName(), "--force", bundleFolder.getFullPathName() }, scanEnvironment,
                             folder.getChildFile ("scan.log"), processTimeoutSeconds);
            if (! scan.succeeded())
            {
                setupProblem = "Ardour's VST3 scanner failed on " + bundleFolder.getFullPathName() + ": " + scan.describe();
                return;
            }

            setupProblem = dateCachesAfterTheirModules (home.getChildFile (".cache/ardour7"));
            if (setupProblem.isNotEmpty())
                return;

            const auto sessionFolder = folder.getChildFile ("session");
            const auto runScript = [&] (const char* script, const juce::String& results, ChildRun& run, Records& records,
                                        const juce::File& session) {
                const auto resultsFile = folder.getChildFile (results + ".tsv");
                run = runChild ({ lua.getFullPathName(), here.getChildFile (script).getFullPathName(),
                                  session.getFullPathName(), resultsFile.getFullPathName(), scenarioFile.getFullPathName() },
                                environment, folder.getChildFile (results + ".log"), processTimeoutSeconds);
                records = Records::read (resultsFile);
            };

            // A session of its own: whether Ardour returns from loading a user preset does not
            // depend on the other runs, nor they on it.
            const auto userPresetFolder = folder.getChildFile ("user-preset-session");
            runScript ("user_preset.lua", "user-preset", userPreset, userPresetRecords, userPresetFolder);
            userPresetSession = userPresetFolder.getChildFile (userPresetSnapshot + ".ardour");

            const auto rollingFolder = folder.getChildFile ("rolling-session");
            runScript ("rolling_preset.lua", "rolling", rolling, rollingRecords, rollingFolder);
            rollingSession = rollingFolder.getChildFile (rollingSnapshot + ".ardour");

            const auto sequencesFolder = folder.getChildFile ("sequences-session");
            runScript ("host_sequences.lua", "sequences", sequencesRun, sequencesRecords, sequencesFolder);
            sequencesSession = sequencesFolder.getChildFile (sequencesSnapshot + ".ardour");
            savedAfterPresetSession = sequencesFolder.getChildFile (savedAfterPresetSnapshot + ".ardour");

            if (sequencesRun.succeeded() && sequencesRecords.has ("done"))
                runScript ("host_sequences_reopen.lua", "sequences-reopen", sequencesReopen, sequencesReopened, sequencesFolder);

            runScript ("create_session.lua", "create", create, created, sessionFolder);
            savedSession = folder.getChildFile ("saved.ardour");
            sessionFolder.getChildFile (snapshotName + ".ardour").copyFileTo (savedSession);

            if (! createdOk())
                return;

            runScript ("reopen_session.lua", "reopen", reopen, reopened, sessionFolder);
            reopenedSession = sessionFolder.getChildFile (reopenedSnapshotName + ".ardour");
        }
    };

    const Outcome& outcome()
    {
        static const Outcome o;
        return o;
    }

    class ArdourSession : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (run().setupProblem.isEmpty()) << run().setupProblem;
            ASSERT_TRUE (run().createdOk()) << "the first Ardour process (new session) failed: " << run().create.describe();
        }

        static const Outcome& run() { return outcome(); }
        static const Reference& reference() { return outcome().reference; }

        void requireReopened() const
        {
            ASSERT_TRUE (run().reopenedOk()) << "the second Ardour process (reopened session) failed: "
                                             << run().reopen.describe();
        }

        /** Every parameter, by Ardour's label: expected vs actual, within tolerance. */
        static void expectValues (const std::map<juce::String, double>& expected,
                                  const std::map<juce::String, double>& actual, const juce::String& what,
                                  double tolerance = 1.0e-5)
        {
            ASSERT_FALSE (actual.empty()) << what << ": Ardour reported no values";
            for (const auto& name : reference().parameterNames)
            {
                const auto e = expected.find (name);
                const auto a = actual.find (name);
                ASSERT_NE (e, expected.end()) << name;
                if (a == actual.end())
                {
                    ADD_FAILURE() << what << ": " << name << " missing";
                    continue;
                }
                if (! (std::abs (a->second - e->second) <= tolerance))
                    ADD_FAILURE() << what << ": " << name << " expected " << juce::String (e->second, 6) << ", actual "
                                  << juce::String (a->second, 6);
            }
        }

        static void expectSameState (const juce::XmlElement& saved, const juce::XmlElement& reopened, const juce::String& what)
        {
            EXPECT_EQ (reopened.getTagName(), saved.getTagName()) << what;
            for (int i = 0; i < saved.getNumAttributes(); ++i)
                EXPECT_EQ (reopened.getStringAttribute (saved.getAttributeName (i)), saved.getAttributeValue (i))
                    << what << ": attribute " << saved.getAttributeName (i);

            const auto before = paramValuesOf (saved);
            const auto after = paramValuesOf (reopened);
            EXPECT_EQ (after.size(), before.size()) << what << ": number of saved parameters";
            for (const auto& [id, value] : before)
            {
                const auto found = after.find (id);
                if (found == after.end())
                    ADD_FAILURE() << what << ": " << id << " missing";
                else if (! (std::abs (found->second.getDoubleValue() - value.getDoubleValue()) <= 1.0e-6))
                    ADD_FAILURE() << what << ": " << id << " saved " << value << ", after reopening " << found->second;
            }
        }

        void expectReopenedAsSaved (const juce::String& track) const
        {
            ASSERT_NO_FATAL_FAILURE (requireReopened());

            expectValues (run().created.shown ("saved", track), run().reopened.shown ("reopened", track),
                          "track " + track + ", normalised values Ardour shows after reopening vs before saving");

            juce::String problem;
            const auto saved = pluginStateIn (run().savedSession, track, problem);
            ASSERT_NE (saved, nullptr) << problem;
            const auto reopened = pluginStateIn (run().reopenedSession, track, problem);
            ASSERT_NE (reopened, nullptr) << problem;
            expectSameState (*saved, *reopened, "track " + track + ", plug-in state saved after reopening vs before");

            const auto before = run().created.audio ("saved", track);
            const auto after = run().reopened.audio ("reopened", track);
            ASSERT_TRUE (before && after && before->rms > 0 && after->rms > 0) << "track " << track << ": no level measured";
            EXPECT_NEAR (20.0 * std::log10 (after->rms / before->rms), 0.0, 0.1)
                << "track " << track << ": output level after reopening vs before saving, dB (rms "
                << before->rms << " before, " << after->rms << " after)";
        }
    };

    /** The Ardour processes with sessions of their own, which do not need the first two. */
    class ArdourOwnSession : public ArdourSession
    {
    protected:
        void SetUp() override { ASSERT_TRUE (run().setupProblem.isEmpty()) << run().setupProblem; }
    };
} // namespace

TEST_F (ArdourSession, ListsEveryParameterAndFactoryPreset)
{
    for (const auto& track : { presetTrack, plainTrack })
    {
        juce::StringArray labels;
        for (const auto& f : run().created.find ({ "parameter", track }))
            labels.add (f[1]);
        EXPECT_EQ (labels.size(), 14) << track;
        EXPECT_EQ (labels.joinIntoString (", "), reference().parameterNames.joinIntoString (", ")) << track;
    }

    juce::StringArray presets;
    for (const auto& f : run().created.find ({ "preset" }))
        presets.add (f[1]);
    EXPECT_EQ (presets.size(), 19);
    EXPECT_EQ (presets.joinIntoString (" | "), reference().programNames.joinIntoString (" | "));
}

TEST_F (ArdourSession, ShowsTheValuesOfAFactoryPresetChosenFromItsList)
{
    const auto loaded = run().created.find ({ "preset_loaded", presetTrack });
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_GE (loaded[0][0].getIntValue(), 0) << "Ardour did not show the preset's values within 10 s";
    std::cout << "Ardour showed the preset's values " << loaded[0][0] << " ms after loading it" << std::endl;

    expectValues (reference().presetValues, run().created.shown ("preset", presetTrack),
                  "normalised values Ardour shows after choosing \"" + presetName + "\"", 1.0e-4);
}

TEST_F (ArdourSession, PlaysFiniteAudioWithFourSamplesOfLatency)
{
    ASSERT_NO_FATAL_FAILURE (requireReopened());

    for (const auto* stage : { "saved", "reopened" })
    {
        const auto& records = juce::String (stage) == "saved" ? run().created : run().reopened;
        for (const auto& track : { presetTrack, plainTrack })
        {
            SCOPED_TRACE ((track + ", " + stage).toStdString());
            EXPECT_EQ (records.latency (stage, track).value_or (-1), 4) << "latency Ardour reports for the plug-in, samples";

            const auto audio = records.audio (stage, track);
            ASSERT_TRUE (audio.has_value());
            EXPECT_GE (audio->samples, 0.5 * 48000 * 2) << "too little audio passed the plug-in";
            EXPECT_EQ (audio->nonFinite, 0.0) << "non-finite samples after the plug-in";
            EXPECT_GT (audio->peak, 0.01) << "the plug-in's output is silent";
            EXPECT_LT (audio->peak, 1.0);
            EXPECT_TRUE (std::isfinite (audio->rms) && audio->rms > 0.001) << audio->rms;
        }
    }
}

TEST_F (ArdourSession, SavesTheEditsMadeInArdour)
{
    expectValues (reference().withEdits (reference().presetValues), run().created.shown ("saved", presetTrack),
                  "track " + presetTrack + ", normalised values Ardour shows before saving");
    expectValues (reference().withEdits (reference().defaults), run().created.shown ("saved", plainTrack),
                  "track " + plainTrack + ", normalised values Ardour shows before saving");

    for (const auto& track : { presetTrack, plainTrack })
    {
        juce::String problem;
        const auto state = pluginStateIn (run().savedSession, track, problem);
        ASSERT_NE (state, nullptr) << problem;
        const auto values = paramValuesOf (*state);

        for (const auto& [id, plain] : reference().editsInStateUnits)
        {
            const auto found = values.find (id);
            ASSERT_NE (found, values.end()) << track << ": " << id << " missing from the saved plug-in state";
            if (! (std::abs (found->second.getDoubleValue() - plain) <= 1.0e-6))
                ADD_FAILURE() << track << ", plug-in state in the saved session: " << id << " expected " << plain
                              << ", actual " << found->second;
        }
    }
}

TEST_F (ArdourSession, ReopenedSessionKeepsTheEditsMadeAfterAFactoryPreset)
{
    expectReopenedAsSaved (presetTrack);
}

TEST_F (ArdourSession, ReopenedSessionKeepsTheEditsMadeWithoutAPreset)
{
    expectReopenedAsSaved (plainTrack);
}

TEST_F (ArdourOwnSession, LoadingAUserPresetSavedThroughArdourReturnsAndRestoresItsValues)
{
    const auto& records = run().userPresetRecords;

    if (records.has ("user_preset_loading"))
    {
        ASSERT_TRUE (records.has ("user_preset_load_returned"))
            << "Ardour did not return from loading the user preset: " << run().userPreset.describe();
    }

    ASSERT_TRUE (run().userPreset.succeeded() && records.has ("done"))
        << "the Ardour process saving and loading a user preset failed: " << run().userPreset.describe();

    for (const auto* stage : { "saved", "changed" })
    {
        const auto shown = records.find ({ "user_preset_values_shown", stage });
        ASSERT_EQ (shown.size(), 1u) << stage;
        EXPECT_EQ (shown[0][0], "1") << "Ardour did not show the values set before the preset was " << stage;
    }

    const auto saved = records.find ({ "user_preset_saved" });
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_TRUE (saved[0][0].startsWith ("VST3-S:")) << "Ardour did not save the user preset: \"" << saved[0][0] << "\"";
    EXPECT_EQ (records.find ({ "user_preset_load_returned" })[0][0], "1") << "Ardour reported the load as failed";

    const auto shownAfterLoad = records.find ({ "user_preset_shown" });
    ASSERT_EQ (shownAfterLoad.size(), 1u);
    EXPECT_GE (shownAfterLoad[0][0].getIntValue(), 0) << "Ardour did not show the user preset's values within 10 s";

    // The values changed after saving differ from the preset's, so the load has something to undo.
    const auto expected = reference().withEdits (reference().defaults);
    const auto changed = records.shown ("changed", userPresetTrack);
    for (const auto& [name, value] : reference().otherEdits)
    {
        const auto shown = changed.find (name);
        ASSERT_NE (shown, changed.end()) << name;
        EXPECT_GT (std::abs (shown->second - expected.at (name)), 1.0e-3) << name << " was not changed before the preset was loaded";
    }

    expectValues (expected, records.shown ("user_preset", userPresetTrack),
                  "normalised values Ardour shows after loading the user preset", 1.0e-4);

    juce::String problem;
    const auto state = pluginStateIn (run().userPresetSession, userPresetTrack, problem);
    ASSERT_NE (state, nullptr) << problem;
    const auto values = paramValuesOf (*state);
    ASSERT_FALSE (reference().stateWithEdits.empty());

    for (const auto& [id, value] : reference().stateWithEdits)
    {
        const auto found = values.find (id);
        if (found == values.end())
            ADD_FAILURE() << id << " missing from the plug-in's state after loading the user preset";
        else if (! (std::abs (found->second.getDoubleValue() - value.getDoubleValue()) <= 1.0e-6))
            ADD_FAILURE() << "plug-in state after loading the user preset: " << id << " expected " << value << ", actual "
                          << found->second;
    }
}

TEST_F (ArdourOwnSession, WithTheTransportRollingArdourAndThePluginAgreeAfterAPresetChosenRightAfterEdits)
{
    const auto& records = run().rollingRecords;
    ASSERT_TRUE (run().rolling.succeeded() && records.has ("done"))
        << "the Ardour process choosing a preset with the transport rolling failed: " << run().rolling.describe();

    for (const auto* stage : { "rolling", "still_rolling" })
    {
        const auto rolling = records.find ({ stage });
        ASSERT_EQ (rolling.size(), 1u) << stage;
        ASSERT_EQ (rolling[0][0], "1") << "the transport did not roll (" << stage << ")";
    }

    for (const auto& track : rollingTracks)
    {
        SCOPED_TRACE (track.toStdString());
        juce::String problem;
        const auto state = pluginStateIn (run().rollingSession, track, problem);
        ASSERT_NE (state, nullptr) << problem;
        const auto stateValues = paramValuesOf (*state);

        // The plug-in's saved state in normalised values, by Ardour's label.
        std::map<juce::String, double> held;
        for (const auto& name : reference().parameterNames)
        {
            const auto id = reference().parameterIds.find (name);
            ASSERT_NE (id, reference().parameterIds.end()) << name;
            const auto value = stateValues.find (id->second);
            ASSERT_NE (value, stateValues.end()) << id->second << " missing from the plug-in's state";
            held[name] = reference().ranges.at (name).convertTo0to1 ((float) value->second.getDoubleValue());
        }

        expectValues (held, records.shown ("rolling", track),
                      "track " + track + ": the plug-in's saved state (expected) vs what Ardour shows and saves (actual)", 1.0e-4);
    }
}

//==============================================================================
namespace
{
    /** The plug-in's values in a saved session, normalised, by Ardour's label. */
    std::map<juce::String, double> heldInSession (const juce::File& session, const juce::String& track, const Reference& reference,
                                                  juce::String& problem)
    {
        std::map<juce::String, double> held;
        const auto state = pluginStateIn (session, track, problem);

        if (state == nullptr)
            return held;

        const auto stateValues = paramValuesOf (*state);

        for (const auto& name : reference.parameterNames)
        {
            const auto id = reference.parameterIds.find (name);
            const auto value = id != reference.parameterIds.end() ? stateValues.find (id->second) : stateValues.end();

            if (value == stateValues.end())
            {
                problem = name + " missing from the plug-in's state on track " + track;
                return {};
            }

            held[name] = reference.ranges.at (name).convertTo0to1 ((float) value->second.getDoubleValue());
        }

        return held;
    }

    class ArdourSequences : public ArdourOwnSession
    {
    protected:
        void SetUp() override
        {
            ArdourOwnSession::SetUp();
            ASSERT_TRUE (run().sequencesRun.succeeded() && run().sequencesRecords.has ("done"))
                << "the Ardour process running the sequences failed: " << run().sequencesRun.describe();
        }

        /** Ardour and the plug-in's saved state both hold the preset's values (or the given ones)
            on every track of the kind. */
        void expectPresetEverywhere (const juce::String& kind) const { expectEverywhere (kind, reference().presetValues); }

        void expectEverywhere (const juce::String& kind, const std::map<juce::String, double>& values) const
        {
            for (const auto& sequence : sequences)
            {
                if (kind != sequence.kind)
                    continue;

                SCOPED_TRACE (sequence.track);
                expectValues (values, run().sequencesRecords.shown ("sequences", sequence.track),
                              juce::String ("what Ardour shows and saves, ") + sequence.track, 1.0e-4);

                juce::String problem;
                const auto held = heldInSession (run().sequencesSession, sequence.track, reference(), problem);
                ASSERT_TRUE (problem.isEmpty()) << problem;
                expectValues (values, held, juce::String ("the plug-in's saved state, ") + sequence.track, 1.0e-4);
            }
        }
    };
} // namespace

// Values set through Ardour's controls, nothing reading them back, then a factory preset 31 to
// 400 ms later: the preset's values stand in Ardour and in the plug-in (Ardour pushes its unread
// edits into the controller when it next reads, before it has read the preset's values).
TEST_F (ArdourSequences, AFactoryPresetRightAfterEditsThroughArdoursControlsStandsWithTheTransportStopped)
{
    expectPresetEverywhere ("edit_then_preset");
}

// The plug-in reset to its defaults through Ardour, then a factory preset a block or two later.
TEST_F (ArdourSequences, AFactoryPresetRightAfterAResetToDefaultsAppliesFully)
{
    expectPresetEverywhere ("reset_then_preset");
}

// A factory preset, then the plug-in reset to its defaults 10 and 40 ms later: the defaults stand.
TEST_F (ArdourSequences, AResetToDefaultsRightAfterAFactoryPresetLeavesTheDefaults)
{
    expectEverywhere ("preset_then_reset", reference().defaults);
}

// Two factory presets picked 55 and 65 ms apart: the second stands.
TEST_F (ArdourSequences, OfTwoFactoryPresetsPickedInQuickSuccessionTheSecondStands)
{
    expectPresetEverywhere ("two_presets");
}

// The session saved straight after a factory preset holds the preset's values, in Ardour's own
// record and in the plug-in's state, and shows them when reopened.
TEST_F (ArdourSequences, ASessionSavedRightAfterAFactoryPresetReopensWithThePresetsValues)
{
    const auto saved = run().sequencesRecords.find ({ "saved_after_preset" });
    ASSERT_EQ (saved.size(), 1u);
    ASSERT_EQ (saved[0][0], "0") << "Ardour could not save the session";

    juce::String problem;
    const auto held = heldInSession (run().savedAfterPresetSession, "SavedAfterPreset", reference(), problem);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    expectValues (reference().presetValues, held, "the plug-in's state saved right after the preset", 1.0e-4);

    ASSERT_TRUE (run().sequencesReopen.succeeded() && run().sequencesReopened.has ("done"))
        << "the Ardour process reopening the session saved after the preset failed: " << run().sequencesReopen.describe();
    expectValues (reference().presetValues, run().sequencesReopened.shown ("reopened", "SavedAfterPreset"),
                  "what Ardour shows after reopening the session saved right after the preset", 1.0e-4);
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (argc > 1)
        bundleOverride = argv[1];

    if (findOnPath ("ardour7-lua") == juce::File())
    {
        std::cout << "ardour7-lua is not installed (Debian package ardour): the Ardour session test is skipped" << std::endl;
        return skippedExitCode;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto result = RUN_ALL_TESTS();

    if (runFolder != juce::File())
    {
        if (result == 0 && juce::SystemStats::getEnvironmentVariable ("BRISVANE_KEEP_ARDOUR_RUN", {}).isEmpty())
            runFolder.deleteRecursively();
        else
            std::cout << "The Ardour runs' files are kept in " << runFolder.getFullPathName() << std::endl;
    }

    return result;
}

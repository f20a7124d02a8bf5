// The update folder's files ("state.json" and "feed.json") through every reader and writer.
#include "FuzzTarget.h"

#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzztarget::initialiseFramework();

    // A scratch update folder of this process's own, never the user's.
    auto pattern = (std::filesystem::temp_directory_path() / "brisvane-fuzz-XXXXXX").string();

    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();

    setenv ("VALMORIN_UPDATE_DIR", pattern.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzztarget::require (fuzzchecks::checkStateFiles (data, size));
    return 0;
}

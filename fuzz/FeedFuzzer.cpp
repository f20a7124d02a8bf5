// Downloaded feed bodies, read the way the update service reads them.
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzztarget::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzztarget::require (fuzzchecks::checkFeedBody (data, size));
    return 0;
}

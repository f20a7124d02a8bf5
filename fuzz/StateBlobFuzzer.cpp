// Host state blobs: restore, save, restore that save, save again, process one block.
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzztarget::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzztarget::require (fuzzchecks::checkStateBlob (data, size));
    return 0;
}

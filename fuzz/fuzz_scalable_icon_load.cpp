// libFuzzer target: loads its input as a scalable icon block and, when that
// succeeds, saves the object and loads what it saved again.
#include "BlockFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Kiv::Zicon::ScalableIcon reloaded;
    KivFuzz::loadSaveAndReload(data, size, &reloaded);
    return 0;
}

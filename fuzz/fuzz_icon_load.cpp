// libFuzzer target: loads its input as an icon (a scalable icon, then the icon's
// block) and, when that succeeds, saves the object and loads what it saved again.
#include "BlockFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Kiv::Expression::Icon reloaded;
    KivFuzz::loadSaveAndReload(data, size, &reloaded);
    return 0;
}

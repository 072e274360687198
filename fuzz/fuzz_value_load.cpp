// libFuzzer target: loads its input as one stored value of any type (nested values and
// units included) and, when that succeeds, saves it and loads it again: the reloaded
// value must save to the same bytes.
#include "BlockFuzzing.h"

#include <KivValue.h>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Kiv::Value reloaded;
    QByteArray const bytes = KivFuzz::loadSaveAndReload(data, size, &reloaded);
    if (!bytes.isEmpty() && KivTest::stored(reloaded) != bytes)
        std::abort();
    return 0;
}

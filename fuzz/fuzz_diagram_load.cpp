// libFuzzer target: loads its input as a stored diagram block. Refused bytes must end
// in a StreamException with the diagram unchanged; a block that loads must be stored
// again as bytes that load to an equal diagram.
#include "BlockFuzzing.h"

#include <exp_diagram.h>

using Kiv::Expression::Diagram;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Diagram const before("before");
    Diagram diagram = before;
    if (!KivFuzz::loaded(KivFuzz::inputBytes(data, size), &diagram)) {
        if (diagram != before)
            std::abort();
        return 0;
    }
    Diagram reloaded;
    if (!KivFuzz::loaded(KivTest::stored(diagram), &reloaded) || reloaded != diagram)
        std::abort();
    return 0;
}

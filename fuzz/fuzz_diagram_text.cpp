// libFuzzer target: reads its input as a diagram text. A text that reads must give a
// diagram whose own text reads back to an equal diagram; a text that does not read
// must leave the diagram as it was.
#include <exp_diagram.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Kiv::Expression::Diagram;

namespace {

Diagram before()
{
    Diagram diagram("before");
    diagram.setWidth(3);
    diagram.setShowTolerance(false);
    return diagram;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Diagram diagram = before();
    if (!diagram.parseExpression(text)) {
        if (diagram != before())
            std::abort();
        return 0;
    }
    Diagram again = before();
    if (!again.parseExpression(diagram.createExpression()) || again != diagram)
        std::abort();
    return 0;
}

// libFuzzer target: loads its input as a stored diagram block. Damaged bytes must end
// in a StreamException with the diagram unchanged; a block that loads must be stored
// again as bytes that load to an equal diagram.
#include <exp_diagram.h>

#include <KivIO.h>

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Kiv::Expression::Diagram;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QByteArray const bytes = QByteArray::fromRawData(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Diagram const before("before");
    Diagram diagram = before;
    try {
        Kiv::IO::InStream in(bytes);
        diagram.load(&in);
    } catch (Kiv::IO::StreamException const&) {
        if (diagram != before)
            std::abort();
        return 0;
    }
    QByteArray stored;
    Kiv::IO::OutStream out(&stored);
    diagram.save(&out);
    Diagram again;
    Kiv::IO::InStream in(stored);
    again.load(&in);
    if (again != diagram)
        std::abort();
    return 0;
}

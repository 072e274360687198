// libFuzzer target: loads its input as a stored placeholder (its block and the value
// after it, which may itself be a placeholder or a diagram). Damaged bytes must end in
// a StreamException with the placeholder unchanged; a placeholder that loads must be
// stored again as bytes that load and store to the same bytes.
#include <exp_diagram.h>
#include <exp_placeholder.h>

#include <KivIO.h>

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Kiv::Expression::Placeholder;

namespace {

QByteArray stored(Placeholder const& placeholder)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    placeholder.save(&out);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Placeholder::initialize();
    Kiv::Expression::Diagram::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QByteArray const bytes = QByteArray::fromRawData(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Placeholder before("before", "kept");
    before.setValue(Kiv::Value(7));
    Placeholder placeholder = before;
    try {
        Kiv::IO::InStream in(bytes);
        placeholder.load(&in);
    } catch (Kiv::IO::StreamException const&) {
        if (placeholder != before || placeholder.getAutomaticToken() != before.getAutomaticToken()
            || placeholder.getShowDescription() != before.getShowDescription())
            std::abort();
        return 0;
    }
    // Values are compared by their stored bytes: a stored NaN is never equal to itself.
    QByteArray const first = stored(placeholder);
    Placeholder again;
    Kiv::IO::InStream in(first);
    again.load(&in);
    if (stored(again) != first || again.getAutomaticToken() != placeholder.getAutomaticToken()
        || again.getShowDescription() != placeholder.getShowDescription())
        std::abort();
    return 0;
}

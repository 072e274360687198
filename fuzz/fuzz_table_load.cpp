// libFuzzer target: loads its input as a stored table (the table block, the cell blocks,
// the resource values). A load either succeeds or raises Kiv::IO::StreamException; a
// table that loaded is stored again and must load back with the same shape.
#include <exp_icon.h>
#include <exp_image.h>
#include <exp_table.h>

#include <KivIO.h>

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void requireSameShape(Kiv::Expression::Table const& a, Kiv::Expression::Table const& b)
{
    if (a.getRows().size() != b.getRows().size() || a.getResources().size() != b.getResources().size())
        std::abort();
    for (size_t r = 0; r < a.getRows().size(); ++r)
        if (a.getRows()[r].size() != b.getRows()[r].size())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Resources may be pictures, which need a GUI application. It gets arguments of its
    // own, so that it takes none of libFuzzer's.
    static int argumentCount = 1;
    static char name[] = "fuzz_table_load";
    static char* arguments[] = {name, nullptr};
    static QGuiApplication application(argumentCount, arguments);
    Kiv::Expression::Icon::initialize();
    Kiv::Expression::Image::initialize();
    Kiv::Expression::Table::initialize();
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QByteArray const bytes = QByteArray::fromRawData(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Kiv::Expression::Table table;
    try {
        Kiv::IO::InStream in(bytes);
        table.load(&in);
    } catch (Kiv::IO::StreamException const&) {
        return 0;
    }

    QByteArray stored;
    try {
        Kiv::IO::OutStream out(&stored);
        table.save(&out);
    } catch (Kiv::IO::StreamException const&) {
        return 0; // a loaded value the host cannot store again
    }
    Kiv::Expression::Table reloaded;
    Kiv::IO::InStream in(stored);
    reloaded.load(&in); // what save wrote must load: an exception here is a finding
    requireSameShape(table, reloaded);
    return 0;
}

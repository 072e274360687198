// libFuzzer target: loads its input as a stored table (the table block, the cell blocks,
// the resource values). Refused bytes must end in a StreamException with the table
// unchanged; a table that loads must be stored again as bytes that load to the same
// cells and resource names and types.
#include "BlockFuzzing.h"

#include <exp_table.h>

#include <algorithm>

namespace {

bool sameCell(Kiv::Expression::Table::Cell const& a, Kiv::Expression::Table::Cell const& b)
{
    return a.getText() == b.getText() && a.getStyle() == b.getStyle() && a.getAlignment() == b.getAlignment()
           && a.getRowSpan() == b.getRowSpan() && a.getColumnSpan() == b.getColumnSpan()
           && a.getBackgroundColor() == b.getBackgroundColor();
}

bool sameLayout(Kiv::Expression::Table const& a, Kiv::Expression::Table const& b)
{
    auto const sameRow = [](Kiv::Expression::Table::Row const& x, Kiv::Expression::Table::Row const& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), sameCell);
    };
    auto const sameResource = [](auto const& x, auto const& y) {
        return x.first == y.first && x.second.getType() == y.second.getType();
    };
    return std::equal(a.getRows().begin(), a.getRows().end(), b.getRows().begin(), b.getRows().end(), sameRow)
           && std::equal(a.getResources().begin(), a.getResources().end(), b.getResources().begin(),
                         b.getResources().end(), sameResource);
}

// A row, an empty row and a resource: what a failed load must leave in place.
Kiv::Expression::Table tableBefore()
{
    Kiv::Expression::Table table;
    table.addRow({Kiv::Expression::Table::Cell("before", 1, 2)});
    table.addRow({});
    table.addResource(Kiv::Value(7));
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Kiv::Expression::Table table = tableBefore();
    if (!KivFuzz::loaded(KivFuzz::inputBytes(data, size), &table)) {
        if (!sameLayout(table, tableBefore()))
            std::abort();
        return 0;
    }
    Kiv::Expression::Table reloaded;
    if (!KivFuzz::loaded(KivTest::stored(table), &reloaded) || !sameLayout(table, reloaded))
        std::abort();
    return 0;
}

// Table values: cells and their defaults, the stored blocks byte by byte, round trips
// with resources of several types, resource names, counts that lie, damaged data,
// the type-and-state pictures and the registrations with the host.
#include "ExceptionText.h"
#include "StoredBytes.h"
#include "TestObjects.h"
#include "TestTranslator.h"

#include <exp_functions.h>
#include <exp_icon.h>
#include <exp_image.h>
#include <exp_table.h>

#include <KivIO.h>
#include <KivObject.h>
#include <KivUnit.h>

#include <climits>
#include <gtest/gtest.h>
#include <string>

using Kiv::Color;
using Kiv::Value;
using Kiv::Expression::Image;
using Kiv::Expression::Table;
using Cell = Kiv::Expression::Table::Cell;
using Style = Kiv::Expression::Table::Cell::Style;
using Alignment = Kiv::Expression::Table::Cell::Alignment;

namespace {

char const* const COUNT_ERROR_TEXT = "The stored table holds more entries than its data.";
char const* const COUNT_ERROR_ID = "id=90501#draft";

// GoogleTest takes ownership of the environment registered below and runs SetUp() once, after
// main() starts the run and before the first test. The types are therefore registered by the time
// any test builds a Value from a table or an image.
class TableEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The assertion leaves SetUp() when it fails, so the three registrations below run only
        // once the translator is in place.
        ASSERT_TRUE(KivTest::installMarkingTranslator({{"Expression_Table_err", COUNT_ERROR_TEXT, COUNT_ERROR_ID}}));
        Kiv::Expression::Icon::initialize();
        Image::initialize();
        Table::initialize();
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new TableEnvironment);

// Built from the same text and id that go to the translator. Tests compare it with the whole
// exception message, so both places have to change together.
QString const countError = KivTest::marked(COUNT_ERROR_TEXT, COUNT_ERROR_ID);

// Cells and tables have no equality: they are compared through their fields.
std::string describe(Cell const& cell)
{
    // Puts every field into one line, so a single comparison covers the cell and a failure shows
    // all its values. A cell "t" with style 5 that spans 1 row and 4 columns gives
    // "t|s5|a0|1x4|0,0,0,0". The casts print style and alignment as plain unsigned numbers, also
    // when no enumerator has that number. Cell texts in these tests must not contain markers such
    // as %2, because the chained arg() calls would fill them too.
    Color const& c = cell.getBackgroundColor();
    return QString("%1|s%2|a%3|%4x%5|%6,%7,%8,%9")
        .arg(cell.getText())
        .arg(unsigned(cell.getStyle()))
        .arg(unsigned(cell.getAlignment()))
        .arg(cell.getRowSpan())
        .arg(cell.getColumnSpan())
        .arg(unsigned(c.getRed()))
        .arg(unsigned(c.getGreen()))
        .arg(unsigned(c.getBlue()))
        .arg(unsigned(c.getAlpha()))
        .toStdString();
}

std::string describe(Table const& table)
{
    // An empty row still prints "[]", so it differs from a missing row, and a table without rows
    // and resources gives an empty string. Resources follow in the order of the map's keys. They
    // count only through toString(), so tests that care about their type, unit or inner content
    // check those separately.
    std::string text;
    for (Table::Row const& row : table.getRows()) {
        text += "[";
        for (Cell const& cell : row)
            text += describe(cell) + ";";
        text += "]";
    }
    for (auto const& resource : table.getResources())
        text += " " + resource.first.toStdString() + "=" + resource.second.toString().toStdString();
    return text;
}

QImage pattern(int width, int height)
{
    // Colour and transparency vary with the position, so swapped axes, shifted rows or lost alpha
    // show up in a comparison. Pixel (1, 2) is qRgba(40, 100, 90, 128). Red stays within a byte up
    // to a width of 7 and green up to a height of 6.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 40, y * 50, 90, x % 2 ? 128 : 255));
    return image;
}

using KivTest::load;
using KivTest::QuietMessages;
using KivTest::samePixels;
using KivTest::stored;

// Returns the message of the StreamException, so a test can tell which check refused the data and
// not just that loading failed.
template <typename T>
QString streamError(QByteArray const& bytes, T* value)
{
    return KivTest::exceptionText<Kiv::IO::StreamException>([&] { load(bytes, value); });
}

// A table block laid out by hand; `after` follows the block.
QByteArray tableBlock(std::vector<unsigned> const& cellCounts, std::vector<QString> const& names,
                      QByteArray const& after = QByteArray(), unsigned version = 1, unsigned rowCount = UINT_MAX,
                      unsigned resourceCount = UINT_MAX)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // Two counts of 4 bytes each, for rows and resources, plus 4 bytes for each row's cell count.
    // With cell counts {3, 0} and no names that makes 8 + 8 = 16 bytes. The size comes from the
    // real lists, so a false count passed by a test leaves the block itself well formed.
    unsigned size = 8 + 4 * unsigned(cellCounts.size());
    for (QString const& name : names)
        size += Kiv::IO::Stream::sizeOf(name);
    out.beginBlock(size, version);
    // UINT_MAX as an argument means "use the true number", which is why tests that want a huge
    // false row or resource count pass UINT_MAX - 1. Entries of cellCounts have no such special
    // value and are written as given.
    out.writeUInt(rowCount == UINT_MAX ? unsigned(cellCounts.size()) : rowCount);
    for (unsigned const count : cellCounts)
        out.writeUInt(count);
    out.writeUInt(resourceCount == UINT_MAX ? unsigned(names.size()) : resourceCount);
    for (QString const& name : names)
        out.writeString(name);
    out.endBlock();
    // The cells and resource values lie behind the block and are not part of its declared size.
    return bytes + after;
}

QByteArray cellBlock(QString const& text, unsigned style, unsigned alignment, unsigned rowSpan, unsigned columnSpan,
                     Color const& color)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // The 20 bytes are the four numbers, 16 bytes together, and 4 bytes for the colour. Style and
    // alignment are plain numbers here, so tests can store values that have no enumerator.
    out.beginBlock(Kiv::IO::Stream::sizeOf(text) + 20, 1);
    out.writeString(text);
    out.writeUInt(style);
    out.writeUInt(alignment);
    out.writeUInt(rowSpan);
    out.writeUInt(columnSpan);
    out.writeColor(color);
    out.endBlock();
    return bytes;
}

// A table with every kind of cell and resources of several value types.
Table fullTable()
{
    Table table;
    Cell aligned("right", 1, 1);
    aligned.setAlignment(Alignment::RIGHT);
    table.addRow({Cell("head", Style::BOLD | Style::HEADER, 1, 3), Cell("tinted", Color(10, 20, 30, 40), 2, 1),
                  aligned});
    // An empty row between two filled ones: a reader that dropped it would move the last row up.
    table.addRow({});
    table.addRow({Cell(QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac"), 4, 5), Cell()});
    // The image is added first and so gets the name ending in 00000000, under which the round-trip
    // test looks it up. Keep it first when adding resources here.
    Image image(pattern(4, 3), "hash-picture");
    image.setDescription("A picture");
    table.addResource(Value::fromPayload(image));
    table.addResource(Value(2.5, Kiv::uLength));
    table.addResource(Value("text"));
    table.addResource(Value(7));
    table.addResource(Value(true));
    table.addResource(Value::fromPayload(Color(1, 2, 3, 4)));
    // A table as a resource makes saving and loading call themselves through Value.
    Table inner;
    inner.addRow({Cell("inner", 1, 1)});
    table.addResource(Value::fromPayload(inner));
    return table;
}

// ---- Cells ------------------------------------------------------------------------------

TEST(TableCell, DefaultsAndConstructorsSetTheirFieldsOnly)
{
    struct Case {
        char const* name;
        Cell cell;
        char const* expected;
    };
    // The expected texts fix the defaults: style and alignment 0, spans of 1, and a background of
    // 0,0,0,0. Color(9, 8, 7) without a fourth argument has alpha 255, so a given colour is opaque
    // while an unset background is fully transparent. BOLD and UNDERLINE combine to 5.
    Case const cases[] = {
        {"default", Cell(), "|s0|a0|1x1|0,0,0,0"},
        {"text and spans", Cell("t", 2, 3), "t|s0|a0|2x3|0,0,0,0"},
        {"style", Cell("t", Style::BOLD | Style::UNDERLINE, 1, 4), "t|s5|a0|1x4|0,0,0,0"},
        {"background", Cell("t", Color(9, 8, 7), 5, 1), "t|s0|a0|5x1|9,8,7,255"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.cell), c.expected);
        // Copy construction and assignment are separate operations, so both are held against the
        // same expected text.
        Cell copy;
        copy = c.cell;
        EXPECT_EQ(describe(Cell(c.cell)), c.expected);
        EXPECT_EQ(describe(copy), c.expected);
    }
    Cell cell;
    cell.setText("x");
    cell.setStyle(Style::ITALIC);
    cell.setAlignment(Alignment::CENTER);
    cell.setRowSpan(6);
    cell.setColumnSpan(7);
    cell.setBackgroundColor(Color(1, 2, 3, 4));
    EXPECT_EQ(describe(cell), "x|s2|a2|6x7|1,2,3,4");
}

TEST(TableCell, BlockHoldsTheSixFieldsAsNumbers)
{
    Cell cell("t", Color(1, 2, 3, 4), 6, 7);
    // Style and alignment are set from bare numbers, so the test pins the stored numbers
    // independently of the enumerator names.
    cell.setStyle(QFlags<Style::Type_t>(QFlag(5u)));
    cell.setAlignment(static_cast<Alignment::Type_t>(2));
    QByteArray const bytes = stored(cell);
    EXPECT_EQ(bytes, cellBlock("t", 5, 2, 6, 7, Color(1, 2, 3, 4)));

    Cell loaded;
    load(bytes, &loaded);
    EXPECT_EQ(unsigned(loaded.getStyle()), 5u);
    EXPECT_EQ(unsigned(loaded.getAlignment()), 2u);
    EXPECT_EQ(describe(loaded), describe(cell));

    // Numbers the host has no name for are kept as they are.
    load(cellBlock("", UINT_MAX, UINT_MAX, 0, UINT_MAX, Color()), &loaded);
    EXPECT_EQ(describe(loaded), "|s4294967295|a4294967295|0x4294967295|0,0,0,255");

    // The smallest stored cell is the size the table's count check relies on.
    EXPECT_EQ(stored(Cell()).size(), int(Cell::MINIMUM_STORED_SIZE));
}

TEST(TableCell, AnyVersionLoadsAndTrailingFieldsAreSkipped)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // 20 bytes for the known numbers and the colour, plus 4 for the extra field written below. The
    // declared size is what lets a reader find the end of a block that has more fields than it
    // knows.
    out.beginBlock(Kiv::IO::Stream::sizeOf("new") + 24, 7);
    out.writeString("new");
    for (unsigned const field : {1u, 3u, 2u, 2u})
        out.writeUInt(field);
    out.writeColor(Color(5, 6, 7, 8));
    out.writeUInt(99); // a field of a later version
    out.endBlock();
    bytes += cellBlock("next", 0, 0, 1, 1, Color());

    // Both cells are read from one stream. If the first load stopped before the extra field
    // instead of at the end of its block, the second cell would start at the 99 and read wrong.
    Kiv::IO::InStream in(bytes);
    Cell first, second;
    first.load(&in);
    second.load(&in);
    EXPECT_EQ(describe(first), "new|s1|a3|2x2|5,6,7,8");
    EXPECT_EQ(describe(second), "next|s0|a0|1x1|0,0,0,255");
}

// ---- Table blocks -------------------------------------------------------------------------

TEST(TableBlock, EmptyTableIsTwoZeroCounts)
{
    QByteArray const bytes = stored(Table());
    EXPECT_EQ(bytes, tableBlock({}, {}));
    EXPECT_EQ(bytes.size(), 16); // header, 8 bytes declared, nothing after the block
    // Loading into a filled table shows that the old rows and resources are replaced, not added
    // to.
    Table loaded = fullTable();
    load(bytes, &loaded);
    EXPECT_EQ(describe(loaded), "");
}

TEST(TableBlock, CellsFollowTheBlockRowByRowAndEmptyRowsStay)
{
    Table table;
    table.addRow({Cell("a", 1, 1), Cell("b", 2, 1), Cell("c", 1, 2)});
    table.addRow({});
    // The colour is spelled out because an unset cell background is 0,0,0,0, whereas Color() is
    // opaque black, 0,0,0,255.
    QByteArray const cells = cellBlock("a", 0, 0, 1, 1, Color(0, 0, 0, 0))
                             + cellBlock("b", 0, 0, 2, 1, Color(0, 0, 0, 0))
                             + cellBlock("c", 0, 0, 1, 2, Color(0, 0, 0, 0));
    QByteArray const bytes = stored(table);
    EXPECT_EQ(bytes, tableBlock({3, 0}, {}, cells));
    Kiv::IO::InStream in(bytes);
    // Inside the opened block only its declared bytes count: 4 for the number of rows, 2 * 4 for
    // the cell counts and 4 for the number of resources, 16 in all. The three cells behind it are
    // not included.
    in.openBlock();
    EXPECT_EQ(in.bytesLeft(), 16u);

    Table loaded;
    load(bytes, &loaded);
    ASSERT_EQ(loaded.getRows().size(), 2u);
    EXPECT_EQ(loaded.getRows()[0].size(), 3u);
    EXPECT_TRUE(loaded.getRows()[1].empty());
    EXPECT_EQ(describe(loaded), describe(table));
}

TEST(TableBlock, RoundTripsCellsAndResourcesOfEveryKind)
{
    Table const table = fullTable();
    Table loaded;
    load(stored(table), &loaded);
    EXPECT_EQ(describe(loaded), describe(table));

    ASSERT_EQ(loaded.getResources().size(), table.getResources().size());
    // The comparison above sees resources only as text, so type and unit are checked here one by
    // one. Nested tables have no equality and go through describe() again.
    for (auto const& resource : table.getResources()) {
        SCOPED_TRACE(resource.first.toStdString());
        Value const& value = loaded.getResources().at(resource.first);
        EXPECT_EQ(value.getType(), resource.second.getType());
        EXPECT_EQ(value.getUnit(), resource.second.getUnit());
        if (value.getType() == qMetaTypeId<Table>())
            EXPECT_EQ(describe(value.value<Table>()), describe(resource.second.value<Table>()));
        else
            EXPECT_EQ(value, resource.second);
    }
    Image const image = loaded.getResources().at("resource://resource00000000").value<Image>();
    EXPECT_TRUE(samePixels(image.getImage(), pattern(4, 3)));
    EXPECT_EQ(image.getHash(), "hash-picture");
    EXPECT_EQ(image.getDescription(), "A picture");
}

TEST(TableBlock, ResourcesFollowTheCellsInNameOrder)
{
    Table table;
    table.addRow({Cell("x", 1, 1)});
    table.addResource(Value("first"));
    table.addResource(Value(2));
    // The expected values are written by Value itself, so this test fixes their place and order in
    // the table's data but not their own layout.
    QByteArray values;
    Kiv::IO::OutStream out(&values);
    Value("first").save(&out);
    Value(2).save(&out);
    EXPECT_EQ(stored(table),
              tableBlock({1}, {"resource://resource00000000", "resource://resource00000001"},
                         cellBlock("x", 0, 0, 1, 1, Color(0, 0, 0, 0)) + values));
}

TEST(TableBlock, AnyVersionLoadsAndTrailingFieldsAreSkipped)
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // 12 bytes are the two counts and one extra number. A reader that took the 42 for the start of
    // something else, or insisted on version 1, would fail here.
    out.beginBlock(12, 2);
    out.writeUInt(0);
    out.writeUInt(0);
    out.writeUInt(42); // a field of a later version
    out.endBlock();
    Table loaded = fullTable();
    load(bytes, &loaded);
    EXPECT_EQ(describe(loaded), "");
}

TEST(TableBlock, NameMetTwiceKeepsItsFirstValue)
{
    QByteArray values;
    Kiv::IO::OutStream out(&values);
    // Three values for three names. The second value has to be read even though it is not kept,
    // otherwise "b" would get "second" instead of "third".
    for (Value const& value : {Value("first"), Value("second"), Value("third")})
        value.save(&out);
    Table loaded;
    load(tableBlock({}, {"a", "a", "b"}, values), &loaded);
    EXPECT_EQ(describe(loaded), " a=first b=third");
}

// Tables whose one resource is a table, `depth` tables deep, laid out by hand.
QByteArray nestedTables(unsigned depth)
{
    // The innermost table is empty, and each pass of the loop wraps the result so far as the
    // resource "r" of a new table. Depth 1 skips the loop; depth 3 wraps twice.
    QByteArray bytes = tableBlock({}, {});
    for (unsigned level = 1; level < depth; ++level) {
        QByteArray value;
        Kiv::IO::OutStream out(&value);
        out.writeString("Kiv::Expression::Table");
        out.writeString("");
        // The payload is preceded by its length in bytes, which must be that of the finished inner
        // table. This is why the nesting is built from the inside out.
        out.writeUInt(unsigned(bytes.size()));
        out.writeData(bytes.constData(), unsigned(bytes.size()));
        bytes = tableBlock({}, {"r"}, value);
    }
    return bytes;
}

TEST(TableBlock, TablesInResourcesNestOnlySoDeep)
{
    // The outermost table is no stored value: below it, the values' own bound holds.
    unsigned const deepest = Value::MAXIMUM_STORED_NESTING + 1;
    Table loaded;
    load(nestedTables(deepest), &loaded);
    // Counting starts at 1 for the outermost table and adds one for each table found under "r". It
    // ends at the innermost, which has no resources, so the result is the full depth.
    unsigned depth = 1;
    for (Table inner = loaded; !inner.getResources().empty(); ++depth)
        inner = inner.getResources().at("r").value<Table>();
    EXPECT_EQ(depth, deepest);

    // The table gets new content first, so that the failing loads below have something
    // recognisable to leave untouched.
    loaded = fullTable();
    std::string const before = describe(loaded);
    for (unsigned const tooDeep : {deepest + 1, 1000u})
        EXPECT_THROW(load(nestedTables(tooDeep), &loaded), Kiv::IO::StreamException) << tooDeep;
    EXPECT_EQ(describe(loaded), before);
}

// ---- Resource names --------------------------------------------------------------------------

TEST(TableResources, NamesCountFromZeroAndSurviveStoring)
{
    Table table;
    EXPECT_EQ(table.addResource(Value("a")), "resource://resource00000000");
    EXPECT_EQ(table.addResource(Value(1)), "resource://resource00000001");
    EXPECT_EQ(table.addResource(Value(2.5)), "resource://resource00000002");
    Table loaded;
    load(stored(table), &loaded);
    EXPECT_EQ(describe(loaded),
              " resource://resource00000000=a resource://resource00000001=1 resource://resource00000002=2.5");
    // The next number follows from the loaded resources: three are present, so the new one ends in
    // 3 and does not collide with 0 to 2.
    EXPECT_EQ(loaded.addResource(Value(3)), "resource://resource00000003");
}

TEST(TableResources, TakenNamesAreSkippedAndNeverOverwritten)
{
    struct Case {
        char const* name;
        std::vector<QString> stored;
        char const* added;
    };
    // The expected names fit one rule: start at the number of resources held and step up to the
    // first free name. In "gap" two are held, 2 is taken, so 3 is used; the free 1 is not filled.
    // In "duplicate" the two equal names leave one resource, 1 is taken, so 2 is used. In the last
    // case one is held and 1 is free, although 5 exists.
    Case const cases[] = {
        {"gap", {"resource://resource00000000", "resource://resource00000002"}, "resource://resource00000003"},
        {"duplicate", {"resource://resource00000001", "resource://resource00000001"}, "resource://resource00000002"},
        {"a run above the count", {"resource://resource00000001", "resource://resource00000002"},
         "resource://resource00000003"},
        {"other names", {"picture", "resource://resource00000000"}, "resource://resource00000002"},
        {"a free name at the count", {"resource://resource00000005"}, "resource://resource00000001"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray values;
        Kiv::IO::OutStream out(&values);
        for (unsigned i = 0; i < c.stored.size(); ++i)
            Value(int(i)).save(&out);
        Table table;
        load(tableBlock({}, c.stored, values), &table);
        // A copy, not a reference, because the table's own map changes with the next call.
        std::map<QString, Value> const before = table.getResources();

        QString const name = table.addResource(Value("new"));
        EXPECT_EQ(name, c.added);
        // One entry more, together with the unchanged old values checked below, proves that
        // nothing was overwritten.
        EXPECT_EQ(table.getResources().size(), before.size() + 1);
        EXPECT_EQ(table.getResources().at(name), Value("new"));
        for (auto const& resource : before)
            EXPECT_EQ(table.getResources().at(resource.first), resource.second);
    }
}

// ---- Counts that lie ---------------------------------------------------------------------------

TEST(TableBlock, CountsBeyondTheBytesLeftAreRejectedBeforeReading)
{
    QByteArray const cell = stored(Cell("c", 1, 1));
    QByteArray value;
    Kiv::IO::OutStream out(&value);
    Value(1).save(&out);

    struct Case {
        char const* name;
        QByteArray bytes;
    };
    // In the second case the block has 8 bytes left after the row count, room for two numbers, but
    // three rows are claimed. Twice 0x08000000 is 0x10000000 cells; at 16 bytes each that would
    // already reach 2^32, so a 32-bit product can wrap to a small number and seem to fit. Four
    // counts of UINT_MAX add up to 17179869180, which no longer fits into 32 bits.
    Case const cases[] = {
        {"row count of all bits", tableBlock({}, {}, QByteArray(), 1, UINT_MAX - 1)},
        {"row count one past the block", tableBlock({0}, {}, QByteArray(), 1, 3)},
        {"resource count of all bits", tableBlock({}, {}, QByteArray(), 1, UINT_MAX, UINT_MAX - 1)},
        {"resource count past the block", tableBlock({}, {"a"}, value, 1, UINT_MAX, 3)},
        {"cell count of all bits", tableBlock({UINT_MAX}, {}, cell)},
        {"one cell more than stored", tableBlock({2}, {}, cell)},
        {"cells in a row that has none", tableBlock({0, 1}, {})},
        {"cell counts that wrap 32 bits", tableBlock({0x08000000, 0x08000000}, {}, cell)},
        {"cell counts that wrap 64 bits", tableBlock({UINT_MAX, UINT_MAX, UINT_MAX, UINT_MAX}, {}, cell)},
        {"resource without its value", tableBlock({1}, {"a"}, cell)},
        {"cells and resources together too many", tableBlock({1}, {"a", "b", "c", "d"}, cell + value)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Table loaded = fullTable();
        std::string const before = describe(loaded);
        // The exact message matters: a read that ran off the end of the data would also throw a
        // StreamException, but with another cause than the count check.
        EXPECT_EQ(streamError(c.bytes, &loaded), countError);
        EXPECT_EQ(describe(loaded), before);
    }
}

TEST(TableBlock, CountsThatFitButLieFailAndLeaveTheTable)
{
    // Counts that the bytes left can hold but the data does not follow: the cells or
    // values read wrong and fail, and the table keeps what it held.
    QByteArray value;
    Kiv::IO::OutStream out(&value);
    Value("v").save(&out);
    // Two cells are present in every case below, while the counts claim three, one and two.
    QByteArray const cells = stored(Cell("a", 1, 1)) + stored(Cell("b", 1, 1));
    QByteArray const cases[] = {
        tableBlock({3}, {"r"}, cells + value),                                  // a cell read from a value
        tableBlock({1}, {"r"}, cells + value),                                  // a value read from a cell
        tableBlock({2}, {"r", "s"}, cells + value + value.left(value.size() - 1)), // a value cut short
    };
    for (QByteArray const& bytes : cases) {
        Table loaded = fullTable();
        std::string const before = describe(loaded);
        // Only the exception type is checked, since the failure comes from whichever read first
        // meets data that does not match.
        EXPECT_THROW(load(bytes, &loaded), Kiv::IO::StreamException);
        EXPECT_EQ(describe(loaded), before);
    }
}

TEST(TableBlock, TruncatedOrCorruptedTablesRaiseStreamException)
{
    // It needs a name to live to the end of the test; an unnamed temporary would be destroyed
    // before the loops begin.
    QuietMessages const quiet;
    QByteArray const bytes = stored(fullTable());
    // Every length from 0 to one byte short of the whole is tried, so each cut has to be noticed,
    // even in the last value. The row added beforehand shows that a failed load changes nothing.
    for (int length = 0; length < bytes.size(); ++length) {
        Table loaded;
        loaded.addRow({Cell("kept", 1, 1)});
        EXPECT_THROW(load(bytes.left(length), &loaded), Kiv::IO::StreamException) << "truncated to " << length;
        EXPECT_EQ(describe(loaded), "[kept|s0|a0|1x1|0,0,0,0;]");
    }
    // Any byte overwritten: either it still reads, or it is a StreamException.
    for (int position = 0; position < bytes.size(); ++position) {
        QByteArray damaged = bytes;
        // Flipping all eight bits guarantees a different byte at each position; a fixed
        // replacement could equal the one already there.
        damaged[position] = char(~damaged[position]);
        Table loaded;
        // Only StreamException is caught. Any other exception leaves the loop and fails the test.
        // The content is not checked, since a changed byte may still form a valid table.
        try {
            load(damaged, &loaded);
        } catch (Kiv::IO::StreamException const&) {
        }
    }
}

// ---- Type-and-state pictures ---------------------------------------------------------------------

class StatedObject : public Kiv::StageObject {
public:
    // Answers with a fixed type and state, so a test can choose any combination without computing
    // a real object.
    StatedObject(Kiv::ElementCreator::Element_t type, ComputationState_t state, bool computable)
        : type(type), state(state), computable(computable) {}
    Kiv::ElementCreator::Element_t getElementType() const override { return type; }
    bool getComputationState(Kiv::StageIdentifier const& stage, ComputationState_t* out) const override
    {
        // The stage is noted even when no state is returned, and *out is then left as the caller
        // had it. The member is mutable because this method is const.
        asked = stage;
        if (computable)
            *out = state;
        return computable;
    }

    mutable Kiv::StageIdentifier asked;

private:
    Kiv::ElementCreator::Element_t type;
    ComputationState_t state;
    bool computable;
};

TEST(TableTypeAndStateIcon, ImageOfTheElementTypeInEachState)
{
    using Kiv::ElementCreator::Element_t;
    for (Element_t const type : {Kiv::ElementCreator::ELEMENT_POINT, Kiv::ElementCreator::ELEMENT_CIRCLE})
        for (auto const state : {Kiv::StageObject::CS_NOT_COMPUTED, Kiv::StageObject::CS_OK,
                                 Kiv::StageObject::CS_WARNING, Kiv::StageObject::CS_FAILED}) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(state));
            StatedObject const object(type, state, true);
            Value const icon = Table::getTypeAndStateIcon(KivTest::stage(2), &object);
            // The requested stage has to reach the object unchanged; a fixed or default stage
            // would be noticed here.
            EXPECT_EQ(object.asked, KivTest::stage(2));
            ASSERT_EQ(icon.getType(), qMetaTypeId<Image>());
            Image const image = icon.value<Image>();
            EXPECT_TRUE(image.isValid());
            // The token's own picture for the same type and state is the reference, so changes to
            // the artwork do not break this test.
            EXPECT_TRUE(samePixels(image.getImage(), Kiv::Token::ObjectTypeAndState(QString(), type, state).getImage()));
            EXPECT_EQ(image.getHash(), "");
            EXPECT_EQ(image.getDescription(), "");
        }
}

TEST(TableTypeAndStateIcon, StateThatCannotBeComputedGivesTheDefaultValue)
{
    // The state is CS_OK on purpose: the result has to depend on the returned false and not on the
    // state value.
    StatedObject const object(Kiv::ElementCreator::ELEMENT_LINE, Kiv::StageObject::CS_OK, false);
    Value const icon = Table::getTypeAndStateIcon(KivTest::stage(1), &object);
    EXPECT_EQ(icon.getType(), int(QMetaType::UnknownType));
    EXPECT_FALSE(icon.isValid());

    Kiv::StageObject plain; // no stages: never computed
    EXPECT_EQ(Table::getTypeAndStateIcon(KivTest::stage(1), &plain).getType(), int(QMetaType::UnknownType));
}

// ---- Registration and hooks -----------------------------------------------------------------------

TEST(TableHooks, RegisteredAsAFormatLessTraitOfKind19)
{
    int const id = qMetaTypeId<Table>();
    EXPECT_EQ(QMetaType::type("Kiv::Expression::Table"), id);
    EXPECT_EQ(Kiv::Trait::getTraitName(id), "Kiv::Expression::Table");
    EXPECT_EQ(Kiv::Trait::getTraitType("Kiv::Expression::Table"), id);
    EXPECT_EQ(Kiv::TokenRegistry::getTraitType(id), 19);
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(id));

    // No conversions and no equality.
    Value const value = Value::fromPayload(fullTable());
    Value text;
    EXPECT_FALSE(value.convertTo(QMetaType::QString, &text));
    // Two tables with the same content still compare as different, which is why the tests here go
    // through describe().
    EXPECT_NE(value, Value::fromPayload(fullTable()));
}

TEST(TableHooks, CreateFromCopiesTablesOnly)
{
    Kiv::Trait target = QVariant::fromValue(fullTable());
    std::string const before = describe(fullTable());
    // For sources of another type createFrom() returns false and leaves the target as it was, so
    // the loop can use the same target for each of them.
    for (Value const& source : {Value("text"), Value(3), Value::fromPayload(Image())}) {
        EXPECT_FALSE(Table::createFrom(Kiv::StageIdentifier::NO_STAGE, source, &target));
        EXPECT_EQ(describe(target.value<Table>()), before);
    }
    Table small;
    small.addRow({Cell("s", 1, 1)});
    ASSERT_TRUE(Table::createFrom(Kiv::StageIdentifier::NO_STAGE, Value::fromPayload(small), &target));
    EXPECT_EQ(describe(target.value<Table>()), describe(small));
}

TEST(TableHooks, WholeValuesStoreThroughTheStreamHooks)
{
    // Here the table is saved and loaded as the payload of a Value, not by its own methods, so the
    // result depends on the stream functions registered for the type.
    Value const value = Value::fromPayload(fullTable());
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    value.save(&out);
    Kiv::IO::InStream in(bytes);
    Value loaded;
    loaded.load(&in);
    // Stops the test on a wrong type, because the line below reads the payload as a table.
    ASSERT_EQ(loaded.getType(), qMetaTypeId<Table>());
    EXPECT_EQ(describe(loaded.value<Table>()), describe(fullTable()));
}

} // namespace

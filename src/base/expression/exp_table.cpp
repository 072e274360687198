#include "exp_table.h"

#include "exp_functions.h"
#include "exp_image.h"

#include <KivIO.h>
#include <KivTranslate.h>

#include <cstdint>
#include <utility>

namespace Kiv {
namespace Expression {

namespace {

char const* const ERROR_CONTEXT = "Expression_Table_err";
// The host's token-registry kind of table values.
Kiv::TokenRegistry::TraitId_t const TABLE_TRAIT_KIND = 19;
// Each row's cell count and each resource name take at least four bytes of the block.
unsigned const MINIMUM_COUNTED_FIELD_SIZE = 4;

Kiv::IO::StreamException invalidCount()
{
    return Kiv::IO::StreamException(
        Kiv::translate(ERROR_CONTEXT, "The stored table holds more entries than its data.", "id=90501#draft"));
}

// A count of entries of at least `entrySize` bytes each, checked against the bytes left
// before anything is read for it.
unsigned readCount(Kiv::IO::InStream* stream, unsigned entrySize)
{
    unsigned const count = stream->readUInt();
    if (count > stream->bytesLeft() / entrySize)
        throw invalidCount();
    return count;
}

// Whether the cells of rows with the given cell counts and the resource values can fit
// in `left` bytes. Summed in 64 bits and stopped at the first excess, so the sum cannot
// wrap.
bool entriesFit(Kiv::IO::InStream cellCounts, unsigned rowCount, unsigned resourceCount, std::uint64_t left)
{
    std::uint64_t needed = std::uint64_t(resourceCount) * Kiv::Value::MINIMUM_STORED_SIZE;
    for (unsigned r = 0; r < rowCount && needed <= left; ++r)
        needed += std::uint64_t(cellCounts.readUInt()) * Table::Cell::MINIMUM_STORED_SIZE;
    return needed <= left;
}

QString resourceName(qulonglong number)
{
    return QString("resource://resource%1").arg(number, 8, 10, QChar('0'));
}

} // namespace

// ---- Cells ----------------------------------------------------------------------------

void Table::Cell::save(Kiv::IO::OutStream* stream) const
{
    writeBlock(stream, BLOCK_VERSION, text, unsigned(style), unsigned(alignment), rowSpan, columnSpan,
               backgroundColor);
}

void Table::Cell::load(Kiv::IO::InStream* stream)
{
    // Every version reads alike: fields a newer writer appends are skipped by closeBlock.
    stream->openBlock();
    Cell loaded;
    loaded.text = stream->readString();
    loaded.style = QFlags<Style::Type_t>(QFlag(stream->readUInt()));
    loaded.alignment = static_cast<Alignment::Type_t>(stream->readUInt());
    loaded.rowSpan = stream->readUInt();
    loaded.columnSpan = stream->readUInt();
    loaded.backgroundColor = stream->readColor();
    stream->closeBlock();
    *this = std::move(loaded);
}

// ---- Tables ---------------------------------------------------------------------------

QString Table::addResource(Kiv::Value const& value)
{
    // At most size() names are taken, so the search ends within size() + 1 steps.
    qulonglong number = resources.size();
    QString name = resourceName(number);
    while (resources.count(name) != 0)
        name = resourceName(++number);
    resources.emplace(name, value);
    return name;
}

Kiv::Value Table::getTypeAndStateIcon(Kiv::StageIdentifier const& stage, Kiv::StageObject const* object)
{
    Kiv::StageObject::ComputationState_t state;
    if (!object->getComputationState(stage, &state))
        return Kiv::Value();
    Kiv::Token::ObjectTypeAndState const typeAndState(QString(), object->getElementType(), state);
    return Kiv::Value::fromPayload(Image(typeAndState.getImage(), QString()));
}

void Table::save(Kiv::IO::OutStream* stream) const
{
    unsigned const rowCount = static_cast<unsigned>(rows.size());
    unsigned const resourceCount = static_cast<unsigned>(resources.size());
    unsigned size = blockSize(rowCount, resourceCount);
    for (Row const& row : rows)
        size += blockSize(static_cast<unsigned>(row.size()));
    for (auto const& resource : resources)
        size += blockSize(resource.first);

    stream->beginBlock(size, BLOCK_VERSION);
    writeBlockField(stream, rowCount);
    for (Row const& row : rows)
        writeBlockField(stream, static_cast<unsigned>(row.size()));
    writeBlockField(stream, resourceCount);
    for (auto const& resource : resources)
        writeBlockField(stream, resource.first);
    stream->endBlock();

    for (Row const& row : rows)
        for (Cell const& cell : row)
            cell.save(stream);
    for (auto const& resource : resources)
        resource.second.save(stream);
}

void Table::load(Kiv::IO::InStream* stream)
{
    // Every version reads alike: fields a newer writer appends are skipped by closeBlock.
    stream->openBlock();
    unsigned const rowCount = readCount(stream, MINIMUM_COUNTED_FIELD_SIZE);
    // The rows' cell counts are read where they are stored: once to check, once to load.
    Kiv::IO::InStream const cellCounts = stream->readStream(rowCount * MINIMUM_COUNTED_FIELD_SIZE);
    unsigned const resourceCount = readCount(stream, MINIMUM_COUNTED_FIELD_SIZE);
    std::vector<QString> names;
    names.reserve(resourceCount);
    for (unsigned r = 0; r < resourceCount; ++r)
        names.push_back(stream->readString());
    stream->closeBlock();

    // The cells and resource values follow the block; all of them must fit in what is
    // left. Every reservation below is bounded by the counts checked here.
    if (!entriesFit(cellCounts, rowCount, resourceCount, stream->bytesLeft()))
        throw invalidCount();

    Table loaded;
    loaded.rows.reserve(rowCount);
    Kiv::IO::InStream counts = cellCounts;
    for (unsigned r = 0; r < rowCount; ++r) {
        unsigned const count = counts.readUInt();
        Row& row = loaded.rows.emplace_back();
        row.reserve(count);
        for (unsigned c = 0; c < count; ++c)
            row.emplace_back().load(stream);
    }
    for (QString& name : names) {
        Kiv::Value value;
        value.load(stream);
        // A name met twice keeps its first value.
        loaded.resources.emplace(std::move(name), std::move(value));
    }
    *this = std::move(loaded);
}

void Table::initialize()
{
    int const id = registerValueType<Table>("Kiv::Expression::Table");
    registerFormatLessType(id);
    Kiv::TokenRegistry::registerTraitType(id, TABLE_TRAIT_KIND);
}

} // namespace Expression
} // namespace Kiv

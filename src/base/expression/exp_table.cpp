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
    std::vector<unsigned> cellCounts;
    for (unsigned r = 0; r < rowCount; ++r)
        cellCounts.push_back(stream->readUInt());
    unsigned const resourceCount = readCount(stream, MINIMUM_COUNTED_FIELD_SIZE);
    std::vector<QString> names;
    for (unsigned r = 0; r < resourceCount; ++r)
        names.push_back(stream->readString());
    stream->closeBlock();

    // The cells and resource values follow the block; all of them must fit in what is
    // left. Summed in 64 bits and stopped at the first excess, so the sum cannot wrap.
    std::uint64_t const left = stream->bytesLeft();
    std::uint64_t needed = std::uint64_t(resourceCount) * Kiv::Value::MINIMUM_STORED_SIZE;
    for (unsigned const count : cellCounts) {
        if (needed > left)
            break;
        needed += std::uint64_t(count) * Cell::MINIMUM_STORED_SIZE;
    }
    if (needed > left)
        throw invalidCount();

    Table loaded;
    for (unsigned const count : cellCounts) {
        Row row;
        for (unsigned c = 0; c < count; ++c) {
            Cell cell;
            cell.load(stream);
            row.push_back(std::move(cell));
        }
        loaded.rows.push_back(std::move(row));
    }
    for (QString const& name : names) {
        Kiv::Value value;
        value.load(stream);
        // A name met twice keeps its first value.
        loaded.resources.emplace(name, std::move(value));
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

// Table values: rows of text cells for display by the host, with resource values
// (pictures and the like) that cells refer to by generated names.
//
// The library builds no tables itself; it gives the host the data model, the stored
// form, the naming of resources and the pictures of an object's type and state.
// Tables and cells have no equality: the host's == finds two table values unequal.
//
// Stored form: the table block (the row count, each row's cell count, the resource
// count and the resource names in name order), then each cell's own block row by row,
// then each resource value (Kiv::Value::save) in name order. Loading checks every
// count against the bytes left before it reads on, and fills the table only when the
// whole table was read.
#pragma once

#include "exp_value_type.h"

#include <KivColor.h>
#include <KivObject.h>
#include <KivValue.h>

#include <QFlags>
#include <QMetaType>
#include <QString>
#include <map>
#include <vector>

namespace Kiv {
namespace Expression {

class Table : public ValueType<Table> {
public:
    static constexpr unsigned BLOCK_VERSION = 1;

    class Cell {
    public:
        static constexpr unsigned BLOCK_VERSION = 1;
        // The fewest bytes a stored cell takes: the block header (8), an empty text (4)
        // and the five 4-byte fields.
        static constexpr unsigned MINIMUM_STORED_SIZE = 32;

        // The library stores and copies style and alignment as numbers without reading
        // them; the names are the host's display convention. The fixed underlying type
        // keeps every stored number a valid value.
        struct Style {
            enum Type_t : unsigned { BOLD = 0x1, ITALIC = 0x2, UNDERLINE = 0x4, STRIKE_OUT = 0x8, HEADER = 0x10 };
        };
        struct Alignment {
            enum Type_t : unsigned { DEFAULT = 0, LEFT = 1, CENTER = 2, RIGHT = 3 };
        };

        Cell() = default;
        Cell(QString const& text, unsigned rowSpan, unsigned columnSpan)
            : text(text), rowSpan(rowSpan), columnSpan(columnSpan) {}
        Cell(QString const& text, QFlags<Style::Type_t> const& style, unsigned rowSpan, unsigned columnSpan)
            : text(text), style(style), rowSpan(rowSpan), columnSpan(columnSpan) {}
        Cell(QString const& text, Kiv::Color const& backgroundColor, unsigned rowSpan, unsigned columnSpan)
            : text(text), rowSpan(rowSpan), columnSpan(columnSpan), backgroundColor(backgroundColor) {}

        QString const& getText() const { return text; }
        void setText(QString const& newText) { text = newText; }
        QFlags<Style::Type_t> const& getStyle() const { return style; }
        void setStyle(QFlags<Style::Type_t> const& newStyle) { style = newStyle; }
        Alignment::Type_t const& getAlignment() const { return alignment; }
        void setAlignment(Alignment::Type_t const& newAlignment) { alignment = newAlignment; }
        unsigned getRowSpan() const { return rowSpan; }
        void setRowSpan(unsigned span) { rowSpan = span; }
        unsigned getColumnSpan() const { return columnSpan; }
        void setColumnSpan(unsigned span) { columnSpan = span; }
        Kiv::Color const& getBackgroundColor() const { return backgroundColor; }
        void setBackgroundColor(Kiv::Color const& color) { backgroundColor = color; }

        void save(Kiv::IO::OutStream* stream) const;
        // Leaves the cell as it was when the block cannot be read.
        void load(Kiv::IO::InStream* stream);

    private:
        QString text;
        QFlags<Style::Type_t> style;
        Alignment::Type_t alignment = Alignment::DEFAULT;
        unsigned rowSpan = 1;
        unsigned columnSpan = 1;
        Kiv::Color backgroundColor = Kiv::Color(0, 0, 0, 0);
    };

    using Row = std::vector<Cell>;

    Table() = default;

    std::vector<Row> const& getRows() const { return rows; }
    std::map<QString, Kiv::Value> const& getResources() const { return resources; }

    void addRow(Row const& row) { rows.push_back(row); }
    // Stores the value under "resource://resourceNNNNNNNN", with NNNNNNNN the smallest
    // number from the count of resources up whose name is free (zero-padded to eight
    // digits), and returns that name. A table built by addResource alone numbers its
    // resources 0, 1, 2, ...
    QString addResource(Kiv::Value const& value);

    // The picture of the object's element type in its computation state at the stage,
    // as an Image value with empty hash and description; a default-constructed value
    // when the state cannot be computed there. The object must not be null.
    static Kiv::Value getTypeAndStateIcon(Kiv::StageIdentifier const& stage, Kiv::StageObject const* object);

    void save(Kiv::IO::OutStream* stream) const;
    // Raises Kiv::IO::StreamException for counts that the bytes left cannot hold, and
    // passes on the exceptions of the stream and of Kiv::Value::load; the table is left
    // as it was on every failure.
    void load(Kiv::IO::InStream* stream);

    static void initialize();

private:
    std::vector<Row> rows;
    std::map<QString, Kiv::Value> resources;
};

// Style flags combine with | into QFlags.
Q_DECLARE_OPERATORS_FOR_FLAGS(QFlags<Table::Cell::Style::Type_t>)

} // namespace Expression
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Expression::Table)

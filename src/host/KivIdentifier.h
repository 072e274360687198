// Stage and index identifiers: where a token value is read.
//
// A StageIdentifier names one measurement stage by an unsigned number; NO_STAGE
// (the largest unsigned value) stands for none. An IndexIdentifier is a point of
// any number of dimensions; NO_INDEX has none. Indices order lexicographically,
// shorter first on a common prefix.
#pragma once

#include <QMetaType>
#include <QString>
#include <limits>
#include <vector>

namespace Kiv {

class StageIdentifier {
public:
    static StageIdentifier const NO_STAGE;

    StageIdentifier() = default;
    explicit StageIdentifier(unsigned identifier) : identifier(identifier) {}

    unsigned getIdentifier() const { return identifier; }
    QString toString() const;

    friend bool operator==(StageIdentifier const& a, StageIdentifier const& b) { return a.identifier == b.identifier; }
    friend bool operator!=(StageIdentifier const& a, StageIdentifier const& b) { return !(a == b); }
    friend bool operator<(StageIdentifier const& a, StageIdentifier const& b) { return a.identifier < b.identifier; }

private:
    unsigned identifier = std::numeric_limits<unsigned>::max();
};

class IndexIdentifier {
public:
    static IndexIdentifier const NO_INDEX;

    IndexIdentifier() = default;
    explicit IndexIdentifier(unsigned index) : indices{index} {}
    explicit IndexIdentifier(std::vector<unsigned> indices) : indices(std::move(indices)) {}

    unsigned getDimensions() const { return static_cast<unsigned>(indices.size()); }
    // The index in that dimension; 0 past the last dimension.
    unsigned getIndex(unsigned dimension) const { return dimension < indices.size() ? indices[dimension] : 0u; }
    QString toString() const;

    friend bool operator==(IndexIdentifier const& a, IndexIdentifier const& b) { return a.indices == b.indices; }
    friend bool operator!=(IndexIdentifier const& a, IndexIdentifier const& b) { return !(a == b); }
    friend bool operator<(IndexIdentifier const& a, IndexIdentifier const& b) { return a.indices < b.indices; }

private:
    std::vector<unsigned> indices;
};

} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::StageIdentifier)
Q_DECLARE_METATYPE(Kiv::IndexIdentifier)

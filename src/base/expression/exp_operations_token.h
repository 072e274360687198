// Operations that read names: token variables, unresolved names, indexed tokens,
// application references and attribute access.
//
// They read through the token source of the context's ExecutionCache at its current
// stage and index; a token the source answers with UNKNOWN is read once more under
// its updated name.
#pragma once

#include "exp_compute_context.h"
#include "exp_expression.h"

#include <QString>
#include <limits>

namespace Kiv {
namespace Expression {

// Pushes the token's value.
class OperationVariable : public Operation {
public:
    static constexpr unsigned NO_KEPT_READ = ~0u;

    explicit OperationVariable(QString const& name) : name(name) {}

    Operation* clone() const override { return new OperationVariable(*this); }
    void execute(ComputeContext& context) const override;
    bool isCacheable() const override;

    QString const& getName() const { return name; }
    // The value this operation pushes, read from `source` (through the kept read when
    // it has a slot).
    Kiv::Value read(ComputeContext& context, TokenSource const* source) const
    {
        return keptRead == NO_KEPT_READ ? context.getTokenValue(source, name)
                                        : context.getKeptTokenValue(keptRead, source, name);
    }
    // The compute's slot that keeps this token's read for the program's other reads of
    // it (see ComputeContext::getKeptTokenValue); NO_KEPT_READ reads from the source.
    unsigned getKeptRead() const { return keptRead; }
    void setKeptRead(unsigned slot) { keptRead = slot; }

private:
    QString name;
    unsigned keptRead = NO_KEPT_READ;
};

// Pushes the name itself as a text: a keyword argument that is not a token read.
class OperationUnresolvedVariable : public Operation {
public:
    explicit OperationUnresolvedVariable(QString const& name) : name(name) {}

    Operation* clone() const override { return new OperationUnresolvedVariable(*this); }
    void execute(ComputeContext& context) const override;

    QString const& getName() const { return name; }

private:
    QString name;
};

// A token read through a bracket: a map key, a character, a list element, a relative
// index (name[i]) or a text slice (name[a:b] and its forms with omitted bounds).
class OperationIndexedVariable : public Operation {
public:
    struct Access {
        // The operands each form pops, top first: INDEX i; SLICE b, a; SLICE_FROM a;
        // SLICE_TO b; SLICE_ALL none.
        enum Type_t { INDEX = 0, SLICE = 1, SLICE_FROM = 2, SLICE_TO = 3, SLICE_ALL = 4 };
    };

    // A slice bound with this value counts as omitted, also when written explicitly.
    static constexpr int OMITTED_BOUND = std::numeric_limits<int>::min();

    OperationIndexedVariable(QString const& name, Access::Type_t access) : name(name), access(access) {}

    Operation* clone() const override { return new OperationIndexedVariable(*this); }
    void execute(ComputeContext& context) const override;
    bool isCacheable() const override;

    QString const& getName() const { return name; }
    Access::Type_t getAccess() const { return access; }

private:
    void executeIndex(ComputeContext& context) const;
    void executeSlice(ComputeContext& context) const;
    Kiv::Value sliceText(ComputeContext& context, int start, int end) const;

    QString name;
    Access::Type_t access;
};

// An application reference, resolved by the host's EvaluationInterface.
class OperationReference : public Operation {
public:
    explicit OperationReference(QString const& text) : text(text) {}

    Operation* clone() const override { return new OperationReference(*this); }
    void execute(ComputeContext& context) const override;

    QString const& getText() const { return text; }

private:
    QString text;
};

// Pops a value and pushes its attribute; for a reference value, the token of the
// referenced object.
class OperationGetAttribute : public Operation {
public:
    explicit OperationGetAttribute(QString const& name) : name(name) {}

    Operation* clone() const override { return new OperationGetAttribute(*this); }
    void execute(ComputeContext& context) const override;

    QString const& getName() const { return name; }

private:
    QString name;
};

} // namespace Expression
} // namespace Kiv

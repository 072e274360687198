// The evaluation front of the library: the process-wide store of parsed expressions
// and computed values.
//
// getValue() answers from the stored values where it may, reads a single token
// straight from the token source, and otherwise parses the text once, keeps the parsed
// expression under its exact text and computes it. Both stores evict first in, first
// out. The cache hands every object that receives a stored value a notification object
// and so learns when the object has gone.
//
// Threads: one recursive lock per cache, held for the whole of getValue, clearValues
// and clearExpressions; a token source may ask the same cache again on the same thread.
// An expression that a nested request evicts is destroyed only after every computation
// that uses it has returned. Nested requests on one thread are limited to
// MAXIMUM_REQUEST_DEPTH; deeper ones answer with an error value.
#pragma once

#include <KivIdentifier.h>
#include <KivMutex.h>
#include <KivObject.h>
#include <KivValue.h>

#include <QString>
#include <boost/shared_ptr.hpp>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace Kiv {
namespace Expression {

class Expression;
class TokenSource;

class ExpressionCache {
public:
    static constexpr unsigned VALUE_CACHE_SIZE = 51200;
    static constexpr unsigned EXPRESSION_CACHE_SIZE = 5120;
    // Requests a token source may nest on one thread (a token computed through the
    // cache from an expression that reads the same token would recurse without end).
    static constexpr unsigned MAXIMUM_REQUEST_DEPTH = 200;

    class ValueKey {
    public:
        ValueKey(Kiv::TObject const* object, Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index,
                 QString const& expression)
            : object(object), stage(stage), index(index), expression(expression) {}

        Kiv::TObject const* getObject() const { return object; }
        Kiv::StageIdentifier const& getStageIdentifier() const { return stage; }
        Kiv::IndexIdentifier const& getIndex() const { return index; }
        QString const& getExpression() const { return expression; }

        bool operator==(ValueKey const& other) const;
        bool operator!=(ValueKey const& other) const { return !(*this == other); }
        // Object address, then stage identifier, then index, then text.
        bool operator<(ValueKey const& other) const;

    private:
        Kiv::TObject const* object;
        Kiv::StageIdentifier stage;
        Kiv::IndexIdentifier index;
        QString expression;
    };

    // A predicate of the host for clearValues: true drops the value.
    class ValueFilter {
    public:
        virtual ~ValueFilter();
        virtual bool isMatching(Kiv::TObject const* object, QString const& expression,
                                Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index) const = 0;
    };

    ExpressionCache() = default;
    ~ExpressionCache();
    ExpressionCache(ExpressionCache const&) = delete;
    ExpressionCache& operator=(ExpressionCache const&) = delete;

    static ExpressionCache* getExpressionCache();

    // The source must not be null. Errors of parsing and evaluation come back as error values.
    Kiv::Value getValue(TokenSource const* source, QString const& text, Kiv::StageIdentifier const& stage,
                        Kiv::IndexIdentifier const& index);
    // A null filter clears every value. True when values were dropped by the filter (always
    // for a null filter); then the modified counter goes up.
    bool clearValues(ValueFilter const* filter);
    void clearExpressions();
    void clear(ValueFilter const* filter);

    void registerViewDependentType(int typeId);
    std::set<Kiv::TObject const*> const& getViewDependentObjects() const { return viewDependentObjects; }
    unsigned getModifiedCounter() const { return modifiedCounter; }

    // Sizes of the stores (for tests and diagnostics).
    size_t getValueCount() const { return values.size(); }
    size_t getValueQueueLength() const { return valueQueue.size(); }
    size_t getExpressionCount() const { return expressions.size(); }

private:
    std::shared_ptr<Expression const> getExpression(QString const& text);
    void addToCache(ValueKey const& key, Kiv::Value const& value);
    bool isCachedObjectValid(Kiv::TObject const* object);
    Kiv::Value computeExpression(TokenSource const* source, QString const& text, Kiv::StageIdentifier const& stage,
                                 Kiv::IndexIdentifier const& index, bool* cacheable);
    static ValueKey firstKeyOf(Kiv::TObject const* object);
    void eraseValuesOf(Kiv::TObject const* object);
    bool holdsViewDependentValue(Kiv::TObject const* object) const;
    void compactValueQueue();

    Kiv::Mutex mutex{Kiv::Mutex::Recursive};
    std::map<ValueKey, Kiv::Value> values;
    std::deque<ValueKey> valueQueue;
    std::map<QString, std::shared_ptr<Expression const>> expressions;
    std::deque<QString> expressionQueue;
    std::map<Kiv::TObject const*, boost::shared_ptr<Kiv::NotificationObject>> watchers;
    unsigned modifiedCounter = 0;
    std::set<int> viewDependentTypes;
    std::set<Kiv::TObject const*> viewDependentObjects;
};

} // namespace Expression
} // namespace Kiv

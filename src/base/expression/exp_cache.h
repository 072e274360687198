// The evaluation front of the library: the process-wide store of parsed expressions
// and computed values.
//
// getValue() answers from the stored values where it may, reads a single token
// straight from the token source, and otherwise parses the text once, keeps the parsed
// expression under its exact text and computes it. Both stores evict first in, first
// out; a key stored again moves to the back. The cache hands every object that holds a
// stored value a notification object and so learns when the object has gone; it forgets
// an object when the object's last value leaves the store.
//
// Threads: one recursive lock per cache, held for the whole of getValue, getValues,
// clearValues and clearExpressions; every other member takes it too, and getViewDependentObjects
// returns a copy. A token source may ask the same cache again on the same thread. An
// expression that a nested request evicts is destroyed only after every computation
// that uses it has returned. Nested requests on one thread are limited to
// MAXIMUM_REQUEST_DEPTH; deeper ones answer with an error value, as does every further
// request of the same outermost request, and no request whose computation met the limit
// stores its value. Work under the lock is O(log n) per
// request, amortised, and the value store never holds more than VALUE_CACHE_SIZE values.
//
// What a host must not do: token reads, filters (ValueFilter::isMatching) and the
// EvaluationInterface run under the cache's lock. Taking a host lock there that another
// thread may hold while it calls into the cache (getValue, clearValues, ...) deadlocks;
// so does waiting there for such a thread. A filter runs while it holds the object's
// notification guard: the object's destruction on another thread waits for the filter,
// so a filter must not wait for a thread that is destroying objects. An object whose
// state a filter reads calls TObject::detachNotificationObjects first in its destructor.
#pragma once

#include <KivIdentifier.h>
#include <KivMutex.h>
#include <KivObject.h>
#include <KivValue.h>

#include <QString>
#include <QStringView>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstdint>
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
    // The values of several texts under one hold of the lock, in order: out[i] is what
    // getValue(source, texts[i], stage, index) answers, and a text whose value is not
    // stored is copied into a QString for its request. For callers that ask for many
    // values at once (the segments of a text); each request is one getValue in cost and
    // rules, so callers keep the runs short.
    void getValues(TokenSource const* source, QStringView const* texts, size_t count,
                   Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index, Kiv::Value* out);
    // A null filter clears every value. True when values were dropped by the filter (always
    // for a null filter); then the modified counter goes up.
    bool clearValues(ValueFilter const* filter);
    void clearExpressions();
    void clear(ValueFilter const* filter);

    void registerViewDependentType(int typeId);
    // Objects holding a stored value of a view-dependent type, as they are now.
    std::set<Kiv::TObject const*> getViewDependentObjects() const;
    unsigned getModifiedCounter() const { return modifiedCounter.load(std::memory_order_relaxed); }

    // Sizes of the stores (for tests and diagnostics).
    size_t getValueCount() const;
    size_t getValueQueueLength() const;
    size_t getWatchedObjectCount() const;
    size_t getExpressionCount() const;
    bool isExpressionStored(QString const& text) const;

private:
    // A key's fields by reference: looks a key up without copying its text and index.
    struct KeyView {
        Kiv::TObject const* object;
        Kiv::StageIdentifier const& stage;
        Kiv::IndexIdentifier const& index;
        QStringView expression;
        Kiv::TObject const* getObject() const { return object; }
        Kiv::StageIdentifier const& getStageIdentifier() const { return stage; }
        Kiv::IndexIdentifier const& getIndex() const { return index; }
        QStringView getExpression() const { return expression; }
    };
    struct KeyOrder {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(A const& a, B const& b) const;
    };
    struct StoredValue {
        Kiv::Value value;
        std::uint64_t serial;  // the value's place in valueQueue
        bool viewDependent;
    };
    using ValueMap = std::map<ValueKey, StoredValue, KeyOrder>;
    // Kept for each object that holds stored values, and only while it holds some.
    struct WatchedObject {
        boost::shared_ptr<Kiv::NotificationObject> notification;
        size_t valueCount = 0;
        size_t viewDependentCount = 0;
    };
    struct ParsedExpression {
        std::shared_ptr<Expression const> expression;
        // The expression's own flag, false too when one of its names is renamed to a
        // token whose values are never cached.
        bool valueCacheable;
    };

    // The stored value of the request, or null; under the lock.
    Kiv::Value const* findValue(TokenSource const* source, QStringView text, Kiv::StageIdentifier const& stage,
                                Kiv::IndexIdentifier const& index);
    ParsedExpression getExpression(QString const& text);
    void addToCache(ValueKey const& key, Kiv::Value const& value);
    bool isCachedObjectValid(Kiv::TObject const* object);
    Kiv::Value computeExpression(TokenSource const* source, QString const& text, Kiv::StageIdentifier const& stage,
                                 Kiv::IndexIdentifier const& index, bool* cacheable);
    void eraseValue(ValueMap::iterator value);
    void eraseValuesOf(Kiv::TObject const* object);

    mutable Kiv::Mutex mutex{Kiv::Mutex::Recursive};
    ValueMap values;
    // Every stored value once, by the serial number it was stored under: the front is the oldest.
    std::map<std::uint64_t, ValueMap::iterator> valueQueue;
    std::uint64_t nextSerial = 0;
    std::map<QString, ParsedExpression> expressions;
    std::deque<QString> expressionQueue;
    std::map<Kiv::TObject const*, WatchedObject> watchers;
    std::atomic<unsigned> modifiedCounter{0};
    std::set<int> viewDependentTypes;
    std::set<Kiv::TObject const*> viewDependentObjects;
};

template <class A, class B>
bool ExpressionCache::KeyOrder::operator()(A const& a, B const& b) const
{
    if (a.getObject() != b.getObject())
        return reinterpret_cast<quintptr>(a.getObject()) < reinterpret_cast<quintptr>(b.getObject());
    if (a.getStageIdentifier() != b.getStageIdentifier())
        return a.getStageIdentifier().getIdentifier() < b.getStageIdentifier().getIdentifier();
    if (a.getIndex() != b.getIndex())
        return a.getIndex() < b.getIndex();
    // One comparison for stored keys and views alike: UTF-16 code units, as QString's <.
    return QStringView(a.getExpression()).compare(QStringView(b.getExpression())) < 0;
}

} // namespace Expression
} // namespace Kiv

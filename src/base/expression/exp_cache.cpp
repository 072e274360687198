/*
 * Computes the value of an expression text for a token source, stage and index, and keeps parsed
 * expressions and computed values for later requests. A request goes from the stored values to a
 * direct token read and then to parsing and computing, with a second try under updated token
 * names. Four structures describe the stored values and must change together: the value map, the
 * queue ordered by serial, the watchers per object and the set of view-dependent objects. The
 * helpers that find, compute, store and erase take no lock and rely on the caller holding the
 * mutex.
 */
#include "exp_cache.h"

#include "exp_execution_cache.h"
#include "exp_expression.h"
#include "exp_token_source.h"
#include "exp_token_update_database.h"
#include "exp_tools.h"

#include <KivTranslate.h>

#include <iterator>

namespace Kiv {
namespace Expression {

namespace {

// The requests in progress on this thread, over every cache, and how often one of them
// met the depth limit: a request stores its value only when no nested one met it. Once
// the limit is met, every further request of the same outermost one answers with the
// error at once (unwinding), so that requests that branch cannot take exponential time.
struct RequestState {
    unsigned depth = 0;
    // Only grows and is never reset; a level compares it with the count it saw at its start.
    unsigned long long limitHits = 0;
    // Set by the first refused request and cleared when the outermost request ends, so the next
    // outermost one starts afresh.
    bool unwinding = false;
};

RequestState& requestState()
{
    // One state per thread, so nesting that passes through several caches adds up, while other
    // threads' requests do not count.
    thread_local RequestState state;
    return state;
}

// Counts one running request for its scope, so the depth also comes back down when an exception
// leaves getValue().
class RequestLevel {
public:
    explicit RequestLevel(RequestState& state) : state(state), limitHitsBefore(state.limitHits) { ++state.depth; }
    ~RequestLevel()
    {
        if (--state.depth == 0)
            state.unwinding = false;
    }
    // A copy would lower the depth a second time when destroyed.
    RequestLevel(RequestLevel const&) = delete;
    RequestLevel& operator=(RequestLevel const&) = delete;

    bool hasMetTheLimit() const { return state.limitHits != limitHitsBefore; }

private:
    RequestState& state;
    unsigned long long const limitHitsBefore;
};

// Compares code units instead of asking Qt for letters, which would also accept letters outside
// ASCII.
bool isIdentifierStart(QChar c)
{
    ushort const u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool isIdentifierPart(QChar c)
{
    return isIdentifierStart(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

// Calls visit(start, length) for each dotted identifier path of the text, in order, the
// way the pattern "[a-zA-Z_][a-zA-Z0-9_]*(\.[a-zA-Z_][a-zA-Z0-9_]*)*" matches them from
// the left (ASCII only, inside string literals and numbers too). One pass over the text.
template <class Visit>
void forEachIdentifierPath(QString const& text, Visit visit)
{
    int const size = text.size();
    int position = 0;
    while (position < size) {
        if (!isIdentifierStart(text[position])) {
            ++position;
            continue;
        }
        int end = position + 1;
        for (;;) {
            while (end < size && isIdentifierPart(text[end]))
                ++end;
            // The dot joins the path only when a name follows: "a.b.1" gives "a.b", and "a." gives
            // "a". The size test comes first because it guards the read of the character after the
            // dot.
            if (end + 1 < size && text[end] == '.' && isIdentifierStart(text[end + 1]))
                end += 2;
            else
                break;
        }
        // For "p.old + 2x" the visits are (0, 5) for "p.old" and (9, 1) for "x"; the digit before
        // it cannot start a name and is skipped.
        visit(position, end - position);
        position = end;
    }
}

// Every dotted identifier path of the text mapped through the token-update database;
// replaced names are not scanned again.
QString renameTokens(QString const& text)
{
    TokenUpdateDatabase const* const database = TokenUpdateDatabase::getInstance();
    QString renamed;
    // End of the part of the text already carried over to the renamed one; names that stay as they
    // are wait in the gap and are copied with it.
    int copied = 0;
    bool changed = false;
    forEachIdentifierPath(text, [&](int start, int length) {
        QString const path = text.mid(start, length);
        QString const updated = database->getUpdatedToken(path);
        if (updated == path)
            return;
        if (!changed)
            renamed.reserve(text.size());
        changed = true;
        // With "old" renamed to "a", "2*old+b" appends "2*" and "a" here and sets copied to 5; the
        // final append adds "+b".
        renamed.append(text.midRef(copied, start - copied)).append(updated);
        copied = start + length;
    });
    if (!changed)
        return text;
    return renamed.append(text.midRef(copied));
}

// True when a name of the text (a whole dotted path or its first part, which token reads
// rename) is renamed to a token whose values must never be cached.
bool readsUncacheableRenamedToken(QString const& text)
{
    TokenUpdateDatabase const* const database = TokenUpdateDatabase::getInstance();
    bool found = false;
    auto const check = [&](QString const& name) {
        QString const updated = database->getUpdatedToken(name);
        // Names that are not renamed are passed over here; getExpression() combines this answer
        // with the expression's own isValueCacheable().
        if (updated != name && !Tools::isTokenCacheable(updated))
            found = true;
    };
    forEachIdentifierPath(text, [&](int start, int length) {
        QString const path = text.mid(start, length);
        check(path);
        int const dot = path.indexOf('.');
        if (dot > 0)
            check(path.left(dot));
    });
    return found;
}

Kiv::Value tooManyNestedRequests(QString const& text)
{
    return Kiv::Value(Kiv::Value::Error(
        1, Kiv::translate("KivExpression_err", "The value of \"%1\" cannot be computed: too many nested requests.",
                          "id=90101#draft")
               .arg(text)));
}

} // namespace

// ---- ValueKey -------------------------------------------------------------------------

bool ExpressionCache::ValueKey::operator==(ValueKey const& other) const
{
    return object == other.object && stage == other.stage && index == other.index && expression == other.expression;
}

bool ExpressionCache::ValueKey::operator<(ValueKey const& other) const
{
    return KeyOrder()(*this, other);
}

ExpressionCache::ValueFilter::~ValueFilter() = default;

// ---- The cache --------------------------------------------------------------------------

ExpressionCache::~ExpressionCache()
{
    clearValues(nullptr);
    clearExpressions();
}

ExpressionCache* ExpressionCache::getExpressionCache()
{
    // Built on the first call and owned by this function; callers must not delete it.
    static ExpressionCache instance;
    return &instance;
}

Kiv::Value ExpressionCache::getValue(TokenSource const* source, QString const& text,
                                     Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index)
{
    // Held through the whole computation. Nested requests and getValues() come back here on the
    // same thread, so the mutex must let its owner lock it again.
    Kiv::AutoMutex const lock(mutex);
    // Comes before the depth test, so a stored value is answered even while the requests unwind.
    if (Kiv::Value const* const stored = findValue(source, text, stage, index))
        return *stored;
    Kiv::TObject const* const object = source->getObject();
    // The same conditions as in findValue(): a value that no lookup could return is not stored.
    bool const storing = source->isCacheable() && object && object->getParent();

    RequestState& request = requestState();
    // The level is created only after this test, so a refused request does not raise the depth.
    // With a limit of N, N requests can be in progress and the next nested one is refused.
    if (request.depth >= MAXIMUM_REQUEST_DEPTH || request.unwinding) {
        ++request.limitHits;
        request.unwinding = true;
        return tooManyNestedRequests(text);
    }
    RequestLevel const level(request);
    // A value computed while a nested request met the limit holds that request's error.
    auto const store = [&](Kiv::Value const& result) {
        if (!level.hasMetTheLimit())
            addToCache(ValueKey(object, stage, index, text), result);
    };

    // A lone token is read straight from the source without parsing. The name as given wins; its
    // updated name is tried only when the source does not know it.
    if (Tools::isSingleToken(text.trimmed())) {
        Kiv::Value result = source->getValue(text, index, stage);
        bool cacheable = Tools::isTokenCacheable(text);
        if (result.isUnknownMarker()) {
            QString const updated = TokenUpdateDatabase::getInstance()->getUpdatedToken(text);
            if (updated != text) {
                result = source->getValue(updated, index, stage);
                // Both names must be cacheable, or a value that must not be kept would be stored
                // under the old name.
                cacheable = cacheable && Tools::isTokenCacheable(updated);
            }
        }
        // Stored under the requested text, not the updated name, so the next request for the old
        // name finds it at once. A token still unknown goes on to the expression path.
        if (!result.isUnknownMarker()) {
            if (storing && cacheable)
                store(result);
            return result;
        }
    }

    try {
        bool cacheable = false;
        Kiv::Value result = computeExpression(source, text, stage, index, &cacheable);
        // Renaming happens once, not until nothing changes, so two names that are renamed to each
        // other cannot make this loop.
        if (result.isUnknownMarker()) {
            QString const renamed = renameTokens(text);
            if (renamed != text) {
                bool renamedCacheable = false;
                result = computeExpression(source, renamed, stage, index, &renamedCacheable);
                cacheable = cacheable && renamedCacheable;
            }
        }
        // An unknown result may get this far; addToCache() drops it.
        if (storing && cacheable)
            store(result);
        return result;
    } catch (ExpressionException const& error) {
        // Failures become error values but are not stored, so the next request for the text tries
        // again.
        return error.toValue();
    }
}

// Answers a batch under one lock; `out` needs room for `count` values. Only a text that is not
// stored is turned into a QString. Values stored for earlier texts serve later ones, so a repeated
// storable text is computed once.
void ExpressionCache::getValues(TokenSource const* source, QStringView const* texts, size_t count,
                                Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index, Kiv::Value* out)
{
    Kiv::AutoMutex const lock(mutex);
    for (size_t i = 0; i < count; ++i) {
        if (Kiv::Value const* const stored = findValue(source, texts[i], stage, index))
            out[i] = *stored;
        else
            out[i] = getValue(source, texts[i].toString(), stage, index);
    }
}

// The pointer leads into the value map and holds only until that entry is erased or stored again,
// so callers copy the value at once. The lookup can itself erase values, when it finds that their
// object has gone.
Kiv::Value const* ExpressionCache::findValue(TokenSource const* source, QStringView text,
                                             Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index)
{
    Kiv::TObject const* const object = source->getObject();
    if (!source->isCacheable() || !object || !object->getParent() || !isCachedObjectValid(object))
        return nullptr;
    auto const found = values.find(KeyView{object, stage, index, text});
    return found == values.end() ? nullptr : &found->second.value;
}

Kiv::Value ExpressionCache::computeExpression(TokenSource const* source, QString const& text,
                                              Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index,
                                              bool* cacheable)
{
    // Held for the whole computation: a nested request may evict the expression meanwhile.
    ParsedExpression const parsed = getExpression(text);
    *cacheable = parsed.valueCacheable;
    ExecutionCache context(source, stage, index);
    return parsed.expression->compute(&context);
}

// Evicts in order of arrival: a hit does not move its text back in the queue. The map and the
// queue must hold the same texts. A text that fails to parse throws before either is touched.
ExpressionCache::ParsedExpression ExpressionCache::getExpression(QString const& text)
{
    auto found = expressions.find(text);
    if (found == expressions.end()) {
        std::shared_ptr<Expression const> const expression(Expression::parse(text));
        bool const cacheable = expression && expression->isValueCacheable() && !readsUncacheableRenamedToken(text);
        // Makes room before inserting, so the map does not grow past its limit.
        while (expressions.size() >= EXPRESSION_CACHE_SIZE) {
            auto const oldest = expressions.find(expressionQueue.front());
            if (oldest == expressions.end())
                throw Kiv::ProgError("Kiv::Expression::ExpressionCache::getExpression", "exp_cache", 470,
                                     "Expression cache corrupted");
            expressions.erase(oldest);
            expressionQueue.pop_front();
        }
        found = expressions.emplace(text, ParsedExpression{expression, cacheable}).first;
        expressionQueue.push_back(text);
    }
    if (!found->second.expression)
        throw Kiv::ProgError("Kiv::Expression::ExpressionCache::getExpression", "exp_cache", 487,
                             "Expression cache corrupted");
    return found->second;
}

void ExpressionCache::addToCache(ValueKey const& key, Kiv::Value const& value)
{
    Kiv::TObject const* const object = key.getObject();
    // An unknown token may become known later, so that answer is not kept.
    if (value.isUnknownMarker() || !object)
        return;
    // Drops what a dead object at the same address left behind.
    isCachedObjectValid(object);
    bool const viewDependent = viewDependentTypes.count(value.userType()) != 0;

    auto stored = values.find(key);
    if (stored == values.end()) {
        // Must run before the watcher is fetched: evicting this object's last value also erases
        // its watcher, and a reference taken earlier would dangle.
        while (values.size() >= VALUE_CACHE_SIZE && !valueQueue.empty())
            eraseValue(valueQueue.begin()->second);
        // Starts as not view-dependent; the step at the end corrects the flag and the count
        // together, for new and replaced values alike.
        stored = values.emplace(key, StoredValue{value, nextSerial, false}).first;
        WatchedObject& watched = watchers[object];
        if (!watched.notification) {
            watched.notification.reset(new Kiv::NotificationObject);
            object->addNotificationObject(watched.notification);
        }
        ++watched.valueCount;
    } else {
        // Stored again: the key moves to the back of the queue.
        valueQueue.erase(stored->second.serial);
        stored->second.value = value;
        stored->second.serial = nextSerial;
    }
    // A value's serial is its key in the queue, and the queue holds iterators into the map, which
    // must stay valid while other entries come and go.
    valueQueue.emplace(nextSerial++, stored);

    if (stored->second.viewDependent != viewDependent) {
        stored->second.viewDependent = viewDependent;
        size_t& count = watchers[object].viewDependentCount;
        // The set changes only at the edges: the first such value (0 to 1) adds the object, a
        // second (1 to 2) does not, and only the return to 0 removes it.
        if (viewDependent && count++ == 0)
            viewDependentObjects.insert(object);
        else if (!viewDependent && --count == 0)
            viewDependentObjects.erase(object);
    }
}

// Removes one stored value with its queue place; an object whose last value goes is forgotten.
void ExpressionCache::eraseValue(ValueMap::iterator value)
{
    Kiv::TObject const* const object = value->first.getObject();
    auto const watched = watchers.find(object);
    if (value->second.viewDependent && --watched->second.viewDependentCount == 0)
        viewDependentObjects.erase(object);
    // The queue place goes first because its serial is read through the iterator that the next
    // line invalidates.
    valueQueue.erase(value->second.serial);
    values.erase(value);
    if (--watched->second.valueCount == 0)
        watchers.erase(watched);
}

// True only for a live object with stored values here; an object without a watcher answers false
// as well.
bool ExpressionCache::isCachedObjectValid(Kiv::TObject const* object)
{
    if (!object)
        return false;
    auto const watcher = watchers.find(object);
    if (watcher == watchers.end())
        return false;
    if (watcher->second.notification->getAnyReferencedObject())
        return true;
    // The object has gone; a new object at the same address must not see its values.
    eraseValuesOf(object);
    return false;
}

void ExpressionCache::eraseValuesOf(Kiv::TObject const* object)
{
    // Keys order by object first, so the object's values form one range.
    static Kiv::StageIdentifier const firstStage(0);
    static QString const firstText;
    auto value = values.lower_bound(KeyView{object, firstStage, Kiv::IndexIdentifier::NO_INDEX, firstText});
    // The pointer is only compared, never followed, since the object may be gone. The iterator
    // steps on before its old position is erased.
    while (value != values.end() && value->first.getObject() == object)
        eraseValue(value++);
}

// Without a filter everything goes, and the counter rises even if nothing was stored. With one,
// the result tells whether a value matched; values dropped because their object died do not count.
bool ExpressionCache::clearValues(ValueFilter const* filter)
{
    Kiv::AutoMutex const lock(mutex);
    if (!filter) {
        valueQueue.clear();
        values.clear();
        viewDependentObjects.clear();
        watchers.clear();
        ++modifiedCounter;
        return true;
    }

    // The values stored before the call, oldest first. The filter may ask the cache again:
    // each step looks its value up anew, and values stored meanwhile are not visited.
    bool cleared = false;
    // With serials 3, 5 and 8 stored and nextSerial at 9, the walk visits those three and stops.
    // Whatever the filter causes to be stored gets 9 or more.
    std::uint64_t const end = nextSerial;
    std::uint64_t next = 0;
    for (;;) {
        auto const entry = valueQueue.lower_bound(next);
        if (entry == valueQueue.end() || entry->first >= end)
            break;
        std::uint64_t const serial = entry->first;
        next = serial + 1;
        // Key and notification are copied because the filter may cause this entry and its watcher
        // to be erased while both are in use.
        ValueKey const key = entry->second->first;
        boost::shared_ptr<Kiv::NotificationObject> const notification =
            watchers.find(key.getObject())->second.notification;
        bool alive = false;
        bool matching = false;
        {
            // Holds off the object's destruction while the filter sees it.
            Kiv::NotificationObject::Guard const guard(*notification);
            alive = guard.getObject() != nullptr;
            if (alive)
                matching = filter->isMatching(key.getObject(), key.getExpression(), key.getStageIdentifier(),
                                              Kiv::IndexIdentifier::NO_INDEX);
        }
        if (!alive) {
            eraseValuesOf(key.getObject());
        } else if (matching) {
            cleared = true;
            // The filter may have removed the value or had it stored again under a new serial; the
            // fresh one is then kept.
            auto const still = valueQueue.find(serial);
            if (still != valueQueue.end())
                eraseValue(still->second);
        }
    }
    if (cleared)
        ++modifiedCounter;
    return cleared;
}

// Stored values stay. A computation in progress keeps its expression alive through its own shared
// pointer.
void ExpressionCache::clearExpressions()
{
    Kiv::AutoMutex const lock(mutex);
    expressions.clear();
    expressionQueue.clear();
}

// The filter limits only the values; the parsed expressions all go. The lock is released between
// the two steps.
void ExpressionCache::clear(ValueFilter const* filter)
{
    clearValues(filter);
    clearExpressions();
}

// Affects values stored from now on; those already stored keep their classification until they are
// stored again.
void ExpressionCache::registerViewDependentType(int typeId)
{
    Kiv::AutoMutex const lock(mutex);
    viewDependentTypes.insert(typeId);
}

// Returns a copy, usable without the lock. An object's death is noticed only when the cache next
// checks it, so a pointer may outlast its object.
std::set<Kiv::TObject const*> ExpressionCache::getViewDependentObjects() const
{
    Kiv::AutoMutex const lock(mutex);
    return viewDependentObjects;
}

size_t ExpressionCache::getValueCount() const
{
    Kiv::AutoMutex const lock(mutex);
    return values.size();
}

// Equals getValueCount() as long as each value has exactly one place in the queue.
size_t ExpressionCache::getValueQueueLength() const
{
    Kiv::AutoMutex const lock(mutex);
    return valueQueue.size();
}

// Counts the objects with at least one stored value, since a watcher goes with its object's last
// one.
size_t ExpressionCache::getWatchedObjectCount() const
{
    Kiv::AutoMutex const lock(mutex);
    return watchers.size();
}

size_t ExpressionCache::getExpressionCount() const
{
    Kiv::AutoMutex const lock(mutex);
    return expressions.size();
}

bool ExpressionCache::isExpressionStored(QString const& text) const
{
    Kiv::AutoMutex const lock(mutex);
    return expressions.count(text) != 0;
}

} // namespace Expression
} // namespace Kiv

#include "exp_cache.h"

#include "exp_execution_cache.h"
#include "exp_expression.h"
#include "exp_token_source.h"
#include "exp_token_update_database.h"
#include "exp_tools.h"

#include <KivTranslate.h>

#include <QRegExp>

namespace Kiv {
namespace Expression {

namespace {

// Nested requests on this thread, counted over every cache.
unsigned& requestDepth()
{
    thread_local unsigned depth = 0;
    return depth;
}

struct RequestLevel {
    RequestLevel() { ++requestDepth(); }
    ~RequestLevel() { --requestDepth(); }
    RequestLevel(RequestLevel const&) = delete;
    RequestLevel& operator=(RequestLevel const&) = delete;
};

// Every dotted identifier path of the text mapped through the token-update database.
QString renameTokens(QString const& text)
{
    QRegExp const pattern("[a-zA-Z_][a-zA-Z0-9_]*(\\.[a-zA-Z_][a-zA-Z0-9_]*)*", Qt::CaseSensitive, QRegExp::RegExp);
    TokenUpdateDatabase const* const database = TokenUpdateDatabase::getInstance();
    QString renamed = text;
    int position = pattern.indexIn(renamed, 0);
    while (position >= 0) {
        int const length = pattern.matchedLength();
        QString const updated = database->getUpdatedToken(renamed.mid(position, length));
        renamed = renamed.left(position) + updated + renamed.mid(position + length);
        position = pattern.indexIn(renamed, position + updated.length());
    }
    return renamed;
}

} // namespace

// ---- ValueKey -------------------------------------------------------------------------

bool ExpressionCache::ValueKey::operator==(ValueKey const& other) const
{
    return object == other.object && stage == other.stage && index == other.index && expression == other.expression;
}

bool ExpressionCache::ValueKey::operator<(ValueKey const& other) const
{
    if (object != other.object)
        return reinterpret_cast<quintptr>(object) < reinterpret_cast<quintptr>(other.object);
    if (stage != other.stage)
        return stage.getIdentifier() < other.stage.getIdentifier();
    if (index != other.index)
        return index < other.index;
    return expression < other.expression;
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
    static ExpressionCache instance;
    return &instance;
}

Kiv::Value ExpressionCache::getValue(TokenSource const* source, QString const& text,
                                     Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index)
{
    Kiv::AutoMutex const lock(mutex);
    if (requestDepth() >= MAXIMUM_REQUEST_DEPTH)
        return Kiv::Value(Kiv::Value::Error(
            1, Kiv::translate("KivExpression_err",
                              "The value of \"%1\" depends on itself: too many nested requests.", "id=90101#draft")
                   .arg(text)));
    RequestLevel const level;

    Kiv::TObject const* const object = source->getObject();
    bool const storing = source->isCacheable() && object && object->getParent();
    ValueKey const key(object, stage, index, text);
    if (storing && isCachedObjectValid(object)) {
        auto const found = values.find(key);
        if (found != values.end())
            return found->second;
    }

    if (Tools::isSingleToken(text.trimmed())) {
        Kiv::Value result = source->getValue(text, index, stage);
        bool cacheable = Tools::isTokenCacheable(text);
        if (result == Kiv::Value::UNKNOWN) {
            QString const updated = TokenUpdateDatabase::getInstance()->getUpdatedToken(text);
            if (updated != text) {
                result = source->getValue(updated, index, stage);
                cacheable = cacheable && Tools::isTokenCacheable(updated);
            }
        }
        if (result != Kiv::Value::UNKNOWN) {
            if (storing && cacheable)
                addToCache(key, result);
            return result;
        }
    }

    try {
        bool cacheable = false;
        Kiv::Value result = computeExpression(source, text, stage, index, &cacheable);
        if (result == Kiv::Value::UNKNOWN) {
            QString const renamed = renameTokens(text);
            if (renamed != text) {
                bool ignored = false;
                result = computeExpression(source, renamed, stage, index, &ignored);
            }
        }
        if (storing && cacheable)
            addToCache(key, result);
        return result;
    } catch (ExpressionException const& error) {
        return error.toValue();
    }
}

Kiv::Value ExpressionCache::computeExpression(TokenSource const* source, QString const& text,
                                              Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index,
                                              bool* cacheable)
{
    // Held for the whole computation: a nested request may evict the expression meanwhile.
    std::shared_ptr<Expression const> const expression = getExpression(text);
    *cacheable = expression->isValueCacheable();
    ExecutionCache context(source, stage, index);
    return expression->compute(&context);
}

std::shared_ptr<Expression const> ExpressionCache::getExpression(QString const& text)
{
    std::shared_ptr<Expression const> expression;
    auto const found = expressions.find(text);
    if (found != expressions.end()) {
        expression = found->second;
    } else {
        expression.reset(Expression::parse(text));
        while (expressions.size() >= EXPRESSION_CACHE_SIZE) {
            auto const oldest = expressions.find(expressionQueue.front());
            if (oldest == expressions.end())
                throw Kiv::ProgError("Kiv::Expression::ExpressionCache::getExpression", "exp_cache", 470,
                                     "Expression cache corrupted");
            expressions.erase(oldest);
            expressionQueue.pop_front();
        }
        expressions.emplace(text, expression);
        expressionQueue.push_back(text);
    }
    if (!expression)
        throw Kiv::ProgError("Kiv::Expression::ExpressionCache::getExpression", "exp_cache", 487,
                             "Expression cache corrupted");
    return expression;
}

void ExpressionCache::addToCache(ValueKey const& key, Kiv::Value const& value)
{
    if (value == Kiv::Value::UNKNOWN)
        return;
    while (values.size() >= VALUE_CACHE_SIZE && !valueQueue.empty()) {
        values.erase(valueQueue.front());
        valueQueue.pop_front();
    }
    values[key] = value;
    valueQueue.push_back(key);
    if (valueQueue.size() > 2 * VALUE_CACHE_SIZE)
        compactValueQueue();

    Kiv::TObject const* const object = key.getObject();
    if (!object)
        return;
    auto const watcher = watchers.find(object);
    if (watcher == watchers.end() || !watcher->second->getAnyReferencedObject()) {
        if (watcher != watchers.end())
            watchers.erase(watcher);
        boost::shared_ptr<Kiv::NotificationObject> const notification(new Kiv::NotificationObject);
        object->addNotificationObject(notification);
        watchers[object] = notification;
    }
    if (viewDependentTypes.count(value.userType()))
        viewDependentObjects.insert(object);
}

// Drops the queued keys that have no stored value or that are queued again later; a key
// queued once keeps its place, so eviction of such keys is unchanged.
void ExpressionCache::compactValueQueue()
{
    std::map<ValueKey, size_t> lastPosition;
    for (size_t i = 0; i < valueQueue.size(); ++i)
        lastPosition[valueQueue[i]] = i;
    std::deque<ValueKey> compacted;
    for (size_t i = 0; i < valueQueue.size(); ++i)
        if (lastPosition[valueQueue[i]] == i && values.count(valueQueue[i]))
            compacted.push_back(valueQueue[i]);
    valueQueue.swap(compacted);
}

bool ExpressionCache::isCachedObjectValid(Kiv::TObject const* object)
{
    if (!object)
        return false;
    auto const watcher = watchers.find(object);
    if (watcher == watchers.end())
        return false;
    if (watcher->second->getAnyReferencedObject())
        return true;
    // The object has gone; a new object at the same address must not see its values.
    watchers.erase(watcher);
    eraseValuesOf(object);
    viewDependentObjects.erase(object);
    return false;
}

// The smallest key of the object: keys order by object first, so its values form one range.
ExpressionCache::ValueKey ExpressionCache::firstKeyOf(Kiv::TObject const* object)
{
    return ValueKey(object, Kiv::StageIdentifier(0), Kiv::IndexIdentifier::NO_INDEX, QString());
}

void ExpressionCache::eraseValuesOf(Kiv::TObject const* object)
{
    auto it = values.lower_bound(firstKeyOf(object));
    while (it != values.end() && it->first.getObject() == object)
        it = values.erase(it);
}

bool ExpressionCache::holdsViewDependentValue(Kiv::TObject const* object) const
{
    auto it = values.lower_bound(firstKeyOf(object));
    for (; it != values.end() && it->first.getObject() == object; ++it)
        if (viewDependentTypes.count(it->second.userType()))
            return true;
    return false;
}

bool ExpressionCache::clearValues(ValueFilter const* filter)
{
    Kiv::AutoMutex const lock(mutex);
    if (!filter) {
        values.clear();
        valueQueue.clear();
        viewDependentObjects.clear();
        watchers.clear();
        ++modifiedCounter;
        return true;
    }

    bool cleared = false;
    std::deque<ValueKey> pending;
    pending.swap(valueQueue);
    std::deque<ValueKey> survivors;
    for (ValueKey const& key : pending) {
        bool erase = false;
        if (!isCachedObjectValid(key.getObject())) {
            erase = true;
        } else if (filter->isMatching(key.getObject(), key.getExpression(), key.getStageIdentifier(),
                                      Kiv::IndexIdentifier::NO_INDEX)) {
            erase = true;
            cleared = true;
        }
        if (!erase) {
            survivors.push_back(key);
            continue;
        }
        values.erase(key);
        if (!viewDependentObjects.empty() && !holdsViewDependentValue(key.getObject()))
            viewDependentObjects.erase(key.getObject());
    }
    // Keys that requests nested in the filter stored meanwhile stay queued after the survivors.
    survivors.insert(survivors.end(), valueQueue.begin(), valueQueue.end());
    valueQueue.swap(survivors);
    if (cleared)
        ++modifiedCounter;
    return cleared;
}

void ExpressionCache::clearExpressions()
{
    Kiv::AutoMutex const lock(mutex);
    expressions.clear();
    expressionQueue.clear();
}

void ExpressionCache::clear(ValueFilter const* filter)
{
    clearValues(filter);
    clearExpressions();
}

void ExpressionCache::registerViewDependentType(int typeId)
{
    viewDependentTypes.insert(typeId);
}

} // namespace Expression
} // namespace Kiv

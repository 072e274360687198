// The expression cache: what is stored, what never is, eviction, object watching,
// filters, nested requests and errors as values.
#include "TestObjects.h"

#include <exp_cache.h>
#include <exp_expression.h>
#include <exp_token_source.h>
#include <exp_token_update_database.h>

#include <KivInit.h>
#include <KivVector.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <vector>

using namespace Kiv::Expression;
using Kiv::IndexIdentifier;
using Kiv::StageIdentifier;
using Kiv::Value;
using KivTest::stage;

namespace {

Kiv::TObject const& parentObject()
{
    static Kiv::TObject const parent;
    return parent;
}

// An object with a parent (so that its values may be stored) whose token reads are counted.
struct CachedObject : KivTest::TestObject {
    CachedObject() : KivTest::TestObject(&parentObject()) {}
};

// A source whose reads may run a hook, for nested requests.
class HookedSource : public TokenSource {
public:
    explicit HookedSource(Kiv::TObject const* object) : TokenSource(object) {}
    std::function<Value(QString const&)> hook;
    Value getValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const override
    {
        if (hook && name == "hooked")
            return hook(name);
        return TokenSource::getValue(name, index, stage);
    }
};

class UncacheableSource : public TokenSource {
public:
    using TokenSource::TokenSource;
    bool isCacheable() const override { return false; }
};

struct RecordingFilter : ExpressionCache::ValueFilter {
    mutable std::vector<std::pair<QString, IndexIdentifier>> seen;
    QString drop;
    bool isMatching(Kiv::TObject const*, QString const& text, StageIdentifier const&,
                    IndexIdentifier const& index) const override
    {
        seen.emplace_back(text, index);
        return text == drop;
    }
};

class Cache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Renamings: "old" is now "a", the attribute-free path "p.old" is now "p.a".
        ASSERT_TRUE(directory.isValid());
        QFile file(directory.path() + "/token_updates.qlv.xml");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<migrations><migration><element>"
                   "<token name='old' new_name='a'/><token name='older' new_name='old'/>"
                   "<token name='rnd' new_name='random'/>"
                   "</element></migration></migrations>");
        file.close();
        Kiv::KivInit::setConfigDirectory(directory.path());
        TokenUpdateDatabase::reload();
        object.tokens.set("a", Value(2.0, Kiv::uLength));
        object.tokens.set("b", Value(3.0));
        object.tokens.set("random", Value(0.5));
    }
    void TearDown() override
    {
        Kiv::KivInit::setConfigDirectory("");
        TokenUpdateDatabase::reload();
    }

    Value get(QString const& text, StageIdentifier const& s = stage(1), IndexIdentifier const& i = IndexIdentifier::NO_INDEX)
    {
        return cache.getValue(&source, text, s, i);
    }

    QTemporaryDir directory;
    ExpressionCache cache;
    CachedObject object;
    HookedSource source{&object};
};

} // namespace

TEST_F(Cache, StoresComputedValuesAndAnswersHits)
{
    EXPECT_EQ(get("a + b"), Value(5.0, Kiv::uLength));
    int const reads = object.tokens.reads;
    EXPECT_EQ(get("a + b"), Value(5.0, Kiv::uLength));
    EXPECT_EQ(object.tokens.reads, reads);  // answered from the store
    EXPECT_EQ(cache.getValueCount(), 1u);
    EXPECT_EQ(cache.getExpressionCount(), 1u);

    // Other stages, indices and texts are other keys; a leading blank makes another text.
    get("a + b", stage(2));
    get("a + b", stage(1), KivTest::index(1));
    get(" a + b");
    EXPECT_EQ(cache.getValueCount(), 4u);
    EXPECT_EQ(cache.getExpressionCount(), 2u);
}

// Several texts at once, given as views into a longer text: each answers as its own
// request, and what is stored is kept under copies of the texts.
TEST_F(Cache, SeveralTextsAnswerAsOneRequestEach)
{
    Value const stored = get("a + b");
    QString whole = "a + b|b * 2|(1 +|a";
    QStringView const view(whole);
    QStringView const texts[] = {view.mid(0, 5), view.mid(6, 5), view.mid(12, 4), view.mid(17, 1)};
    Value values[4];
    cache.getValues(&source, texts, 4, stage(1), IndexIdentifier::NO_INDEX, values);
    EXPECT_EQ(values[0], stored);
    EXPECT_EQ(values[1], Value(6.0));
    EXPECT_EQ(values[2], get("(1 +"));
    EXPECT_EQ(values[3], Value(2.0, Kiv::uLength));
    EXPECT_EQ(cache.getValueCount(), 3u);

    int const reads = object.tokens.reads;
    whole.fill('x');
    EXPECT_EQ(get("b * 2"), Value(6.0));
    EXPECT_EQ(get("a"), Value(2.0, Kiv::uLength));
    EXPECT_EQ(object.tokens.reads, reads);

    UncacheableSource uncacheable(&object);
    QStringView const other[] = {QStringView(u"a * 4")};
    cache.getValues(&uncacheable, other, 1, stage(1), IndexIdentifier::NO_INDEX, values);
    EXPECT_EQ(values[0], Value(8.0, Kiv::uLength));
    EXPECT_EQ(cache.getValueCount(), 3u);
}

TEST_F(Cache, SingleTokensAreReadDirectly)
{
    EXPECT_EQ(get("a"), Value(2.0, Kiv::uLength));
    EXPECT_EQ(cache.getExpressionCount(), 0u);
    EXPECT_EQ(cache.getValueCount(), 1u);

    // Never-cached tokens are read every time.
    EXPECT_EQ(get("random"), Value(0.5));
    EXPECT_EQ(cache.getValueCount(), 1u);

    // A renamed token is read under its new name and stored under the text asked for...
    EXPECT_EQ(get("old"), Value(2.0, Kiv::uLength));
    EXPECT_EQ(cache.getValueCount(), 2u);
    // ...but only when the new name is cacheable too.
    EXPECT_EQ(get("rnd"), Value(0.5));
    EXPECT_EQ(cache.getValueCount(), 2u);
}

TEST_F(Cache, UnknownTokensFallThroughToTheRenamingRetry)
{
    // "older" renames to "old" (one step of the chain); the single-token read finds
    // nothing under it, so the text is parsed and computed, and the rename scan of the
    // whole text maps it to its final name "a".
    EXPECT_EQ(get("older + 1"), Value(3.0, Kiv::uLength));
    EXPECT_EQ(get("nothing"), Value::UNKNOWN);
    EXPECT_EQ(get("nothing + 1"), Value::UNKNOWN);
    EXPECT_EQ(cache.getValueCount(), 1u);  // UNKNOWN is never stored
}

TEST_F(Cache, TextsReadingARenamedNeverCachedTokenAreNeverStored)
{
    // "rnd" is now "random", whose values change without their object changing.
    for (QString const text : {"rnd + 0", "rnd * 1", "rnd > 0 ? rnd : 0", "(rnd)"}) {
        object.tokens.set("random", Value(0.5));
        EXPECT_EQ(get(text), Value(0.5)) << text.toStdString();
        object.tokens.set("random", Value(0.25));
        EXPECT_EQ(get(text), Value(0.25)) << text.toStdString();
    }
    EXPECT_EQ(cache.getValueCount(), 0u);
}

TEST_F(Cache, RenamingRetryMapsEveryIdentifierPath)
{
    // Each identifier path of the text is renamed once (chains resolve to their end),
    // replaced names are not scanned again, texts without renamings compute as they are.
    struct Case {
        char const* text;
        Value expected;
    };
    for (Case const& c : std::initializer_list<Case>{
             {"old * 2 + older", Value(6.0, Kiv::uLength)},
             {"older+older+older", Value(6.0, Kiv::uLength)},
             {"b + nothing", Value::UNKNOWN},
             {"b + oldish", Value::UNKNOWN},  // names are renamed whole, never in part
         })
        EXPECT_EQ(get(c.text), c.expected) << c.text;
}

TEST_F(Cache, WhatIsNeverStored)
{
    CachedObject orphanLike;
    Kiv::TObject orphanParentless;
    UncacheableSource uncacheable(&object);
    TokenSource parentless(&orphanParentless);
    TokenSource nullObject(nullptr);
    for (TokenSource const* s : std::initializer_list<TokenSource const*>{&uncacheable, &parentless, &nullObject})
        cache.getValue(s, "1 + 2", stage(1), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(cache.getValueCount(), 0u);
    EXPECT_EQ(cache.getExpressionCount(), 1u);  // the expression store is still used

    // Invalid values are stored, errors from exceptions are not.
    EXPECT_EQ(get("invalid"), Value::INVALID);
    EXPECT_EQ(cache.getValueCount(), 1u);
    Value const error = get("sqr(-1)");
    EXPECT_FALSE(error.isValid());
    EXPECT_EQ(error.toString(), "The square root must not contain a negative number.");
    EXPECT_EQ(cache.getValueCount(), 1u);
}

TEST_F(Cache, ParseErrorsAreValuesAndParsedAgain)
{
    for (int i = 0; i < 2; ++i) {
        Value const error = get("1 +");
        ASSERT_EQ(error.userType(), qMetaTypeId<Value::Error>());
        EXPECT_EQ(error.value<Value::Error>().getKind(), 1);
        EXPECT_EQ(error.toString(), "Error: <unnamed-rule> in \"\"");
    }
    EXPECT_EQ(cache.getExpressionCount(), 0u);
    EXPECT_EQ(cache.getValueCount(), 0u);
}

// Each store is filled, its oldest entry is used (which would keep it under LRU), one
// more entry comes in: exactly the oldest goes, every other entry stays (which random
// eviction would not give).
TEST_F(Cache, ExpressionStoreEvictsTheOldestText)
{
    unsigned const limit = ExpressionCache::EXPRESSION_CACHE_SIZE;
    auto const text = [](unsigned i) { return QString("%1 + 0").arg(i); };
    for (unsigned i = 0; i < limit; ++i)
        get(text(i));
    EXPECT_EQ(cache.getExpressionCount(), limit);
    cache.clearValues(nullptr);
    get(text(0));  // a hit does not refresh it
    get("new + 0");
    EXPECT_EQ(cache.getExpressionCount(), limit);
    EXPECT_FALSE(cache.isExpressionStored(text(0)));
    unsigned kept = 0;
    for (unsigned i = 1; i < limit; ++i)
        kept += cache.isExpressionStored(text(i));
    EXPECT_EQ(kept, limit - 1);
}

TEST_F(Cache, ValueStoreEvictsTheOldestKey)
{
    unsigned const limit = ExpressionCache::VALUE_CACHE_SIZE;
    for (unsigned i = 0; i < limit; ++i)
        get("a", stage(1), KivTest::index(i));
    EXPECT_EQ(cache.getValueCount(), limit);
    get("a", stage(1), KivTest::index(0));  // a hit does not refresh it
    get("a", stage(1), KivTest::index(limit));  // evicts index 0
    EXPECT_EQ(cache.getValueCount(), limit);
    int const reads = object.tokens.reads;
    for (unsigned i = 1; i <= limit; ++i)
        get("a", stage(1), KivTest::index(i));  // all still stored
    EXPECT_EQ(object.tokens.reads, reads);
    get("a", stage(1), KivTest::index(0));  // evicted: read again
    EXPECT_EQ(object.tokens.reads, reads + 1);
}

TEST_F(Cache, AKeyStoredAgainMovesToTheBack)
{
    // A nested request stores the outer key first; the outer store replaces it and the
    // key, queued once, is then the newest.
    bool nested = false;
    source.hook = [&](QString const&) {
        if (!nested) {
            nested = true;
            get("hooked * 2");
        }
        return Value(1.0);
    };
    get("a + 1");
    EXPECT_EQ(get("hooked * 2"), Value(2.0));
    EXPECT_EQ(cache.getValueCount(), 2u);
    EXPECT_EQ(cache.getValueQueueLength(), 2u);
    RecordingFilter filter;
    cache.clearValues(&filter);
    ASSERT_EQ(filter.seen.size(), 2u);
    EXPECT_EQ(filter.seen[0].first, "a + 1");
    EXPECT_EQ(filter.seen[1].first, "hooked * 2");
}

TEST_F(Cache, DeadAndReplacedObjects)
{
    alignas(CachedObject) unsigned char storage[sizeof(CachedObject)];
    auto* first = new (storage) CachedObject;
    first->tokens.set("x", Value(1.0));
    TokenSource const firstSource(first);
    EXPECT_EQ(cache.getValue(&firstSource, "x", stage(1), IndexIdentifier::NO_INDEX), Value(1.0));
    EXPECT_EQ(cache.getValue(&firstSource, "x + 1", stage(1), IndexIdentifier::NO_INDEX), Value(2.0));
    first->~CachedObject();

    auto* second = new (storage) CachedObject;  // same address
    second->tokens.set("x", Value(10.0));
    TokenSource const secondSource(second);
    EXPECT_EQ(cache.getValue(&secondSource, "x", stage(1), IndexIdentifier::NO_INDEX), Value(10.0));
    // The dead object's other values went with it.
    EXPECT_EQ(cache.getValue(&secondSource, "x + 1", stage(1), IndexIdentifier::NO_INDEX), Value(11.0));
    second->~CachedObject();
}

TEST_F(Cache, ObjectsKeepOneNotificationObjectEach)
{
    for (int i = 0; i < 50; ++i) {
        get(QString("a + %1").arg(i));
        cache.clearValues(nullptr);
    }
    get("a + 100");
    EXPECT_EQ(object.getNotificationCount(), 1u);
}

TEST_F(Cache, FiltersSeeEveryKeyInQueueOrder)
{
    get("a + 1");
    get("a + 2", stage(1), KivTest::index(4));
    RecordingFilter filter;
    filter.drop = "nothing";
    EXPECT_FALSE(cache.clearValues(&filter));
    EXPECT_EQ(cache.getModifiedCounter(), 0u);
    ASSERT_EQ(filter.seen.size(), 2u);
    EXPECT_EQ(filter.seen[0].first, "a + 1");
    EXPECT_EQ(filter.seen[1].second, IndexIdentifier::NO_INDEX);  // never the key's index

    filter.drop = "a + 1";
    EXPECT_TRUE(cache.clearValues(&filter));
    EXPECT_EQ(cache.getModifiedCounter(), 1u);
    EXPECT_EQ(cache.getValueCount(), 1u);

    EXPECT_TRUE(cache.clearValues(nullptr));
    EXPECT_TRUE(cache.clearValues(nullptr));  // an empty cache too
    EXPECT_EQ(cache.getModifiedCounter(), 3u);
    EXPECT_EQ(cache.getValueCount(), 0u);
    EXPECT_EQ(cache.getExpressionCount(), 2u);
    cache.clear(nullptr);
    EXPECT_EQ(cache.getExpressionCount(), 0u);
}

TEST_F(Cache, FilterSkipsValuesOfDeadObjects)
{
    auto dying = std::make_unique<CachedObject>();
    dying->tokens.set("x", Value(1.0));
    TokenSource const dyingSource(dying.get());
    cache.getValue(&dyingSource, "x * 2", stage(1), IndexIdentifier::NO_INDEX);
    get("a * 2");
    dying.reset();
    RecordingFilter filter;
    EXPECT_FALSE(cache.clearValues(&filter));
    EXPECT_EQ(filter.seen.size(), 1u);
    EXPECT_EQ(cache.getValueCount(), 1u);
}

TEST_F(Cache, AReplacedObjectStoresItsKeyOnce)
{
    // The dead object's value leaves with its queue place, so the key is queued once.
    alignas(CachedObject) unsigned char storage[sizeof(CachedObject)];
    CachedObject* o = nullptr;
    for (int round = 0; round < 2; ++round) {
        if (o)
            o->~CachedObject();
        o = new (storage) CachedObject;
        o->tokens.set("x", Value(double(round)));
        TokenSource const s(o);
        EXPECT_EQ(cache.getValue(&s, "x * 2", stage(1), IndexIdentifier::NO_INDEX), Value(2.0 * round));
    }
    EXPECT_EQ(cache.getValueQueueLength(), 1u);
    RecordingFilter filter;
    EXPECT_FALSE(cache.clearValues(&filter));
    ASSERT_EQ(filter.seen.size(), 1u);
    EXPECT_EQ(filter.seen[0].first, "x * 2");
    o->~CachedObject();
}

TEST_F(Cache, AnObjectBeingDestroyedIsNeverHandedToAFilter)
{
    // The object clears its notification objects first in its destructor, then (as
    // another thread might) the host clears with a filter while its members still go.
    struct DetachingObject : CachedObject {
        std::function<void()> whileDestroyed;
        ~DetachingObject() override
        {
            detachNotificationObjects();
            whileDestroyed();
        }
    };
    auto dying = std::make_unique<DetachingObject>();
    dying->tokens.set("x", Value(1.0));
    TokenSource const dyingSource(dying.get());
    cache.getValue(&dyingSource, "x * 2", stage(1), IndexIdentifier::NO_INDEX);
    get("a * 2");
    RecordingFilter filter;
    dying->whileDestroyed = [&] { EXPECT_FALSE(cache.clearValues(&filter)); };
    dying.reset();
    ASSERT_EQ(filter.seen.size(), 1u);
    EXPECT_EQ(filter.seen[0].first, "a * 2");
    EXPECT_EQ(cache.getValueCount(), 1u);

    // A notification object handed over once destruction has begun reports nothing.
    Kiv::TObject late;
    late.detachNotificationObjects();
    auto const notification = boost::shared_ptr<Kiv::NotificationObject>(new Kiv::NotificationObject);
    late.addNotificationObject(notification);
    EXPECT_EQ(notification->getAnyReferencedObject(), nullptr);
}

TEST_F(Cache, ViewDependentObjects)
{
    int const vec = qMetaTypeId<Kiv::Vec2d>();
    cache.registerViewDependentType(vec);
    object.tokens.set("v", Value::fromPayload(Kiv::Vec2d(1, 2)));
    get("v");
    get("a + 1");
    EXPECT_EQ(cache.getViewDependentObjects().count(&object), 1u);

    // Dropping a value of another type keeps the object; dropping the last view-dependent one removes it.
    RecordingFilter filter;
    filter.drop = "a + 1";
    cache.clearValues(&filter);
    EXPECT_EQ(cache.getViewDependentObjects().count(&object), 1u);
    filter.drop = "v";
    cache.clearValues(&filter);
    EXPECT_EQ(cache.getViewDependentObjects().count(&object), 0u);

    // Dead objects leave the set.
    {
        CachedObject gone;
        gone.tokens.set("v", Value::fromPayload(Kiv::Vec2d(1, 2)));
        TokenSource const goneSource(&gone);
        cache.getValue(&goneSource, "v", stage(1), IndexIdentifier::NO_INDEX);
        EXPECT_EQ(cache.getViewDependentObjects().count(&gone), 1u);
        filter.drop = "none";
        cache.clearValues(&filter);
        EXPECT_EQ(cache.getViewDependentObjects().count(&gone), 1u);
    }
    RecordingFilter none;
    cache.clearValues(&none);
    EXPECT_TRUE(cache.getViewDependentObjects().empty());
}

TEST_F(Cache, NestedRequestsOnTheSameThread)
{
    source.hook = [this](QString const&) { return get("b * 2"); };
    EXPECT_EQ(get("hooked + 1"), Value(7.0));
    EXPECT_EQ(cache.getValueCount(), 2u);
}

TEST_F(Cache, ExpressionEvictedByANestedRequestOutlivesItsComputation)
{
    // The nested request clears the expression store while the outer program still runs.
    source.hook = [this](QString const&) {
        cache.clearExpressions();
        return Value(1.0);
    };
    EXPECT_EQ(get("hooked + a + b"), Value(6.0, Kiv::uLength));
    EXPECT_EQ(cache.getExpressionCount(), 0u);
}

TEST_F(Cache, TooDeepRequestsAnswerWithAnErrorThatIsNeverStored)
{
    source.hook = [this](QString const&) { return get("hooked + 1"); };
    Value const result = get("hooked + 1");
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(result.toString(), "The value of \"hooked + 1\" cannot be computed: too many nested requests.");
    EXPECT_EQ(cache.getValueCount(), 0u);

    // A chain of distinct keys deeper than the limit: none of them keeps the error.
    unsigned const length = ExpressionCache::MAXIMUM_REQUEST_DEPTH + 50;
    unsigned link = 0;
    auto const text = [](unsigned i) { return QString("hooked + %1").arg(i); };
    source.hook = [&](QString const&) { return link < length ? get(text(++link)) : Value(1.0); };
    EXPECT_FALSE(get(text(0)).isValid());
    EXPECT_EQ(cache.getValueCount(), 0u);
    source.hook = [](QString const&) { return Value(1.0); };
    for (unsigned i = 0; i < length; i += 25)
        EXPECT_EQ(get(text(i)), Value(1.0 + i)) << i;

    // A request that asks for itself twice ends at once, not after 2^200 requests.
    int requests = 0;
    source.hook = [&](QString const&) {
        ++requests;
        return get("hooked + hooked");
    };
    EXPECT_FALSE(get("hooked + hooked").isValid());
    EXPECT_LE(requests, 2 * int(ExpressionCache::MAXIMUM_REQUEST_DEPTH) + 2);
}

TEST_F(Cache, ObjectsAreForgottenWithTheirLastValue)
{
    int const vec = qMetaTypeId<Kiv::Vec2d>();
    cache.registerViewDependentType(vec);
    std::vector<std::unique_ptr<CachedObject>> objects;
    for (int i = 0; i < 100; ++i) {
        objects.push_back(std::make_unique<CachedObject>());
        objects.back()->tokens.set("v", Value::fromPayload(Kiv::Vec2d(i, 2)));
        TokenSource const s(objects.back().get());
        cache.getValue(&s, "v", stage(1), IndexIdentifier::NO_INDEX);
        cache.getValue(&s, "1 + 1", stage(1), IndexIdentifier::NO_INDEX);
    }
    EXPECT_EQ(cache.getWatchedObjectCount(), 100u);
    EXPECT_EQ(cache.getViewDependentObjects().size(), 100u);

    // A filter dropping every value of half the objects.
    struct HalfFilter : ExpressionCache::ValueFilter {
        std::set<Kiv::TObject const*> drop;
        bool isMatching(Kiv::TObject const* o, QString const&, StageIdentifier const&,
                        IndexIdentifier const&) const override
        {
            return drop.count(o) != 0;
        }
    } half;
    for (int i = 0; i < 50; ++i)
        half.drop.insert(objects[i].get());
    EXPECT_TRUE(cache.clearValues(&half));
    EXPECT_EQ(cache.getWatchedObjectCount(), 50u);
    EXPECT_EQ(cache.getViewDependentObjects().size(), 50u);

    // Eviction: the short-lived objects' values leave the store and the objects with them,
    // so no dead object is handed out.
    objects.clear();
    for (unsigned i = 0; i < ExpressionCache::VALUE_CACHE_SIZE; ++i)
        get("a", stage(1), KivTest::index(i));
    EXPECT_EQ(cache.getWatchedObjectCount(), 1u);
    EXPECT_TRUE(cache.getViewDependentObjects().empty());
    EXPECT_EQ(object.getNotificationCount(), 1u);
}

TEST_F(Cache, AFilterThatStoresValuesKeepsTheStoreBounded)
{
    unsigned const limit = ExpressionCache::VALUE_CACHE_SIZE;
    for (unsigned i = 0; i < limit; ++i)
        get("a", stage(1), KivTest::index(i));
    struct StoringFilter : ExpressionCache::ValueFilter {
        std::function<void()> store;
        bool isMatching(Kiv::TObject const*, QString const&, StageIdentifier const&,
                        IndexIdentifier const&) const override
        {
            store();
            return false;
        }
    } filter;
    unsigned next = limit;
    size_t largest = 0;
    filter.store = [&] {
        if (next < limit + 1000)
            get("a", stage(1), KivTest::index(next++));
        largest = std::max(largest, cache.getValueCount());
    };
    EXPECT_FALSE(cache.clearValues(&filter));
    EXPECT_EQ(largest, limit);
    EXPECT_EQ(cache.getValueCount(), limit);
    EXPECT_EQ(cache.getValueQueueLength(), limit);
}

TEST_F(Cache, ValueQueueStaysBounded)
{
    // Replaced objects store the same keys again; each stored value is queued once.
    alignas(CachedObject) unsigned char storage[sizeof(CachedObject)];
    for (int round = 0; round < 5; ++round) {
        auto* o = new (storage) CachedObject;
        o->tokens.set("x", Value(double(round)));
        TokenSource const s(o);
        for (unsigned i = 0; i < 30000; ++i)
            cache.getValue(&s, "x", stage(1), KivTest::index(i));
        o->~CachedObject();
    }
    EXPECT_EQ(cache.getValueQueueLength(), cache.getValueCount());
    EXPECT_LE(cache.getValueCount(), ExpressionCache::VALUE_CACHE_SIZE);
}

TEST(CacheSingleton, IsProcessWide)
{
    EXPECT_EQ(ExpressionCache::getExpressionCache(), ExpressionCache::getExpressionCache());
}

TEST(CacheKeys, OrderObjectStageIndexText)
{
    Kiv::TObject a, b;
    using Key = ExpressionCache::ValueKey;
    Kiv::TObject const* low = &a < &b ? &a : &b;
    Kiv::TObject const* high = &a < &b ? &b : &a;
    EXPECT_LT(Key(low, stage(9), KivTest::index(9), "z"), Key(high, stage(1), KivTest::index(1), "a"));
    EXPECT_LT(Key(low, stage(1), KivTest::index(9), "z"), Key(low, stage(2), KivTest::index(1), "a"));
    EXPECT_LT(Key(low, stage(1), KivTest::index(1), "z"), Key(low, stage(1), KivTest::index(2), "a"));
    EXPECT_LT(Key(low, stage(1), KivTest::index(1), "a"), Key(low, stage(1), KivTest::index(1), "b"));
    EXPECT_EQ(Key(low, stage(1), KivTest::index(1), "a"), Key(low, stage(1), KivTest::index(1), "a"));
    EXPECT_NE(Key(low, stage(1), KivTest::index(1), "a"), Key(low, stage(1), IndexIdentifier::NO_INDEX, "a"));
}

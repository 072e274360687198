// One expression cache under many threads: requests over many objects, stages and
// indices, clears with and without a filter, token changes, objects created and
// destroyed on other threads, objects that die on request threads while a filter reads
// objects, texts with "$" segments rendered outside the lock, a second cache watching
// the same objects, and loop calls on many threads at once. Run under ThreadSanitizer
// by the "tsan" preset; every result is checked as well.
#include "TestTokenUpdates.h"

#include <exp_cache.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_token_source.h>
#include <exp_tools.h>

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Kiv::Expression;
using Kiv::IndexIdentifier;
using Kiv::StageIdentifier;
using Kiv::Value;

namespace {

QString nameOf(double a)
{
    return QStringLiteral("object ") + QString::number(a);
}

// Tokens safe to read on any thread: "a" is fixed per object, "b" is the index, "c" a
// shared generation that a writer thread changes, "random" changes on every read, "name"
// a text made from "a".
class ThreadTokens : public Kiv::TokenInterface {
public:
    ThreadTokens(double a, std::atomic<int> const& generation) : a(a), generation(generation) {}
    using Kiv::TokenInterface::getValue;
    Value getValue(QString const& name, IndexIdentifier const& index, StageIdentifier const& stage) const override
    {
        if (name == "a")
            return Value(a + stage.getIdentifier());
        if (name == "b")
            return Value(double(index.getIndex(0)));
        if (name == "c")
            return Value(double(generation.load()));
        if (name == "random")
            return Value(double(++reads));
        if (name == "name")
            return Value(nameOf(a));
        return Value::UNKNOWN;
    }

private:
    double const a;
    std::atomic<int> const& generation;
    mutable std::atomic<int> reads{0};
};

class ThreadObject : public Kiv::TObject {
public:
    ThreadObject(Kiv::TObject const* parent, double a, std::atomic<int> const& generation)
        : Kiv::TObject(parent), tokens(a, generation) {}
    // Filters read the object: its tokens must not go before the cache stops handing it out.
    ~ThreadObject() override { detachNotificationObjects(); }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }
    double getA() const { return tokens.getValue("a", IndexIdentifier::NO_INDEX, StageIdentifier(0)).toDouble(); }

private:
    ThreadTokens tokens;
};

// The same tokens on stages 1 to 4.
class ThreadStageObject : public Kiv::StageObject {
public:
    ThreadStageObject(double a, std::atomic<int> const& generation) : tokens(a, generation)
    {
        for (unsigned s = 1; s <= 4; ++s)
            setStage(StageIdentifier(s));
    }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }

private:
    ThreadTokens tokens;
};

// Drops the values that read "c"; reads the object it is handed.
struct GenerationFilter : ExpressionCache::ValueFilter {
    bool isMatching(Kiv::TObject const* object, QString const& text, StageIdentifier const&,
                    IndexIdentifier const&) const override
    {
        auto const* const threadObject = dynamic_cast<ThreadObject const*>(object);
        return threadObject && threadObject->getA() >= 0 && text.contains('c');
    }
};

QString const TEXTS[] = {"a + b", "a", "b * 2 + a", "old + b", "c * 1", "rnd + 0", " a + b", "a +", "c + a"};

} // namespace

TEST(CacheThreads, ManyThreadsShareOneCache)
{
    KivTest::TestTokenUpdates const updates(
        KivTest::migrationFile("<token name='old' new_name='a'/><token name='rnd' new_name='random'/>"));
    TokenUpdateDatabase::getInstance();
    Kiv::TObject const parent;
    std::atomic<int> generation{0};
    std::vector<std::unique_ptr<ThreadObject>> objects;
    for (int i = 0; i < 16; ++i)
        objects.push_back(std::make_unique<ThreadObject>(&parent, 10.0 * i, generation));
    ExpressionCache cache;
    ExpressionCache second;
    {
        TokenSource const warmUp(objects.front().get());
        cache.getValue(&warmUp, "unknown_name", StageIdentifier(1), IndexIdentifier::NO_INDEX);
    }

    std::atomic<int> failures{0};
    auto const check = [&](bool ok) {
        if (!ok)
            ++failures;
    };
    // Checks one request whose answer is known from the object, stage and index.
    auto const request = [&](ExpressionCache& c, ThreadObject const* object, unsigned text, unsigned s, unsigned i) {
        TokenSource const source(object);
        QString const& t = TEXTS[text % (sizeof(TEXTS) / sizeof(TEXTS[0]))];
        Value const result = c.getValue(&source, t, StageIdentifier(s), IndexIdentifier(i));
        double const a = object->getA() + s;
        if (t == "a + b" || t == " a + b" || t == "old + b")
            check(result == Value(a + i));
        else if (t == "b * 2 + a")
            check(result == Value(2.0 * i + a));
        else if (t == "a")
            check(result == Value(a));
        else if (t == "a +")
            check(!result.isValid());
        else
            check(result.isValid());
    };

    int const rounds = 1500;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r)
                request(cache, objects[(r * 7 + t) % objects.size()].get(), r + t, 1 + r % 3, r % 11);
        });
    // The same objects watched by a second cache.
    threads.emplace_back([&] {
        for (int r = 0; r < rounds; ++r)
            request(second, objects[r % objects.size()].get(), r, 1 + r % 2, r % 5);
    });
    // Token changes followed by the host's clears.
    threads.emplace_back([&] {
        GenerationFilter const filter;
        for (int r = 0; r < 60; ++r) {
            ++generation;
            cache.clearValues(&filter);
            if (r % 10 == 0)
                cache.clearValues(nullptr);
            if (r % 20 == 0)
                cache.clearExpressions();
            check(cache.getModifiedCounter() > 0 || r == 0);
            check(cache.getViewDependentObjects().empty());
            std::this_thread::yield();
        }
    });
    // Short-lived objects made, asked for and destroyed on their own threads.
    for (unsigned t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds / 4; ++r) {
                ThreadObject const shortLived(&parent, 1000.0 + t, generation);
                for (unsigned k = 0; k < 4; ++k) {
                    request(cache, &shortLived, r + k, 1 + k % 3, k);
                    request(second, &shortLived, r + k, 1, k);
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(cache.getValueCount(), ExpressionCache::VALUE_CACHE_SIZE);
    EXPECT_EQ(cache.getValueQueueLength(), cache.getValueCount());
    objects.clear();
    // The dead objects' values go at the next filtered clear, and the objects with them.
    GenerationFilter const filter;
    cache.clearValues(&filter);
    second.clearValues(&filter);
    EXPECT_EQ(cache.getValueCount(), 0u);
    EXPECT_EQ(cache.getWatchedObjectCount(), 0u);
    EXPECT_EQ(second.getWatchedObjectCount(), 0u);
}

// Objects destroyed on one thread while another clears with a filter that reads them:
// the filter never sees an object whose destruction has begun.
TEST(CacheThreads, FiltersNeverSeeAnObjectBeingDestroyed)
{
    Kiv::TObject const parent;
    std::atomic<int> generation{0};
    ExpressionCache cache;
    std::atomic<bool> done{false};
    std::thread clearing([&] {
        GenerationFilter const filter;
        while (!done.load())
            cache.clearValues(&filter);
    });
    for (int r = 0; r < 400; ++r) {
        auto object = std::make_unique<ThreadObject>(&parent, 1.0, generation);
        TokenSource const source(object.get());
        for (unsigned i = 0; i < 8; ++i)
            cache.getValue(&source, "c + a", StageIdentifier(1), IndexIdentifier(i));
        object.reset();
    }
    done = true;
    clearing.join();
}

namespace {

// Drops what GenerationFilter drops and every value of the objects whose "a" is a
// multiple of 20: such an object loses its last value, and the cache its notification
// object, within the clear, while the object may still be alive.
struct GenerationAndObjectFilter : GenerationFilter {
    bool isMatching(Kiv::TObject const* object, QString const& text, StageIdentifier const& stage,
                    IndexIdentifier const& index) const override
    {
        auto const* const threadObject = dynamic_cast<ThreadObject const*>(object);
        return GenerationFilter::isMatching(object, text, stage, index) ||
               (threadObject && std::fmod(threadObject->getA(), 20.0) == 0.0);
    }
};

// One of the objects every thread may ask for. A replaced object dies on whichever
// thread drops it last: the replacing one, or a request thread right after its request.
class ObjectSlot {
public:
    std::shared_ptr<ThreadObject const> get() const
    {
        std::lock_guard<std::mutex> const lock(mutex);
        return object;
    }
    void replace(std::shared_ptr<ThreadObject const> next)
    {
        std::lock_guard<std::mutex> const lock(mutex);
        object.swap(next);
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<ThreadObject const> object;
};

// A small generator per thread, so that threads do not share one.
class Random {
public:
    explicit Random(unsigned seed) : state(seed) {}
    unsigned next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

private:
    unsigned state;
};

} // namespace

// Requests through getValue, getValues and resolveExpressions over many objects, while
// objects are replaced and die on request threads, a filter reads objects inside
// clearValues, tokens change and the stores are cleared. Runs for a fixed time.
TEST(CacheThreads, ObjectsDieOnRequestThreadsWhileFiltersReadThem)
{
    Kiv::TObject const parent;
    std::atomic<int> generation{0};
    ExpressionCache cache;
    constexpr unsigned SLOTS = 64;
    std::vector<ObjectSlot> objects(SLOTS);
    auto const makeObject = [&](unsigned slot) {
        return std::make_shared<ThreadObject const>(&parent, 10.0 * slot, generation);
    };
    for (unsigned slot = 0; slot < SLOTS; ++slot)
        objects[slot].replace(makeObject(slot));

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> requests{0};
    auto const check = [&](bool ok) {
        if (!ok)
            ++failures;
    };
    // One request of one of the three kinds; the answers follow from the object, stage and index.
    QStringView const manyTexts[] = {u"a + b", u"name", u"c * 1", u"a"};
    auto const ask = [&](ThreadObject const* object, unsigned r) {
        TokenSource const source(object);
        StageIdentifier const stage(1 + r % 3);
        unsigned const i = (r / 3) % 8;
        double const a = object->getA() + stage.getIdentifier();
        QString const name = nameOf(object->getA());
        switch ((r / 24) % 3) {
        case 0: {
            Value const result = cache.getValue(&source, r % 2 ? "a + b" : "name", stage, IndexIdentifier(i));
            check(result == (r % 2 ? Value(a + i) : Value(name)));
            break;
        }
        case 1: {
            Value values[4];
            cache.getValues(&source, manyTexts, 4, stage, IndexIdentifier(i), values);
            check(values[0] == Value(a + i) && values[1] == Value(name) && values[2].isValid() &&
                  values[3] == Value(a));
            break;
        }
        default: {
            QString const text = Tools::resolveExpressions(&cache, &source, stage, IndexIdentifier(i),
                                                           "$a + b$ is $name$ ($c * 1$)", Tools::PLAIN_TEXT);
            QString const start = Value(a + i).toString() + " is " + name + " (";
            check(text.startsWith(start) && text.endsWith(')') && text.size() > start.size() + 1);
        }
        }
        ++requests;
    };

    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 5; ++t)
        threads.emplace_back([&, t] {
            Random random(t);
            while (!stop.load()) {
                std::shared_ptr<ThreadObject const> const object = objects[random.next() % SLOTS].get();
                ask(object.get(), random.next());
            }
        });
    threads.emplace_back([&] {
        Random random(100);
        while (!stop.load()) {
            unsigned const slot = random.next() % SLOTS;
            objects[slot].replace(makeObject(slot));
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&] {
        GenerationAndObjectFilter const filter;
        for (unsigned r = 0; !stop.load(); ++r) {
            ++generation;
            cache.clearValues(&filter);
            if (r % 8 == 0)
                cache.clearValues(nullptr);
            if (r % 16 == 0)
                cache.clearExpressions();
            std::this_thread::yield();
        }
    });
    // Objects of its own, one after another at one address, each with other tokens than
    // the one before.
    threads.emplace_back([&] {
        Random random(200);
        for (unsigned r = 0; !stop.load(); ++r) {
            ThreadObject const own(&parent, 5000.0 + r % 7, generation);
            for (unsigned k = 0; k < 4; ++k)
                ask(&own, random.next());
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(requests.load(), 0);
    objects.clear();
    // The dead objects' values go at the next filtered clear, and the objects with them.
    GenerationFilter const filter;
    cache.clearValues(&filter);
    EXPECT_EQ(cache.getValueCount(), 0u);
    EXPECT_EQ(cache.getWatchedObjectCount(), 0u);
}

// Loop calls reuse containers per thread: threads that call at once, and threads that
// start and end while others call, each see their own arguments.
TEST(CacheThreads, LoopCallsOnManyThreads)
{
    Function::initialize();
    std::atomic<int> const generation{0};
    ThreadStageObject const object(10.0, generation);
    TokenSource const source(&object);
    std::atomic<int> failures{0};
    auto const compute = [&](int rounds) {
        std::unique_ptr<Expression> const average(Expression::parse("avg(a)"));
        std::unique_ptr<Expression> const range(Expression::parse("max(a) - min(a) + avg(a + 0)"));
        for (int r = 0; r < rounds; ++r) {
            ExecutionCache cache(&source, StageIdentifier(1 + r % 4), IndexIdentifier::NO_INDEX);
            if (average->compute(&cache) != Value(12.5) || range->compute(&cache) != Value(15.5))
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(compute, 2000);
    for (int t = 0; t < 16; ++t)
        std::thread(compute, 20).join();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// libFuzzer target: requests through one expression cache. The first byte picks the
// stage, the index and whether the store is cleared (fully or by a filter) afterwards;
// the rest is the text. The object's tokens include renamed names, a token that asks the
// cache again for the text after its first character, one that asks for the same text
// (up to the depth limit), and application references ("zel.app.<text>") that the
// evaluation interface answers by asking the cache for <text>.
#include "TestObjects.h"
#include "TestTokenUpdates.h"

#include <exp_cache.h>
#include <exp_evaluation_interface.h>
#include <exp_functions.h>
#include <exp_token_source.h>

#include <cstddef>
#include <cstdint>

namespace {

using Kiv::Expression::ExpressionCache;

ExpressionCache& fuzzCache()
{
    static ExpressionCache cache;
    return cache;
}

struct Request {
    Kiv::Expression::TokenSource const* source;
    QString text;
    Kiv::StageIdentifier stage;
    Kiv::IndexIdentifier index;
};
Request const* currentRequest = nullptr;

Kiv::Value ask(QString const& text)
{
    Request const& request = *currentRequest;
    return fuzzCache().getValue(request.source, text, request.stage, request.index);
}

class NestingSource : public Kiv::Expression::TokenSource {
public:
    using TokenSource::TokenSource;
    Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const& index,
                        Kiv::StageIdentifier const& stage) const override
    {
        if (name == "again" && currentRequest->text.size() > 1)
            return ask(currentRequest->text.mid(1));
        if (name == "self")
            return ask(currentRequest->text);
        return TokenSource::getValue(name, index, stage);
    }
};

class NestingReferences : public Kiv::Expression::EvaluationInterface {
public:
    bool evaluateReference(QString const& reference, Kiv::Trait* result) override
    {
        Kiv::Value const value = ask(reference.mid(8));
        *result = value;
        return value.isValid();
    }
};

struct DropHalf : ExpressionCache::ValueFilter {
    bool isMatching(Kiv::TObject const*, QString const& text, Kiv::StageIdentifier const&,
                    Kiv::IndexIdentifier const&) const override
    {
        return text.size() % 2 == 0;
    }
};

KivTest::TestStageObject& fixtureObject()
{
    static Kiv::TObject const parent;
    static KivTest::TestStageObject object = [] {
        KivTest::TestStageObject o(&parent);
        for (unsigned s = 1; s <= 3; ++s)
            o.tokens.set("a", Kiv::Value(1.5 * s, Kiv::uLength), KivTest::stage(s));
        o.tokens.set("b", Kiv::Value(4), Kiv::StageIdentifier::NO_STAGE, KivTest::index(1));
        o.tokens.set("t", Kiv::Value("abcd"));
        o.tokens.set("random", Kiv::Value(0.25));
        return o;
    }();
    return object;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kiv::Expression::Function::initialize();
    static NestingReferences references;
    static KivTest::TestTokenUpdates const updates(KivTest::migrationFile(
        "<token name='old' new_name='a'/><token name='older' new_name='old'/>"
        "<token name='rnd' new_name='random'/><token name='p.old' new_name='p.a'/>"
        "<token name='loop' new_name='pool'/><token name='pool' new_name='loop'/>"));
    Kiv::Expression::TokenUpdateDatabase::getInstance();
    fixtureObject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    uint8_t const control = data[0];
    NestingSource const source(&fixtureObject());
    Request const request{&source,
                          QString::fromUtf8(reinterpret_cast<char const*>(data + 1), static_cast<int>(size - 1)),
                          KivTest::stage(control % 4), (control & 4) ? KivTest::index(1) : Kiv::IndexIdentifier::NO_INDEX};
    currentRequest = &request;
    ExpressionCache& cache = fuzzCache();
    Kiv::Value const first = cache.getValue(request.source, request.text, request.stage, request.index);
    Kiv::Value const second = cache.getValue(request.source, request.text, request.stage, request.index);
    // A stored answer is the computed one; texts that may read a changing token may differ.
    bool const changing = request.text.contains("random") || request.text.contains("rnd") || request.text.contains("now");
    if (!changing && first.isValid() && !(first == second) && first.toString() != second.toString())
        __builtin_trap();
    if (control & 8) {
        DropHalf const filter;
        cache.clearValues(&filter);
    }
    if (control & 16)
        cache.clearValues(nullptr);
    if (control & 32)
        cache.clearExpressions();
    currentRequest = nullptr;
    return 0;
}

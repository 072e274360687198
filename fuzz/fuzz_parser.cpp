// libFuzzer target: parses its input and, when that succeeds, computes the program
// against an object with stages, tokens of several kinds and the registered functions.
#include "TestObjects.h"

#include <exp_evaluation_interface.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_token_source.h>

#include <KivVector.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

KivTest::TestStageObject& fixtureObject()
{
    static KivTest::TestStageObject object = [] {
        KivTest::TestStageObject o;
        for (unsigned s = 1; s <= 3; ++s) {
            o.tokens.set("a", Kiv::Value(1.5 * s, Kiv::uLength), KivTest::stage(s));
            o.tokens.set("n", Kiv::Value(int(s)), KivTest::stage(s));
        }
        o.tokens.set("t", Kiv::Value("abcd"));
        o.tokens.set("l", Kiv::Value(QVariant(QVariantList{1, 2.5, "x"})), KivTest::stage(1));
        o.tokens.set("m", Kiv::Value(QVariant(QVariantMap{{"k", 3}})));
        o.tokens.set("v", Kiv::Value::fromPayload(Kiv::Vec3d(1, 2, 3), Kiv::uLength));
        return o;
    }();
    return object;
}

// Resolves every application reference to its text; the host always registers one.
class EchoReferences : public Kiv::Expression::EvaluationInterface {
public:
    bool evaluateReference(QString const& reference, Kiv::Trait* result) override
    {
        *result = QVariant(reference);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kiv::Expression::Function::initialize();
    static EchoReferences references;
    fixtureObject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<int>(size));
    std::unique_ptr<Kiv::Expression::Expression> expression;
    try {
        expression.reset(Kiv::Expression::Expression::parse(text));
    } catch (Kiv::Expression::ExpressionException const&) {
        return 0;
    }
    Kiv::Expression::TokenSource const source(&fixtureObject());
    Kiv::Expression::ExecutionCache cache(&source, KivTest::stage(2), Kiv::IndexIdentifier::NO_INDEX);
    try {
        expression->compute(&cache);
    } catch (Kiv::Expression::ExpressionException const&) {
    }
    return 0;
}

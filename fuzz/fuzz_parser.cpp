// libFuzzer target: parses its input and, when that succeeds, computes the program
// against an object with stages, tokens of several kinds and the registered functions,
// and once more with the same operations run one by one: the two must agree (the
// parsed program runs its operations on plain numbers as a program over doubles).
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
#include <string>

namespace {

KivTest::TestStageObject& fixtureObject()
{
    static KivTest::TestStageObject object = [] {
        KivTest::TestStageObject o;
        for (unsigned s = 1; s <= 3; ++s) {
            o.tokens.set("a", Kiv::Value(1.5 * s, Kiv::uLength), KivTest::stage(s));
            o.tokens.set("n", Kiv::Value(int(s)), KivTest::stage(s));
        }
        o.tokens.set("x", Kiv::Value(2.0));  // plain numbers
        o.tokens.set("y", Kiv::Value(-0.5), KivTest::stage(2));
        o.tokens.set("z", Kiv::Value(0.0));
        o.tokens.set("w", Kiv::Value(0.5, Kiv::uAngle)); // another unit than a's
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

// The result as a text that tells kinds and units apart, or the error's message.
std::string outcome(Kiv::Expression::Expression const& expression, Kiv::Expression::ExecutionCache* cache)
{
    try {
        Kiv::Value const v = expression.compute(cache);
        return QString("%1 %2 %3")
            .arg(v.typeName() ? v.typeName() : "none", v.toString())
            .arg(quintptr(v.getUnit()))
            .toStdString();
    } catch (Kiv::Expression::ExpressionException const& error) {
        return "error " + error.getText().toStdString();
    }
}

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
    std::string const optimized = outcome(*expression, &cache);
    Kiv::Expression::Expression general;
    for (Kiv::Expression::Operation const* operation : expression->getOperations())
        general.addOperation(operation->clone());
    // A formula that reads the time or a random number may differ from one compute to the next.
    if (expression->isValueCacheable() && outcome(general, &cache) != optimized)
        __builtin_trap();
    return 0;
}

// The evaluator: stack discipline, thrown operands, the error flag and final checks.
#include "ExceptionText.h"
#include "IdTranslator.h"
#include "TestObjects.h"

#include <exp_compute_context.h>
#include <exp_expression.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>

// The next allocation of the test program fails when this is set (it is reset then).
static std::atomic<bool> failNextAllocation{false};

// Replaces the global allocator for the whole test program, GoogleTest and Qt containers' use of
// new included. exchange() reads and clears the flag in one step, so a single allocation fails
// even if several threads allocate.
void* operator new(std::size_t size)
{
    if (failNextAllocation.exchange(false))
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc and must go back through free. The sized
// form below is needed too, since the compiler may call either one.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace Kiv::Expression;
using Kiv::Value;

namespace {

// A step defined by a lambda, so that each test states its program inline.
class OperationLambda : public Operation {
public:
    using Body = std::function<void(ComputeContext&)>;
    // The flag is what isCacheable() reports. Most programs here leave it true; a false one makes
    // the whole expression not cacheable.
    explicit OperationLambda(Body body, bool cacheable = true) : body(std::move(body)), cacheable(cacheable) {}
    Operation* clone() const override { return new OperationLambda(*this); }
    void execute(ComputeContext& context) const override { body(context); }
    bool isCacheable() const override { return cacheable; }

private:
    Body body;
    bool cacheable;
};

// Counts its live instances; clone() fails once `clonesBeforeFailure` clones were made.
class CountedOperation : public Operation {
public:
    static inline int live = 0;
    // Counts down with each clone: 2 lets two clones succeed and makes the third throw. It then
    // stays at 0, so a test must set it back to -1 when done.
    static inline int clonesBeforeFailure = -1; // never fails when negative

    CountedOperation() { ++live; }
    // clone() goes through this constructor. Without the increment the destructor of a clone would
    // take the count below the true number.
    CountedOperation(CountedOperation const& other) : Operation(other) { ++live; }
    ~CountedOperation() override { --live; }
    Operation* clone() const override
    {
        if (clonesBeforeFailure == 0)
            throw std::runtime_error("clone failed");
        if (clonesBeforeFailure > 0)
            --clonesBeforeFailure;
        return new CountedOperation(*this);
    }
    void execute(ComputeContext& context) const override { context.pushValue(Value(1.0)); }
};

Operation* constant(Value const& v) { return new OperationConstant(v); }

// Pops two numbers and pushes their sum; throws an invalid operand like the coercions do.
Operation* add()
{
    // The right operand was pushed last and so is popped first. Both are popped before either is
    // thrown, so the operand pushed as the result stands alone in place of the two. When both are
    // invalid, the left one wins.
    return new OperationLambda([](ComputeContext& c) {
        Value const right = c.popValue();
        Value const left = c.popValue();
        if (!left.isValid())
            throw left;
        if (!right.isValid())
            throw right;
        c.pushValue(Value(left.getNumericValue() + right.getNumericValue()));
    });
}

Operation* domainError(QString const& message)
{
    // The message is captured by copy because the operation runs long after this function has
    // returned. Reporting the error also puts an INVALID on the stack as the result of the step.
    return new OperationLambda([message](ComputeContext& c) { c.reportDomainError(message); });
}

Operation* drop()
{
    return new OperationLambda([](ComputeContext& c) { c.popValue(); });
}

// Messages are marked with their context and id.
QString messageOf(Expression const& e)
{
    KivTest::installIdTranslator();
    return KivTest::evaluationErrorText([&e] { e.compute(nullptr); });
}

QString const CANNOT_COMPUTE = KivTest::err("Cannot compute the expression.", "id=1162");

} // namespace

TEST(Evaluator, ConstantIsReturnedWithItsUnitEveryTime)
{
    Expression e;
    e.addOperation(constant(Value(2.5, Kiv::uLength)));
    // Evaluation must not use up the program, so later rounds have to give the same value as the
    // first.
    for (int i = 0; i < 3; ++i) {
        Value const v = e.compute(nullptr);
        EXPECT_EQ(v, Value(2.5, Kiv::uLength));
        EXPECT_EQ(v.getUnit(), Kiv::uLength);
    }
}

TEST(Evaluator, FinalChecks)
{
    // Exactly one value may remain at the end. An empty program leaves none and the next one
    // leaves two, and both end in the same message. Popping from an empty stack has a message of
    // its own.
    Expression empty;
    EXPECT_EQ(messageOf(empty), CANNOT_COMPUTE);

    Expression two;
    two.addOperation(constant(Value(1.0)));
    two.addOperation(constant(Value(2.0)));
    EXPECT_EQ(messageOf(two), CANNOT_COMPUTE);

    Expression underflow;
    underflow.addOperation(add());
    EXPECT_EQ(messageOf(underflow), KivTest::err("value stack is empty", "id=1135#draft"));

    // The count is tested before the domain error.
    Expression twoAfterError;
    // The domain error leaves INVALID, then 2.0 is pushed, so two values remain and the text "bad"
    // is not shown.
    twoAfterError.addOperation(domainError("bad"));
    twoAfterError.addOperation(constant(Value(2.0)));
    EXPECT_EQ(messageOf(twoAfterError), CANNOT_COMPUTE);
}

// The stack lives inside the context up to a size, then on the heap.
TEST(Evaluator, LongProgramsOutgrowTheInlineStack)
{
    for (int count : {1, 23, 24, 25, 200}) {
        Expression e;
        // All constants are pushed before the first addition, so the stack really reaches count
        // values. For 200 the 199 additions give 200 * 201 / 2 = 20100.
        for (int i = 1; i <= count; ++i)
            e.addOperation(constant(Value(double(i))));
        for (int i = 1; i < count; ++i)
            e.addOperation(add());
        EXPECT_EQ(e.compute(nullptr), Value(count * (count + 1) / 2.0)) << count;
    }
    // Texts own their payloads: they move to the heap with the stack and are released
    // when an exception leaves them there.
    Expression texts;
    for (int i = 0; i < 40; ++i)
        texts.addOperation(constant(Value(QString::number(i % 10))));
    for (int i = 1; i < 40; ++i)
        texts.addOperation(new OperationLambda([](ComputeContext& c) {
            // Joining starts at the top of the stack: "8" and "9" give "89", then "7" and "89"
            // give "789". Putting left before right keeps the digits in the order they were
            // pushed.
            Value const right = c.popValue();
            Value const left = c.popValue();
            c.pushValue(Value(left.toString() + right.toString()));
        }));
    EXPECT_EQ(texts.compute(nullptr), Value(QString("0123456789").repeated(4)));
    texts.addOperation(new OperationLambda([](ComputeContext& c) {
        // The joined text is still on the stack, so 41 texts are there when the exception leaves.
        // The check sees only the exception; a text not released would show up in a leak checker.
        for (int i = 0; i < 40; ++i)
            c.pushValue(Value(QString("left behind")));
        throw Kiv::ProgError("f", "exp_expression", 1, "x");
    }));
    EXPECT_THROW(texts.compute(nullptr), Kiv::ProgError);
}

TEST(Evaluator, DomainErrorsSurfaceOnlyForInvalidResults)
{
    // A domain error whose INVALID is dropped: the valid result wins, no exception.
    Expression recovered;
    recovered.addOperation(domainError("square root of a negative number"));
    recovered.addOperation(drop());
    recovered.addOperation(constant(Value(3.0)));
    EXPECT_EQ(recovered.compute(nullptr), Value(3.0));

    // Two domain errors: the later message is raised.
    Expression twice;
    // The stack holds two INVALID values. add() throws the left one, which becomes the single
    // result, and since it is invalid the recorded message is raised.
    twice.addOperation(domainError("first"));
    twice.addOperation(domainError("second"));
    twice.addOperation(add());
    EXPECT_EQ(messageOf(twice), "second");

    // An invalid result without a domain error is returned as it is.
    Expression invalid;
    invalid.addOperation(constant(Value::INVALID));
    EXPECT_EQ(invalid.compute(nullptr), Value::INVALID);
}

TEST(Evaluator, ThrownOperandBecomesTheResultOfItsOperation)
{
    Expression e;
    e.addOperation(constant(Value::UNKNOWN));
    e.addOperation(constant(Value(1.0)));
    e.addOperation(add());  // throws UNKNOWN, which is pushed as its result
    e.addOperation(constant(Value(2.0)));
    e.addOperation(add());  // receives UNKNOWN as its left operand
    // No domain error was reported, so the invalid value is returned and nothing is raised. Each
    // add() replaced two operands by one value, so the final count is right.
    EXPECT_EQ(e.compute(nullptr), Value::UNKNOWN);
}

TEST(Evaluator, OtherExceptionsEndTheEvaluation)
{
    Expression e;
    // Only a thrown Value is taken as an operand. If this exception were swallowed, the constant
    // after it would leave a valid 1.0 and the test would fail.
    e.addOperation(new OperationLambda([](ComputeContext&) { throw Kiv::ProgError("f", "exp_expression", 1, "x"); }));
    e.addOperation(constant(Value(1.0)));
    EXPECT_THROW(e.compute(nullptr), Kiv::ProgError);
}

TEST(Evaluator, CopiesAreIndependent)
{
    // Created on the heap so that it can be deleted before its copies are computed. A copy that
    // shared operations would then use deleted ones.
    auto* original = new Expression;
    original->addOperation(constant(Value(1.0)));
    original->addOperation(constant(Value(2.0)));
    original->addOperation(add());
    Expression copy(*original);
    Expression assigned;
    assigned.addOperation(constant(Value("replaced")));
    assigned = *original;
    // Self-assignment must not delete the operations before they are cloned. The final size of 3
    // also shows that the "replaced" constant is gone.
    assigned = assigned;
    delete original;
    EXPECT_EQ(copy.compute(nullptr), Value(3.0));
    EXPECT_EQ(assigned.compute(nullptr), Value(3.0));
    EXPECT_EQ(assigned.getOperations().size(), 3u);
}

TEST(Evaluator, CopyAndAppendDeleteWhatTheyOwnWhenTheyFail)
{
    {
        // The inner block destroys both expressions before the last count, which must then be 0.
        Expression original;
        for (int i = 0; i < 3; ++i)
            original.addOperation(new CountedOperation);
        CountedOperation::clonesBeforeFailure = 2;
        EXPECT_THROW(Expression{original}, std::runtime_error);
        EXPECT_EQ(CountedOperation::live, 3) << "the two clones made are deleted";
        Expression target;
        target.addOperation(constant(Value(1.0)));
        // One clone succeeds and the second throws. The assignment must finish cloning before it
        // gives up the old operations, or the target could no longer compute 1.0.
        CountedOperation::clonesBeforeFailure = 1;
        EXPECT_THROW(target = original, std::runtime_error);
        EXPECT_EQ(CountedOperation::live, 3);
        EXPECT_EQ(target.compute(nullptr), Value(1.0)) << "a failed assignment leaves the target unchanged";
        CountedOperation::clonesBeforeFailure = -1;
    }
    EXPECT_EQ(CountedOperation::live, 0);

    Expression expression;
    // Allocated before the flag is set, because this new would otherwise be the allocation that
    // fails. For the same reason nothing may allocate between setting the flag and the call.
    auto* const operation = new CountedOperation;
    bool raised = false;
    failNextAllocation = true;
    try {
        expression.addOperation(operation); // the sequence's first allocation fails
    } catch (std::bad_alloc const&) {
        raised = true;
    }
    // Clears the flag in case addOperation() did not allocate, so that the failure cannot hit a
    // later, unrelated allocation.
    failNextAllocation = false;
    EXPECT_TRUE(raised);
    // addOperation() owns the operation from the moment it is called, even when it throws, so the
    // caller must not delete it.
    EXPECT_EQ(CountedOperation::live, 0) << "the operation is deleted when it cannot be appended";
    EXPECT_TRUE(expression.getOperations().empty());
}

TEST(Evaluator, CacheableFlagNeverReturns)
{
    Expression e;
    EXPECT_TRUE(e.isValueCacheable());
    // One operation that is not cacheable settles the matter for the whole expression. The
    // cacheable constant added next does not restore the flag, and a copy takes it over.
    e.addOperation(new OperationLambda([](ComputeContext& c) { c.pushValue(Value(1.0)); }, false));
    EXPECT_FALSE(e.isValueCacheable());
    e.addOperation(constant(Value(1.0)));
    EXPECT_FALSE(e.isValueCacheable());
    EXPECT_FALSE(Expression(e).isValueCacheable());
}

TEST(ExpressionExceptionTest, ToValueByType)
{
    struct Case {
        int type;
        Value expected;
    } const cases[] = {
        {0, Value(Value::Error(1, "m"))}, {1, Value(Value::Error(1, "m"))}, {3, Value(Value::Error(1, "m"))},
        {2, Value(Value::Error(0, "m"))}, {7, Value::INVALID},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ExpressionException(c.type, "m").toValue(), c.expected) << c.type;
    ExpressionException const copy = ExpressionException(ExpressionException::PARSE_ERROR, "p");
    EXPECT_EQ(copy.getType(), ExpressionException::PARSE_ERROR);
    EXPECT_EQ(copy.getText(), "p");
}

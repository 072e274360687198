// The evaluator's value stack: values inside the stack object, then on the heap.
#include <exp_value_stack.h>

#include <KivUnit.h>
#include <gtest/gtest.h>

using Kiv::Value;
using Kiv::Expression::ValueStack;

namespace {

// Numbers are dropped without their destructor, texts with it: a mix shows both kinds
// surviving the move to the heap (and, under the leak checker, being released).
Value valueAt(int i)
{
    return i % 2 ? Value(double(i), Kiv::uLength) : Value(QString::number(i));
}

TEST(ValueStack, KeepsEveryValueAcrossGrowth)
{
    for (int count : {1, 24, 25, 49, 200}) {
        ValueStack stack;
        for (int i = 0; i < count; ++i)
            stack.push(valueAt(i));
        ASSERT_EQ(stack.size(), size_t(count));
        for (int depth = 0; depth < count; ++depth)
            EXPECT_EQ(stack.fromTop(size_t(depth)), valueAt(count - 1 - depth)) << count << " " << depth;
        stack.drop(size_t(count / 2));
        EXPECT_EQ(stack.size(), size_t(count - count / 2));
        // Values still on the stack are released by its destructor.
    }
}

// A value of the stack pushed again, copied or moved, just when the stack is full:
// growing moves the value it refers to.
TEST(ValueStack, PushesItsOwnValueWhileGrowing)
{
    for (size_t full : {24, 48}) {
        for (bool move : {false, true}) {
            ValueStack stack;
            for (size_t i = 0; i < full; ++i)
                stack.push(Value(QString("text %1").arg(i)));
            if (move)
                stack.push(std::move(stack.fromTop(0)));
            else
                stack.push(stack.fromTop(0));
            ASSERT_EQ(stack.size(), full + 1);
            EXPECT_EQ(stack.fromTop(0), Value(QString("text %1").arg(full - 1))) << full << move;
            EXPECT_EQ(stack.fromTop(full), Value("text 0"));
        }
    }
}

TEST(ValueStack, EmplaceBuildsInPlace)
{
    ValueStack stack;
    for (int i = 0; i < 30; ++i)
        stack.emplace([i] { return valueAt(i); });
    EXPECT_EQ(stack.size(), 30u);
    EXPECT_EQ(stack.fromTop(0), valueAt(29));
    EXPECT_EQ(stack.fromTop(29), valueAt(0));
}

} // namespace

// The execution context (relative stages and indices, stage-list states, loop
// results) and the token sources.
#include "ExceptionText.h"
#include "IdTranslator.h"
#include "TestObjects.h"

#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_operations_token.h>
#include <exp_symbol.h>
#include <exp_token_source.h>

#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace Kiv::Expression;
using namespace KivTest;
using Kiv::StageIdentifier;

namespace {

// Messages are marked with their context and id.
QString evaluationError(std::function<void()> const& action)
{
    // The translator goes in before the action runs, because the expected texts built with err()
    // carry the context and id marks and a message raised without it would not match them.
    installIdTranslator();
    return evaluationErrorText(action);
}

// Distinct operations that live as long as the test program.
Operation const* operation(int n)
{
    // emplace inserts only when n is not yet in the map, so the same number gives the same address
    // on each call. Map nodes do not move when others are added, so addresses handed out earlier
    // stay valid. The loop result tests depend on both, since they identify a result by its
    // operation pointer.
    static std::map<int, OperationConstant> operations;
    return &operations.emplace(n, OperationConstant(Value(n))).first->second;
}

} // namespace

// ---- Token sources ------------------------------------------------------------------

TEST(TokenSourceTest, ObjectWithoutTokensAnswersNothing)
{
    // A null pointer and an object that offers no tokens must behave alike, so both run through
    // the same checks.
    Kiv::TObject withoutInterface;
    for (Kiv::TObject const* object : std::vector<Kiv::TObject const*>{nullptr, &withoutInterface}) {
        TokenSource const source(object);
        EXPECT_EQ(source.getValue("h", IndexIdentifier::NO_INDEX, stage(1)), Value::UNKNOWN);
        // The vector starts with two entries so that the empty result proves getTokens clears what
        // the caller passed in, rather than merely adding nothing.
        std::vector<Kiv::TokenInfo> tokens(2);
        source.getTokens(&tokens);
        EXPECT_TRUE(tokens.empty());
        Kiv::TokenInfo info;
        EXPECT_FALSE(source.getTokenInfo("h", &info));
        EXPECT_TRUE(source.isCacheable());
    }
}

TEST(TokenSourceTest, ReadsTheObjectsTokensAtStageAndIndex)
{
    TestStageObject object;
    // One token gets two values: 1.0 at stage 1 without an index, and 2.0 at stage 2 with index 4.
    // The lookups below must tell the two apart.
    object.tokens.set("h", Value(1.0), stage(1));
    object.tokens.set("h", Value(2.0), stage(2), index(4));
    TokenSource source(nullptr);
    source.setObject(&object);
    EXPECT_EQ(source.getObject(), &object);
    EXPECT_EQ(source.getValue("h", IndexIdentifier::NO_INDEX, stage(1)), Value(1.0));
    EXPECT_EQ(source.getValue("h", index(4), stage(2)), Value(2.0));
    // A known token at a stage without a value and a name the object does not have give the same
    // answer, UNKNOWN, and neither raises an exception.
    EXPECT_EQ(source.getValue("h", index(4), stage(3)), Value::UNKNOWN);
    EXPECT_EQ(source.getValue("missing", index(4), stage(2)), Value::UNKNOWN);

    std::vector<Kiv::TokenInfo> tokens;
    source.getTokens(&tokens);
    // The list holds tokens, not values: the two values set for "h" count as one entry.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].getName(), "h");
    Kiv::TokenInfo info;
    EXPECT_TRUE(source.getTokenInfo("h", &info));
    EXPECT_EQ(info.getDescription(), "Token h");

    TokenSource assigned(nullptr);
    // Assignment takes over the pointer to the object, so both sources then read the same object,
    // which has to outlive them.
    assigned = source;
    EXPECT_EQ(assigned.getObject(), &object);
}

TEST(TokenSourceTest, ReferenceSourceFindsTheOneReferencedObject)
{
    TestObject first;
    TestObject second;
    first.tokens.set("h", Value(7.0), stage(2));
    second.tokens.set("h", Value(8.0), stage(2));

    Value const one = referenceTo({&first});
    Kiv::Reference const toOne = one.value<Kiv::Reference>();
    // The source resolves the reference to an object when it names exactly one. Here that is
    // `first`, so the value read is 7.0 and not the 8.0 of `second`.
    ReferenceTokenSource const single(toOne);
    EXPECT_EQ(single.getObject(), &first);
    EXPECT_EQ(single.getValue("h", IndexIdentifier::NO_INDEX, stage(2)), Value(7.0));
    std::vector<Kiv::TokenInfo> tokens;
    single.getTokens(&tokens);
    EXPECT_EQ(tokens.size(), 1u);

    Value const two = referenceTo({&first, &second});
    Kiv::Reference const toTwo = two.value<Kiv::Reference>();
    // With two referenced objects there is no single one to ask. The source then acts like one
    // with a null object instead of picking the first.
    ReferenceTokenSource const several(toTwo);
    EXPECT_EQ(several.getObject(), nullptr);
    EXPECT_EQ(several.getValue("h", IndexIdentifier::NO_INDEX, stage(2)), Value::UNKNOWN);
    // `tokens` still holds the entry read from `single`, so this also shows that a source without
    // an object empties the vector.
    several.getTokens(&tokens);
    EXPECT_TRUE(tokens.empty());

    Kiv::Reference const empty;
    EXPECT_EQ(ReferenceTokenSource(empty).getObject(), nullptr);
}

// ---- Relative stages ------------------------------------------------------------------

TEST(RelativeStage, OffsetsAroundTheCurrentStage)
{
    TestStageObject object;
    TokenSource const source(&object);
    ExecutionCache cache(&source, stage(2), IndexIdentifier::NO_INDEX);
    // The object starts with stages 1 to 3, so from stage 2 an offset of 1 gives stage 3 and -1
    // gives stage 1, while 2 and -2 fall just outside the list. The smallest int is included
    // because it has no positive counterpart: a range test that negates the offset, or adds to it
    // carelessly, would overflow.
    struct Case {
        int offset;
        StageIdentifier expected;
    } const cases[] = {{0, stage(2)},
                       {1, stage(3)},
                       {-1, stage(1)},
                       {2, StageIdentifier::NO_STAGE},
                       {-2, StageIdentifier::NO_STAGE},
                       {1000, StageIdentifier::NO_STAGE},
                       {std::numeric_limits<int>::min(), StageIdentifier::NO_STAGE}};
    for (Case const& c : cases)
        EXPECT_EQ(cache.getRelativeStageId(c.offset), c.expected) << c.offset;
}

TEST(RelativeStage, ObjectsWithoutStages)
{
    TestObject plain;
    TokenSource const source(&plain);
    ExecutionCache cache(&source, stage(2), IndexIdentifier::NO_INDEX);
    // Offset 0 is answered from the current stage alone, so it works even for an object that has
    // no stages. Any other offset needs the stage list and raises the exception.
    EXPECT_EQ(cache.getRelativeStageId(0), stage(2));
    EXPECT_EQ(evaluationError([&] { cache.getRelativeStageId(1); }),
              err("The object does not provide stage values.", "id=1129"));
    // The failed rebuild leaves the list invalid: the next request fails alike.
    EXPECT_EQ(evaluationError([&] { cache.getRelativeStageId(-1); }),
              err("The object does not provide stage values.", "id=1129"));

    // A source with a null object and a null source are two separate paths to the same message;
    // neither pointer may be followed unchecked.
    TokenSource const noObject(nullptr);
    ExecutionCache withoutObject(&noObject, stage(2), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(evaluationError([&] { withoutObject.getRelativeStageId(1); }),
              err("The object does not provide stage values.", "id=1129"));
    ExecutionCache withoutSource(nullptr, stage(2), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(evaluationError([&] { withoutSource.getRelativeStageId(1); }),
              err("The object does not provide stage values.", "id=1129"));
}

// The object's stages change behind the cache's back, which shows whether the cache
// still uses the list it built or builds a new one.
TEST(RelativeStage, NeighbourMovesKeepTheListOtherMovesRebuildIt)
{
    TestStageObject object;
    TokenSource const source(&object);
    ExecutionCache cache(&source, stage(2), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(cache.getRelativeStageId(1), stage(3));
    // Stage 4 is added after the list 1, 2, 3 was built. From here on, finding stage 4 means a new
    // list, and NO_STAGE in its place means the old one.
    object.setStage(stage(4));

    cache.setCurrentStageId(stage(3)); // next neighbour: the list stays
    EXPECT_EQ(cache.getRelativeStageId(1), StageIdentifier::NO_STAGE);
    EXPECT_EQ(cache.getRelativeStageId(-1), stage(2));
    cache.setCurrentStageId(stage(2)); // previous neighbour: the list stays
    // Two steps on from stage 2 would be stage 4 in a fresh list, so NO_STAGE shows that the old
    // one is still in use.
    EXPECT_EQ(cache.getRelativeStageId(2), StageIdentifier::NO_STAGE);
    cache.setCurrentStageId(stage(2)); // no move at all
    EXPECT_EQ(cache.getRelativeStageId(2), StageIdentifier::NO_STAGE);

    cache.setCurrentStageId(stage(3));
    cache.setCurrentStageId(stage(1)); // not a neighbour of S3: rebuilt on the next request
    // The new current stage counts at once, although the list is not rebuilt until a relative
    // stage is asked for.
    EXPECT_EQ(cache.getCurrentStageId(), stage(1));
    // Stage 1 plus three steps reaches stage 4, which exists only in the rebuilt list.
    EXPECT_EQ(cache.getRelativeStageId(3), stage(4));
}

TEST(RelativeStage, OffsetZeroBuildsNoList)
{
    TestStageObject object;
    TokenSource const source(&object);
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(cache.getRelativeStageId(0), stage(1));
    // The object changes after the request with offset 0. If that request had built a list, the
    // next one would still see stages 1 to 3 and answer NO_STAGE.
    object.setStage(stage(4));
    EXPECT_EQ(cache.getRelativeStageId(3), stage(4));
}

TEST(RelativeStage, ForeignCurrentStage)
{
    TestStageObject object;
    TokenSource const source(&object);
    // Stage 9 is not among the object's stages. The object does have stages, so this is not an
    // error: the cache has no position to count from and answers NO_STAGE for each of these
    // offsets.
    ExecutionCache cache(&source, stage(9), IndexIdentifier::NO_INDEX);
    for (int offset : {1, -1, 2, -9})
        EXPECT_EQ(cache.getRelativeStageId(offset), StageIdentifier::NO_STAGE) << offset;

    // From the unset position any move invalidates: S2 is then found by a rebuild.
    cache.setCurrentStageId(stage(2));
    EXPECT_EQ(cache.getRelativeStageId(1), stage(3));

    // A known stage first, then a foreign one.
    cache.setCurrentStageId(stage(9));
    // Going from stage 2 to stage 9 is not a move to a neighbour, so the position of stage 2 must
    // not be reused; otherwise offset 1 would still give stage 3.
    for (int offset : {1, -1, -2})
        EXPECT_EQ(cache.getRelativeStageId(offset), StageIdentifier::NO_STAGE) << offset;
}

// ---- Relative indices and the current index --------------------------------------------

TEST(RelativeIndex, Offsets)
{
    // Relative indices are computed from the current index alone, so a source without an object is
    // enough.
    TokenSource const source(nullptr);
    // Without a current index the offset counts from 0, so 3 gives index 3. The sum is unsigned
    // and wraps below zero: 1 - 2 gives the largest unsigned value, as does -1 from no index.
    struct Case {
        IndexIdentifier current;
        int offset;
        IndexIdentifier expected;
    } const cases[] = {
        {IndexIdentifier::NO_INDEX, 3, index(3)},
        {IndexIdentifier::NO_INDEX, 0, index(0)},
        {IndexIdentifier::NO_INDEX, -1, index(std::numeric_limits<unsigned>::max())},
        {index(5), -2, index(3)},
        {index(5), 0, index(5)},
        {index(1), -2, index(std::numeric_limits<unsigned>::max())},
    };
    for (Case const& c : cases) {
        ExecutionCache const cache(&source, stage(1), c.current);
        EXPECT_EQ(cache.getRelativeIndex(c.offset), c.expected) << c.current.toString().toStdString() << c.offset;
    }

    // An index with two dimensions has no single number to add the offset to, so the request
    // raises an exception instead of changing one of the dimensions.
    ExecutionCache const twoDimensions(&source, stage(1), IndexIdentifier({1u, 2u}));
    EXPECT_EQ(evaluationError([&] { twoDimensions.getRelativeIndex(1); }),
              err("The function is not yet implemented.", "id=24598"));
}

TEST(RelativeIndex, FollowsTheCurrentIndex)
{
    TokenSource const source(nullptr);
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    // Nothing is remembered from the earlier index: 7 + 1 gives 8, and after a reset to NO_INDEX
    // the count starts from 0 again.
    cache.setCurrentIndex(index(7));
    EXPECT_EQ(cache.getCurrentIndex(), index(7));
    EXPECT_EQ(cache.getRelativeIndex(1), index(8));
    cache.setCurrentIndex(IndexIdentifier::NO_INDEX);
    EXPECT_EQ(cache.getRelativeIndex(1), index(1));
}

// ---- Loop results and copies ----------------------------------------------------------

TEST(LoopResults, FirstResultStays)
{
    // Storing and finding loop results needs no token source, so null is enough here.
    ExecutionCache cache(nullptr, stage(1), IndexIdentifier::NO_INDEX);
    // The text shows that a failed lookup leaves the caller's value alone. The return value is
    // what tells a hit from a miss.
    Value result("untouched");
    EXPECT_FALSE(cache.getLoopResult(operation(1), &result));
    EXPECT_EQ(result, Value("untouched"));
    EXPECT_EQ(cache.findLoopResult(operation(1)), nullptr);

    cache.setLoopResult(operation(1), Value(2.0, Kiv::uLength));
    // A second result for the same operation, stage and index is ignored; the 2.0 with its length
    // unit stays.
    cache.setLoopResult(operation(1), Value(3.0));
    // INVALID is stored like any other result, so a later lookup succeeds and returns it instead
    // of reporting that nothing was computed yet.
    cache.setLoopResult(operation(2), Value::INVALID);
    ASSERT_TRUE(cache.getLoopResult(operation(1), &result));
    EXPECT_EQ(result, Value(2.0, Kiv::uLength));
    EXPECT_EQ(result.getUnit(), Kiv::uLength);
    ASSERT_TRUE(cache.getLoopResult(operation(2), &result));
    EXPECT_EQ(result, Value::INVALID);
    // The same results in place: the first one stored and the one kept beside it.
    ASSERT_NE(cache.findLoopResult(operation(1)), nullptr);
    EXPECT_EQ(*cache.findLoopResult(operation(1)), Value(2.0, Kiv::uLength));
    ASSERT_NE(cache.findLoopResult(operation(2)), nullptr);
    EXPECT_EQ(*cache.findLoopResult(operation(2)), Value::INVALID);
    EXPECT_EQ(cache.findLoopResult(operation(3)), nullptr);
}

TEST(LoopResults, KeptPerStageAndIndex)
{
    // A result belongs to the combination of operation, stage and index. The test stores 1.0 at
    // stage 1, index 0 and 2.0 at stage 2, index 0.
    ExecutionCache cache(nullptr, stage(1), index(0));
    cache.setLoopResult(operation(1), Value(1.0));
    Value result;
    cache.setCurrentStageId(stage(2));
    EXPECT_FALSE(cache.getLoopResult(operation(1), &result));
    cache.setLoopResult(operation(1), Value(2.0));
    // Changing the index alone also hides the result, even though the stage is still 2.
    cache.setCurrentIndex(index(1));
    EXPECT_FALSE(cache.getLoopResult(operation(1), &result));
    // Moving away does not discard anything: returning to an earlier stage and index brings the
    // stored result back.
    cache.setCurrentStageId(stage(1));
    cache.setCurrentIndex(index(0));
    ASSERT_TRUE(cache.getLoopResult(operation(1), &result));
    EXPECT_EQ(result, Value(1.0));
    cache.setCurrentStageId(stage(2));
    ASSERT_TRUE(cache.getLoopResult(operation(1), &result));
    EXPECT_EQ(result, Value(2.0));
}

TEST(LoopResults, CopyStartsEmptyAssignmentTakesThemOver)
{
    TestStageObject object;
    TokenSource const source(&object);
    ExecutionCache original(&source, stage(2), index(4));
    original.setLoopResult(operation(1), Value(1.0));
    original.setLoopCountChecked(true);
    EXPECT_EQ(original.getRelativeStageId(1), stage(3));

    // The copy constructor takes over source, stage, index and the loop count flag but leaves the
    // loop results behind. Assignment below behaves differently and brings them along.
    ExecutionCache const copy(original);
    Value result;
    EXPECT_FALSE(copy.getLoopResult(operation(1), &result));
    EXPECT_EQ(copy.getSource(), &source);
    EXPECT_EQ(copy.getCurrentStageId(), stage(2));
    EXPECT_EQ(copy.getCurrentIndex(), index(4));
    EXPECT_TRUE(copy.getLoopCountChecked());

    ExecutionCache assigned(nullptr, stage(7), IndexIdentifier::NO_INDEX);
    EXPECT_FALSE(assigned.getLoopCountChecked());
    // The target holds its own result for the same operation. After the assignment 1.0 must
    // replace it, although a plain setLoopResult would have kept the 9.0.
    assigned.setLoopResult(operation(1), Value(9.0));
    assigned = original;
    ASSERT_TRUE(assigned.getLoopResult(operation(1), &result));
    EXPECT_EQ(result, Value(1.0));
    EXPECT_EQ(assigned.getCurrentStageId(), stage(2));
    // This also proves that the source was taken over: with the null source the target started
    // with, a relative stage would raise an exception.
    EXPECT_EQ(assigned.getRelativeStageId(-1), stage(1));
}

// ---- Special-symbol keywords --------------------------------------------------------

TEST(TokenSourceTest, SpecialSymbolKeywordsAnswerWhereTheObjectDoesNot)
{
    Symbol::initialize(); // symbol values compare through their registered comparator
    QString const keyword = "__KIV_SYMBOL_GREEK_PI__";
    Value const pi = Value::fromPayload(Symbol(Symbol::Type_t::GREEK_PI));
    Kiv::TObject withoutInterface;
    TestObject own;
    // This object defines a token with the keyword's own name, which must win over the built-in
    // symbol.
    own.tokens.set(keyword, Value("the object's own"));
    for (Kiv::TObject const* object : std::vector<Kiv::TObject const*>{nullptr, &withoutInterface}) {
        TokenSource const source(object);
        EXPECT_EQ(source.getValue(keyword, IndexIdentifier::NO_INDEX, stage(1)), pi);
        // The keyword is matched with its case: the lower-case spelling is just an unknown token.
        EXPECT_EQ(source.getValue("__kiv_symbol_greek_pi__", IndexIdentifier::NO_INDEX, stage(1)), Value::UNKNOWN);
        Kiv::TokenInfo info;
        EXPECT_TRUE(source.getTokenInfo(keyword, &info));
        EXPECT_EQ(info.getCategory(), 25);
        std::vector<Kiv::TokenInfo> tokens;
        source.getTokens(&tokens);
        EXPECT_TRUE(tokens.empty()); // the symbols are not listed
    }
    EXPECT_EQ(TokenSource(&own).getValue(keyword, IndexIdentifier::NO_INDEX, stage(1)), Value("the object's own"));

    // A variable of the language reads the keyword like any token.
    Expression expression;
    expression.addOperation(new OperationVariable(keyword));
    TokenSource const source(nullptr);
    // The source has no object, so the value can only come from the keyword lookup that the
    // variable reaches through the cache.
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    EXPECT_EQ(expression.compute(&cache), pi);
}

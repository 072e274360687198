// The context in which an expression is computed: the token source, the current
// stage and index, relative stage and index arithmetic, and the results of loop
// functions already computed.
//
// The stage list (every stage of the source's object, in the object's order) is built
// on the first non-zero relative stage request and kept while the current stage only
// moves to a neighbour in it; any other move makes the next request rebuild it.
//
// Threads: takes no lock. Evaluations change the context (loop functions move the
// current stage and store results), so one context serves one evaluation at a time.
#pragma once

#include <KivIdentifier.h>
#include <KivValue.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace Kiv {
namespace Expression {

class Operation;
class TokenSource;

class ExecutionCache {
public:
    // The source is not owned; it must be non-null whenever tokens are read.
    ExecutionCache(TokenSource const* source, Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index);
    // A copy starts without loop results; an assignment takes them over.
    ExecutionCache(ExecutionCache const& other);
    ExecutionCache& operator=(ExecutionCache const& other);
    ~ExecutionCache();

    TokenSource const* getSource() const { return source; }
    Kiv::StageIdentifier const& getCurrentStageId() const { return currentStageId; }
    Kiv::IndexIdentifier const& getCurrentIndex() const { return currentIndex; }

    void setCurrentStageId(Kiv::StageIdentifier const& stage);
    void setCurrentIndex(Kiv::IndexIdentifier const& index);

    // The stage `offset` places from the current one in the object's stage order;
    // NO_STAGE outside the list or when the object lacks the current stage.
    // ExpressionException (type 1) when the object has no stages, unless offset is 0.
    Kiv::StageIdentifier getRelativeStageId(int offset);
    // The one-dimensional index `offset` further, with unsigned wrap-around; with no
    // current index, `offset` itself. ExpressionException (type 1) for indices of
    // several dimensions.
    Kiv::IndexIdentifier getRelativeIndex(int offset) const;

    // Loop results are kept per operation (by its serial number, not its address, so a
    // later operation at a freed one's address does not find its result) at the
    // current stage and index: a loop call nested in another loop's argument runs at
    // every stage of the outer one and must not answer them all with its first stage's
    // result.
    // Copies the stored result into *result; false (and *result untouched) for none.
    bool getLoopResult(Operation const* operation, Kiv::Value* result) const;
    // The stored result itself, null for none; valid until the next setLoopResult.
    Kiv::Value const* findLoopResult(Operation const* operation) const;
    // The first result stored for an operation at a stage and index stays.
    void setLoopResult(Operation const* operation, Kiv::Value const& value);

    // A flag for the host; the library neither reads nor sets it.
    bool getLoopCountChecked() const { return loopCountChecked; }
    void setLoopCountChecked(bool checked) { loopCountChecked = checked; }

private:
    static constexpr unsigned int UNSET_POSITION = std::numeric_limits<unsigned int>::max();

    void rebuildStageList();

    TokenSource const* source;
    Kiv::StageIdentifier currentStageId;
    Kiv::IndexIdentifier currentIndex;
    std::vector<Kiv::StageIdentifier> stageList;
    bool stageListValid = false;
    unsigned int stagePos = UNSET_POSITION;
    // Never built by the library: it keeps the same role for indices as stageList.
    std::vector<Kiv::IndexIdentifier> indexList;
    bool indexListValid = false;
    unsigned int indexPos = UNSET_POSITION;
    // The operation's serial number (Operation::getSerial), the stage and the index.
    using LoopKey = std::tuple<std::uint64_t, Kiv::StageIdentifier, Kiv::IndexIdentifier>;
    // The first result stored is kept here, the others in loopResults: most formulas
    // call one loop function, and then a compute allocates nothing for its result.
    std::optional<std::pair<LoopKey, Kiv::Value>> firstLoopResult;
    std::map<LoopKey, Kiv::Value> loopResults;
    bool loopCountChecked = false;
};

} // namespace Expression
} // namespace Kiv

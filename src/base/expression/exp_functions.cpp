#include "exp_functions.h"

#include <set>

namespace Kiv {
namespace Expression {

namespace {
// Built on first use, so that static initialisers of other units may register.
std::set<int>& formatLessTypes()
{
    static std::set<int> types;
    return types;
}
} // namespace

void registerFormatLessType(int typeId)
{
    formatLessTypes().insert(typeId);
}

bool isFormatLessType(int typeId)
{
    return formatLessTypes().count(typeId) != 0;
}

} // namespace Expression
} // namespace Kiv

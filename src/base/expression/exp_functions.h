// Registered functions of the language and the format-less type set.
#pragma once

namespace Kiv {
namespace Expression {

// Value types whose values the "format" function passes through unformatted.
// Filled at start-up only; not locked.
void registerFormatLessType(int typeId);
bool isFormatLessType(int typeId);

} // namespace Expression
} // namespace Kiv

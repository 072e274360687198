// The one entry into the expression grammar, for the parser front (exp_parser.cpp).
// Private: the grammar and its only instantiation live in exp_expression_grammar.cpp,
// the one translation unit of the expression grammar that compiles Spirit; this header
// itself is free of Spirit. Never installed.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace Kiv {
namespace Expression {
class ExpressionRef;
namespace grammar {

struct GrammarOutcome {
    enum Result_t { MATCHED, NOT_MATCHED, NESTED_TOO_DEEPLY };
    Result_t result = NOT_MATCHED;
    // On NOT_MATCHED after a failed expectation: what was expected, as the grammar
    // describes it, and the input from there on; otherwise both as for no expectation.
    std::string expected;
    std::string rest;
};

// Reads one expression from `first` on (skipping ASCII spaces) into a new handle; on
// MATCHED `first` stands after it and the whitespace that follows; `handle` holds the
// expression built so far.
GrammarOutcome parseExpressionGrammar(std::string::iterator& first, std::string::iterator const& last,
                                      boost::shared_ptr<ExpressionRef>& handle);

} // namespace grammar
} // namespace Expression
} // namespace Kiv

// Spirit Qi primitives of the expression grammar that Qi does not supply in the needed
// form. Private to the grammar translation units (exp_expression_grammar.cpp and the
// other grammars); never installed.
//
// - kiv_number: the language's number literal, scanned exactly (sign, mantissa,
//   exponent with digits, nan(...), inf/infinity, a mantissa of one directly followed
//   by nan or inf), converted independently of the locale; it consumes nothing when
//   it fails. Values beyond the range of a double become an infinity of their sign,
//   values below it 0.
// - nesting_guard[p]: counts the grammar's recursion on this thread and raises
//   NestingTooDeep past ExpressionParser::MAXIMUM_NESTING_DEPTH.
#pragma once

#include <QChar>
#include <QString>
#include <boost/spirit/include/qi.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <iterator>
#include <string>

namespace Kiv {
namespace Expression {
class Function;
namespace grammar {

BOOST_SPIRIT_TERMINAL(kiv_number)
BOOST_SPIRIT_TERMINAL(nesting_guard)
BOOST_SPIRIT_TERMINAL(registered_function)
BOOST_SPIRIT_TERMINAL(registered_loop_function)

struct NestingTooDeep {};

} // namespace grammar
} // namespace Expression
} // namespace Kiv

namespace boost {
namespace spirit {
template <>
struct use_terminal<qi::domain, Kiv::Expression::grammar::tag::kiv_number> : mpl::true_ {};
template <>
struct use_directive<qi::domain, Kiv::Expression::grammar::tag::nesting_guard> : mpl::true_ {};
template <>
struct use_terminal<qi::domain, Kiv::Expression::grammar::tag::registered_function> : mpl::true_ {};
template <>
struct use_terminal<qi::domain, Kiv::Expression::grammar::tag::registered_loop_function> : mpl::true_ {};
} // namespace spirit
} // namespace boost

namespace Kiv {
namespace Expression {
namespace grammar {

namespace qi = boost::spirit::qi;

// ---- Numbers ----------------------------------------------------------------------

// Scans a number literal from [first, last); returns the end of the match or `first`.
template <typename Iterator>
Iterator scanNumber(Iterator first, Iterator const& last)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    // A word in any ASCII case at `it`; advances past it when it stands there.
    auto word = [&](Iterator& it, char const* text) {
        Iterator probe = it;
        for (; *text; ++text, ++probe)
            if (probe == last || lower(*probe) != *text)
                return false;
        it = probe;
        return true;
    };
    // "nan" with an optional "(...)", or "inf" with an optional "inity"; false when none.
    auto special = [&](Iterator& it) {
        Iterator probe = it;
        if (word(probe, "nan")) {
            if (probe != last && *probe == '(') {
                while (probe != last && *probe != ')')
                    ++probe;
                if (probe == last)
                    return false;
                ++probe;
            }
            it = probe;
            return true;
        }
        if (word(probe, "inf")) {
            word(probe, "inity");
            it = probe;
            return true;
        }
        return false;
    };

    Iterator it = first;
    if (it != last && (*it == '+' || *it == '-'))
        ++it;
    if (special(it))
        return it;

    Iterator const mantissa = it;
    bool integerDigits = false;
    while (it != last && isDigit(*it)) {
        ++it;
        integerDigits = true;
    }
    Iterator const integerEnd = it;
    bool fractionDigits = false;
    if (it != last && *it == '.') {
        Iterator probe = it;
        ++probe;
        while (probe != last && isDigit(*probe)) {
            ++probe;
            fractionDigits = true;
        }
        if (integerDigits || fractionDigits)
            it = probe;
    }
    if (!integerDigits && !fractionDigits)
        return first;

    if (it != last && (*it == 'e' || *it == 'E')) {
        Iterator probe = it;
        ++probe;
        if (probe != last && (*probe == '+' || *probe == '-'))
            ++probe;
        if (probe == last || !isDigit(*probe))
            return first;
        while (probe != last && isDigit(*probe))
            ++probe;
        return probe;
    }

    if (!fractionDigits) {
        // A mantissa of exactly one ("1", "01", "1.") may run straight into "nan" or "inf".
        Iterator digit = mantissa;
        while (digit != integerEnd && *digit == '0')
            ++digit;
        Iterator probe = it;
        if (digit != integerEnd && *digit == '1' && std::next(digit) == integerEnd && special(probe))
            return probe;
    }
    return it;
}

inline double convertNumber(std::string const& text)
{
    static locale_t const cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    std::string::size_type const sign = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool const negative = text[0] == '-';
    std::string body = text.substr(sign);
    std::string lowered;
    for (char c : body)
        lowered += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    double value;
    if (lowered.find("nan") != std::string::npos)
        value = std::numeric_limits<double>::quiet_NaN();
    else if (lowered.find("inf") != std::string::npos)
        value = std::numeric_limits<double>::infinity();
    else
        value = strtod_l(body.c_str(), nullptr, cLocale);  // HUGE_VAL above the range, 0 below
    return negative ? -value : value;
}

struct NumberParser : qi::primitive_parser<NumberParser> {
    template <typename Context, typename Iterator>
    struct attribute {
        typedef double type;
    };

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context&, Skipper const& skipper, Attribute& attribute) const
    {
        qi::skip_over(first, last, skipper);
        Iterator const end = scanNumber(first, last);
        if (end == first)
            return false;
        boost::spirit::traits::assign_to(convertNumber(std::string(first, end)), attribute);
        first = end;
        return true;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("real");
    }
};

// ---- Names of registered functions ---------------------------------------------------

// Whether `name` is a registered function of that loop mode; fills `function` if so.
template <typename FunctionT>
bool recogniseFunction(QString const& name, int loopMode, FunctionT& function);

// The longest run of name characters (a byte read as Latin-1 that is a letter or number,
// or "_"), accepted when the registry holds a function of that name and loop mode.
template <int LOOP_MODE, typename FunctionT>
struct FunctionNameParser : qi::primitive_parser<FunctionNameParser<LOOP_MODE, FunctionT>> {
    template <typename Context, typename Iterator>
    struct attribute {
        typedef FunctionT type;
    };

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context&, Skipper const& skipper, Attribute& attribute) const
    {
        qi::skip_over(first, last, skipper);
        QString name;
        Iterator end = first;
        for (; end != last; ++end) {
            QChar const c = QChar::fromLatin1(*end);
            if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
                break;
            name += c;
        }
        FunctionT function;
        if (!recogniseFunction(name, LOOP_MODE, function))
            return false;
        boost::spirit::traits::assign_to(function, attribute);
        first = end;
        return true;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("function-name");
    }
};

// ---- Nesting ----------------------------------------------------------------------

int& nestingDepth();
int maximumNestingDepth();

template <typename Subject>
struct NestingGuard : qi::unary_parser<NestingGuard<Subject>> {
    typedef Subject subject_type;
    explicit NestingGuard(Subject const& subject) : subject(subject) {}

    template <typename Context, typename Iterator>
    struct attribute : boost::spirit::traits::attribute_of<Subject, Context, Iterator> {};

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context& context, Skipper const& skipper,
               Attribute& attribute) const
    {
        struct Level {
            Level()
            {
                if (++nestingDepth() > maximumNestingDepth()) {
                    --nestingDepth();
                    throw NestingTooDeep();
                }
            }
            ~Level() { --nestingDepth(); }
        } const level;
        return subject.parse(first, last, context, skipper, attribute);
    }

    template <typename Context>
    boost::spirit::info what(Context& context) const
    {
        return subject.what(context);
    }

    Subject subject;
};

} // namespace grammar
} // namespace Expression
} // namespace Kiv

namespace boost {
namespace spirit {
namespace qi {
template <typename Modifiers>
struct make_primitive<Kiv::Expression::grammar::tag::kiv_number, Modifiers> {
    typedef Kiv::Expression::grammar::NumberParser result_type;
    result_type operator()(unused_type, unused_type) const { return result_type(); }
};
template <typename Modifiers>
struct make_primitive<Kiv::Expression::grammar::tag::registered_function, Modifiers> {
    typedef Kiv::Expression::grammar::FunctionNameParser<0, Kiv::Expression::Function> result_type;
    result_type operator()(unused_type, unused_type) const { return result_type(); }
};
template <typename Modifiers>
struct make_primitive<Kiv::Expression::grammar::tag::registered_loop_function, Modifiers> {
    typedef Kiv::Expression::grammar::FunctionNameParser<1, Kiv::Expression::Function> result_type;
    result_type operator()(unused_type, unused_type) const { return result_type(); }
};
template <typename Subject, typename Modifiers>
struct make_directive<Kiv::Expression::grammar::tag::nesting_guard, Subject, Modifiers> {
    typedef Kiv::Expression::grammar::NestingGuard<Subject> result_type;
    result_type operator()(unused_type, Subject const& subject, unused_type) const { return result_type(subject); }
};
} // namespace qi
} // namespace spirit
} // namespace boost

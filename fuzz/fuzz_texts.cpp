// libFuzzer target: takes its input as a text with "$" expressions and runs it through
// the three text operations of Tools (rendered plain, rich and in an unknown mode, its
// distinct segments, their values) on the process-wide cache, against an object whose
// values may be stored, with the registered functions and "format". Checks what the
// operations promise about each other.
#include "CacheableObject.h"
#include "StartLibrary.h"

#include <KivExpressionFormat>
#include <exp_cache.h>
#include <exp_evaluation_interface.h>
#include <exp_functions.h>
#include <exp_tools.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Kiv::Expression;

namespace {

struct Fixture : KivTest::CacheableObject {
    Fixture()
    {
        for (unsigned s = 1; s <= 3; ++s)
            object.tokens.set("a", Kiv::Value(1.5 * s, Kiv::uLength), KivTest::stage(s));
        object.tokens.set("n", Kiv::Value(4));
        object.tokens.set("t", Kiv::Value("<b>&\"</b>"));
        Kiv::Value::FormattedText markup;
        markup.setText(0, "<font color=\"#ff0000\">x &lt; y</font>");
        object.tokens.set("f", Kiv::Value(markup));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Resolves every application reference to its text; the host always registers one.
class EchoReferences : public EvaluationInterface {
public:
    bool evaluateReference(QString const& reference, Kiv::Trait* result) override
    {
        *result = QVariant(reference);
        return true;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivFuzz::startLibrary();
    static EchoReferences references;
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<int>(size));
    Fixture& f = fixture();
    ExpressionCache* const cache = ExpressionCache::getExpressionCache();
    Kiv::StageIdentifier const stage = KivTest::stage(1 + (size % 3));

    for (int mode : {0, 1, 2}) {
        QString const rendered = Tools::resolveExpressions(cache, &f.source, stage, Kiv::IndexIdentifier::NO_INDEX,
                                                           text, static_cast<Tools::TextMode_t>(mode));
        if (!text.contains('$'))
            check(rendered == text);
    }

    std::vector<QString> segments{"stale"};
    bool const found = Tools::extractExpressions(text, &segments);
    check(found == !segments.empty());
    for (size_t i = 0; i < segments.size(); ++i) {
        check(!segments[i].isEmpty() && segments[i] == segments[i].trimmed());
        check(i == 0 || segments[i - 1] < segments[i]);
    }

    std::vector<Kiv::Value> values{Kiv::Value(1)};
    check(Tools::getExpressionResults(cache, &f.source, stage, Kiv::IndexIdentifier::NO_INDEX, text, &values));
    check(values.size() >= segments.size());
    check(values.empty() == segments.empty());
    return 0;
}

// A small host program outside this project, built against the installed or exported
// library: it starts the library, asks the process-wide cache for values on an object
// of its own and renders a text with "$" expressions. It exits non-zero when an answer
// is not the expected one.
#include <KivExpression>

#include <QGuiApplication>
#include <cstdio>

namespace {

class WidthTokens : public Kiv::TokenInterface {
public:
    using Kiv::TokenInterface::getValue;
    Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const&,
                        Kiv::StageIdentifier const& stage) const override
    {
        if (name == "width")
            return Kiv::Value(2.5 * stage.getIdentifier(), Kiv::uLength);
        return Kiv::Value::UNKNOWN;
    }
};

class Part : public Kiv::StageObject {
public:
    Part()
    {
        setStage(Kiv::StageIdentifier(1));
        setStage(Kiv::StageIdentifier(2));
    }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }

private:
    WidthTokens tokens;
};

bool expect(char const* what, QString const& got, QString const& wanted)
{
    std::printf("%s: %s\n", what, qPrintable(got));
    if (got == wanted)
        return true;
    std::fprintf(stderr, "  expected: %s\n", qPrintable(wanted));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    Kiv::Expression::InitLibrary();

    using Kiv::Expression::ExpressionCache;
    using Kiv::Expression::Tools;
    Part const part;
    Kiv::Expression::TokenSource const source(&part);
    ExpressionCache* const cache = ExpressionCache::getExpressionCache();
    Kiv::StageIdentifier const stage(1);
    Kiv::IndexIdentifier const index = Kiv::IndexIdentifier::NO_INDEX;

    bool ok = expect("max(width) + 1", cache->getValue(&source, "max(width) + 1", stage, index).toString(), "6");
    ok &= expect("text", Tools::resolveExpressions(cache, &source, stage, index, "width $width$ mm", Tools::PLAIN_TEXT),
                 "width 2.5 mm");
    ok &= expect("format registered", Kiv::Expression::Function::isFunctionRegistered("format") ? "yes" : "no", "yes");
    return ok ? 0 : 1;
}

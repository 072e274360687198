/*
 * Answers token reads from a host object first and from the special symbols second. setObject()
 * keeps the object and its stage-object cast in step, and the reads of the base class go through
 * getObjectTokens(), which is null without an object. The reference variant sends value reads to
 * its reference instead but inherits the token list and token information, so these depend on the
 * object its constructor finds.
 */
#include "exp_token_source.h"

#include "exp_expression.h"
#include "exp_symbol.h"

namespace Kiv {
namespace Expression {

namespace {

// Keywords of the special symbols answer where the object's own tokens do not.
Kiv::TokenInterface const& specialSymbolTokens()
{
    return *Symbol::getTokenInterface();
}

} // namespace

// ---- TokenSource ------------------------------------------------------------------

TokenSource::TokenSource(Kiv::TObject const* object)
{
    setObject(object);
}

// ownClass is left out: it describes the type of the object assigned to, which assignment does not
// change.
TokenSource& TokenSource::operator=(TokenSource const& other)
{
    object = other.object;
    stageObject = other.stageObject;
    return *this;
}

void TokenSource::setObject(Kiv::TObject const* newObject)
{
    object = newObject;
    stageObject = dynamic_cast<Kiv::StageObject const*>(newObject);
}

TokenSource::~TokenSource() = default;

bool TokenSource::findOwnClass() const
{
    bool const own = isExactly<TokenSource>(*this);
    // Relaxed order is enough: threads racing here store the same value, and no other data is
    // published with it.
    ownClass.store(own ? OWN_CLASS : DERIVED_CLASS, std::memory_order_relaxed);
    return own;
}

bool TokenSource::isCacheable() const
{
    return true;
}

void TokenSource::getTokens(std::vector<Kiv::TokenInfo>* tokens) const
{
    // Cleared first, so that a source without tokens yields an empty list and not the caller's old
    // entries.
    tokens->clear();
    Kiv::TokenInterface const* const interface = getObjectTokens();
    if (interface)
        interface->getTokens(tokens);
}

Kiv::Value TokenSource::getValue(QString const& name, Kiv::IndexIdentifier const& index,
                                 Kiv::StageIdentifier const& stage) const
{
    Kiv::TokenInterface const* const interface = getObjectTokens();
    Kiv::Value result = interface ? interface->getValue(name, index, stage) : Kiv::Value::UNKNOWN;
    completeOwnValue(&result, name, index, stage);
    return result;
}

Kiv::Value TokenSource::getSpecialSymbolValue(QString const& name, Kiv::IndexIdentifier const& index,
                                              Kiv::StageIdentifier const& stage)
{
    return specialSymbolTokens().getValue(name, index, stage);
}

bool TokenSource::getTokenInfo(QString const& name, Kiv::TokenInfo* info) const
{
    Kiv::TokenInterface const* const interface = getObjectTokens();
    if (interface && interface->getTokenInfo(name, info))
        return true;
    return specialSymbolTokens().getTokenInfo(name, info);
}

// ---- ReferenceTokenSource ---------------------------------------------------------

ReferenceTokenSource::ReferenceTokenSource(Kiv::Reference const& reference)
    : TokenSource(nullptr), reference(&reference)
{
    if (!reference.isReferencedProxyObjectValid())
        return;
    std::vector<Kiv::TObject*> objects;
    // With two objects, say, the object stays null: getTokens() then gives an empty list and
    // getTokenInfo() asks the special symbols alone.
    if (reference.getReferencedProxyObject()->getReferencedObjects(&objects) && objects.size() == 1)
        setObject(objects.front());
}

ReferenceTokenSource::~ReferenceTokenSource() = default;

Kiv::Value ReferenceTokenSource::getValue(QString const& name, Kiv::IndexIdentifier const& index,
                                          Kiv::StageIdentifier const& stage) const
{
    // completeOwnValue() is not applied here: an UNKNOWN from the reference is returned as it is.
    return reference->getTokenValue(name, index, stage);
}

} // namespace Expression
} // namespace Kiv

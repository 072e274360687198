// Token sources: where an evaluation reads the tokens of a host object.
//
// A TokenSource answers from its object's token interface and, for names the object
// does not answer, from the special-symbol keywords. Sources do not own their object.
#pragma once

#include <KivObject.h>
#include <KivValue.h>

#include <QString>
#include <vector>

namespace Kiv {
namespace Expression {

class TokenSource {
public:
    explicit TokenSource(Kiv::TObject const* object);
    TokenSource& operator=(TokenSource const& other);
    virtual ~TokenSource();

    Kiv::TObject const* getObject() const { return object; }
    // The object as a stage object, null when it is none: found once when the object
    // is set, so that loop functions need no cast at every call.
    Kiv::StageObject const* getStageObject() const { return stageObject; }
    void setObject(Kiv::TObject const* newObject);

    // Whether values read through this source may be kept by the expression cache.
    virtual bool isCacheable() const;
    // The object's tokens only; the special symbols are not listed.
    virtual void getTokens(std::vector<Kiv::TokenInfo>* tokens) const;
    // Kiv::Value::UNKNOWN for a name neither the object nor the special symbols know.
    virtual Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const& index,
                                Kiv::StageIdentifier const& stage) const;
    // This class's getValue(), inline: for a caller that knows the source is a
    // TokenSource and no class derived from it (every token read asks).
    Kiv::Value getOwnValue(QString const& name, Kiv::IndexIdentifier const& index,
                           Kiv::StageIdentifier const& stage) const
    {
        // One named result, so that the value is built where the caller wants it.
        Kiv::TokenInterface const* const interface = getObjectTokens();
        Kiv::Value result = interface ? interface->getValue(name, index, stage) : Kiv::Value::UNKNOWN;
        if (result.isUnknownMarker())
            result = getSpecialSymbolValue(name, index, stage);
        return result;
    }
    virtual bool getTokenInfo(QString const& name, Kiv::TokenInfo* info) const;

private:
    // Sources are handed around by pointer; a copy would be a second owner of nothing.
    TokenSource(TokenSource const&) = delete;

    // Null without an object or when the object has no tokens.
    Kiv::TokenInterface const* getObjectTokens() const { return object ? object->getTokenInterface() : nullptr; }
    static Kiv::Value getSpecialSymbolValue(QString const& name, Kiv::IndexIdentifier const& index,
                                            Kiv::StageIdentifier const& stage);

    Kiv::TObject const* object = nullptr;
    Kiv::StageObject const* stageObject = nullptr;
};

// Reads token values through a reference value. The reference is neither copied nor
// owned: it must outlive the source. Token lists and token information come from
// the referenced object when the reference names exactly one, else only from the
// special symbols.
class ReferenceTokenSource : public TokenSource {
public:
    explicit ReferenceTokenSource(Kiv::Reference const& reference);
    ~ReferenceTokenSource() override;

    Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const& index,
                        Kiv::StageIdentifier const& stage) const override;

private:
    Kiv::Reference const* reference;
};

} // namespace Expression
} // namespace Kiv

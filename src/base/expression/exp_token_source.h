// Token sources: where an evaluation reads the tokens of a host object.
//
// A TokenSource answers from its object's token interface and, for names the object
// does not answer, from the special-symbol keywords. Sources do not own their object.
#pragma once

#include <KivObject.h>
#include <KivValue.h>

#include <QString>
#include <atomic>
#include <cstdint>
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
    // The object's tokens, null without an object or when it has none. A caller that
    // knows the source is a TokenSource and no derived class may ask them itself and
    // complete each answer with completeOwnValue(): that is this class's getValue().
    Kiv::TokenInterface const* getObjectTokens() const { return object ? object->getTokenInterface() : nullptr; }
    // The object's tokens when a read through this source asks them first: the source
    // is a TokenSource and no derived class (which may read otherwise). Else null.
    Kiv::TokenInterface const* getDirectTokens() const { return isOwnClass() ? getObjectTokens() : nullptr; }
    // The rest of getValue() once the object's tokens gave `*value`: the special
    // symbols answer a name the object does not know.
    static void completeOwnValue(Kiv::Value* value, QString const& name, Kiv::IndexIdentifier const& index,
                                 Kiv::StageIdentifier const& stage)
    {
        if (value->isUnknownMarker())
            *value = getSpecialSymbolValue(name, index, stage);
    }
    virtual bool getTokenInfo(QString const& name, Kiv::TokenInfo* info) const;

private:
    enum OwnClass_t : std::uint8_t { NOT_FOUND, OWN_CLASS, DERIVED_CLASS };

    // Sources are handed around by pointer; a copy would be a second owner of nothing.
    TokenSource(TokenSource const&) = delete;

    // Whether this is a TokenSource and no derived class: found at the first ask (while
    // a constructor runs, the type is not the final one yet), then kept, since a read
    // asks at every compute.
    bool isOwnClass() const
    {
        OwnClass_t const known = ownClass.load(std::memory_order_relaxed);
        return known == NOT_FOUND ? findOwnClass() : known == OWN_CLASS;
    }
    bool findOwnClass() const;

    static Kiv::Value getSpecialSymbolValue(QString const& name, Kiv::IndexIdentifier const& index,
                                            Kiv::StageIdentifier const& stage);

    Kiv::TObject const* object = nullptr;
    Kiv::StageObject const* stageObject = nullptr;
    mutable std::atomic<OwnClass_t> ownClass{NOT_FOUND}; // threads that find it find the same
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

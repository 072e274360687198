/*
 * Connects the icon value type to storage, conversion, hashing and the type registries. Saving
 * writes the base icon and then a versioned block with hash text and description, and loading
 * reads them in the same order. initialize registers the type first, because the other
 * registrations need its id.
 */
#include "exp_icon.h"

#include "exp_functions.h"

#include <KivIO.h>
#include <KivObject.h>

namespace Kiv {
namespace Expression {

namespace {
// The host's token-registry kind of icon values.
Kiv::TokenRegistry::TraitId_t const ICON_TRAIT_KIND = 9;
} // namespace

void Icon::save(Kiv::IO::OutStream* stream) const
{
    Kiv::Zicon::ScalableIcon::save(stream);
    writeBlock(stream, BLOCK_VERSION, hashText, description);
}

void Icon::load(Kiv::IO::InStream* stream)
{
    Kiv::Zicon::ScalableIcon::load(stream);
    unsigned const version = openVersionedBlock(stream, BLOCK_VERSION, "Expression_Icon_err", "id=23046");
    QString loadedHash = stream->readString();
    // The description is read only from version 2 on; an older block gives an empty one.
    QString loadedDescription = version >= 2 ? stream->readString() : QString();
    stream->closeBlock();
    // Assigned only after the block is closed, so an exception while reading it leaves both
    // members as they were.
    hashText = std::move(loadedHash);
    description = std::move(loadedDescription);
}

bool Icon::convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out)
{
    return convertToDescription<Icon>(value, targetType, out);
}

bool Icon::hash(Kiv::Value const& value, QString* out)
{
    return hashOfPayload<Icon>(value, out);
}

void Icon::initialize()
{
    int const id = registerValueType<Icon>("Kiv::Expression::ScaledIcon");
    Kiv::Value::registerConvertTo(id, &Icon::convertTo);
    Kiv::Value::registerHash(id, &Icon::hash);
    Kiv::TokenRegistry::registerTraitType(id, ICON_TRAIT_KIND);
    registerFormatLessType(id);
}

} // namespace Expression
} // namespace Kiv

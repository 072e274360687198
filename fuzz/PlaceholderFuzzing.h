// Shared by the placeholder fuzz targets: the placeholder an input starts from, and the
// comparison of every field (placeholder equality leaves the flags out).
#pragma once

#include <exp_placeholder.h>

#include <KivValue.h>

namespace KivFuzz {

// Every field away from what a reader would give it.
inline Kiv::Expression::Placeholder placeholderBefore()
{
    Kiv::Expression::Placeholder placeholder("before", "kept");
    placeholder.setValue(Kiv::Value(7));
    placeholder.setShowDescription(false);
    return placeholder;
}

inline bool sameFlags(Kiv::Expression::Placeholder const& a, Kiv::Expression::Placeholder const& b)
{
    return a.getAutomaticToken() == b.getAutomaticToken() && a.getShowDescription() == b.getShowDescription();
}

inline bool sameFields(Kiv::Expression::Placeholder const& a, Kiv::Expression::Placeholder const& b)
{
    return a == b && sameFlags(a, b);
}

} // namespace KivFuzz

// Two- and three-dimensional vectors of doubles, carried in values as the Qt
// metatypes "Kiv::Vec2d" and "Kiv::Vec3d". Arithmetic works component by component;
// setLength() refuses vectors of length at most 1e-50 and leaves them unchanged.
#pragma once

#include <QMetaType>
#include <cmath>

namespace Kiv {

namespace detail {
// Scales the vector to length l; refuses (false, unchanged) a vector of length at most 1e-50.
template <typename V>
bool scaleToLength(V& v, double l)
{
    double const len = v.length();
    if (std::fabs(len) <= 1e-50)
        return false;
    v = v * (l / len);
    return true;
}
} // namespace detail

struct Vec2d {
    double x = 0.0;
    double y = 0.0;

    Vec2d() = default;
    Vec2d(double x, double y) : x(x), y(y) {}

    double length() const { return std::sqrt(x * x + y * y); }
    bool setLength(double l) { return detail::scaleToLength(*this, l); }
    bool normalize() { return setLength(1.0); }

    friend double dot(Vec2d const& a, Vec2d const& b) { return a.x * b.x + a.y * b.y; }
    friend Vec2d operator+(Vec2d const& a, Vec2d const& b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2d operator-(Vec2d const& a, Vec2d const& b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2d operator*(Vec2d const& a, double f) { return {a.x * f, a.y * f}; }
    friend Vec2d operator*(double f, Vec2d const& a) { return a * f; }
    friend Vec2d operator/(Vec2d const& a, double d) { return {a.x / d, a.y / d}; }
    friend bool operator==(Vec2d const& a, Vec2d const& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(Vec2d const& a, Vec2d const& b) { return !(a == b); }
};

struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vec3d() = default;
    Vec3d(double x, double y, double z) : x(x), y(y), z(z) {}

    double length() const { return std::sqrt(x * x + y * y + z * z); }
    bool setLength(double l) { return detail::scaleToLength(*this, l); }
    bool normalize() { return setLength(1.0); }

    friend double dot(Vec3d const& a, Vec3d const& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    friend Vec3d operator+(Vec3d const& a, Vec3d const& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3d operator-(Vec3d const& a, Vec3d const& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3d operator*(Vec3d const& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
    friend Vec3d operator*(double f, Vec3d const& a) { return a * f; }
    friend Vec3d operator/(Vec3d const& a, double d) { return {a.x / d, a.y / d, a.z / d}; }
    friend bool operator==(Vec3d const& a, Vec3d const& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    friend bool operator!=(Vec3d const& a, Vec3d const& b) { return !(a == b); }
};

} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Vec2d)
Q_DECLARE_METATYPE(Kiv::Vec3d)

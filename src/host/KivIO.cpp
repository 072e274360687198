/*
 * Encodes values into a byte buffer and decodes them in the same order, with nestable blocks that
 * carry a size and a version. Output goes through append(), while a stack of open blocks remembers
 * where each body began so that endBlock() can compare lengths. Input goes through require(),
 * which tests the request against bytesLeft() before the position moves. Blocks close in reverse
 * order of opening, and closing with none open raises a ProgError.
 */
#include "KivIO.h"

#include <QtEndian>
#include <cstring>

namespace Kiv {
namespace IO {

namespace {
StreamException truncated()
{
    return StreamException(QStringLiteral("Unexpected end of the stored data."));
}
} // namespace

unsigned Stream::sizeOf(QString const& text)
{
    return 4u + static_cast<unsigned>(text.toUtf8().size());
}

OutStream::OutStream(QByteArray* buffer) : buffer(buffer) {}

void OutStream::append(void const* bytes, unsigned size)
{
    if (size == 0)
        return;
    buffer->append(static_cast<char const*>(bytes), static_cast<int>(size));
}

void OutStream::beginBlock(unsigned size, unsigned version)
{
    writeUInt(size);
    writeUInt(version);
    // The start is taken after the eight header bytes, so they do not count towards the declared
    // size: a block of one int and one bool declares 5 and grows the buffer by 13. A nested
    // block's header does count towards the block around it.
    blocks.push_back({buffer->size(), size});
}

void OutStream::endBlock()
{
    if (blocks.empty())
        throw Kiv::ProgError("Kiv::IO::OutStream::endBlock", "KivIO", __LINE__, "No block is open");
    OpenBlock const block = blocks.back();
    // Popped before the check, so the block is closed even when the mismatch below throws.
    blocks.pop_back();
    if (static_cast<unsigned>(buffer->size() - block.start) != block.size)
        throw Kiv::ProgError("Kiv::IO::OutStream::endBlock", "KivIO", __LINE__,
                             "The block size differs from the declared size");
}

void OutStream::writeInt(int value)
{
    qint32 const le = qToLittleEndian<qint32>(value);
    append(&le, 4);
}

void OutStream::writeUInt(unsigned value)
{
    quint32 const le = qToLittleEndian<quint32>(value);
    append(&le, 4);
}

void OutStream::writeBool(bool value)
{
    char const byte = value ? 1 : 0;
    append(&byte, 1);
}

void OutStream::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    bits = qToLittleEndian<quint64>(bits);
    append(&bits, 8);
}

void OutStream::writeColor(Kiv::Color const& color)
{
    unsigned char const bytes[4] = {color.getRed(), color.getGreen(), color.getBlue(), color.getAlpha()};
    append(bytes, 4);
}

void OutStream::writeString(QString const& text)
{
    QByteArray const utf8 = text.toUtf8();
    writeUInt(static_cast<unsigned>(utf8.size()));
    append(utf8.constData(), static_cast<unsigned>(utf8.size()));
}

void OutStream::writeData(char const* bytes, unsigned size)
{
    append(bytes, size);
}

InStream::InStream(QByteArray const& data) : InStream(data, 0, data.size()) {}

InStream::InStream(QByteArray const& data, int begin, int end) : data(data), position(begin), end(end) {}

unsigned InStream::bytesLeft() const
{
    // The innermost limit is enough, because openBlock() admits no block that reaches past the one
    // around it.
    int const limit = blocks.empty() ? end : blocks.back().end;
    return limit > position ? static_cast<unsigned>(limit - position) : 0u;
}

void InStream::require(unsigned size) const
{
    // Comparing with the bytes left, instead of adding the size to the position, keeps a huge
    // stored size from overflowing a sum.
    if (size > bytesLeft())
        throw truncated();
}

void InStream::take(void* out, unsigned size)
{
    require(size);
    if (size == 0)
        return;  // `out` may be null
    std::memcpy(out, data.constData() + position, size);
    position += static_cast<int>(size);
}

void InStream::openBlock()
{
    unsigned const size = readUInt();
    unsigned const version = readUInt();
    // Must precede the cast below: a size that fits in the remaining bytes also fits an int, so
    // the computed end cannot overflow.
    require(size);
    blocks.push_back({position + static_cast<int>(size), version});
}

unsigned InStream::getBlockVersion() const
{
    if (blocks.empty())
        throw Kiv::ProgError("Kiv::IO::InStream::getBlockVersion", "KivIO", __LINE__, "No block is open");
    return blocks.back().version;
}

void InStream::closeBlock()
{
    if (blocks.empty())
        throw Kiv::ProgError("Kiv::IO::InStream::closeBlock", "KivIO", __LINE__, "No block is open");
    position = blocks.back().end;
    blocks.pop_back();
}

int InStream::readInt()
{
    qint32 le;
    take(&le, 4);
    return qFromLittleEndian<qint32>(le);
}

unsigned InStream::readUInt()
{
    quint32 le;
    take(&le, 4);
    return qFromLittleEndian<quint32>(le);
}

bool InStream::readBool()
{
    char byte;
    take(&byte, 1);
    return byte != 0;
}

double InStream::readDouble()
{
    quint64 bits;
    take(&bits, 8);
    bits = qFromLittleEndian<quint64>(bits);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

Kiv::Color InStream::readColor()
{
    unsigned char bytes[4];
    take(bytes, 4);
    return Kiv::Color(bytes[0], bytes[1], bytes[2], bytes[3]);
}

QString InStream::readString()
{
    unsigned const size = readUInt();
    // The count comes from the data, so it is checked before decoding; on failure the position
    // stays just after the count.
    require(size);
    QString const text = QString::fromUtf8(data.constData() + position, static_cast<int>(size));
    position += static_cast<int>(size);
    return text;
}

void InStream::readData(char* out, unsigned size)
{
    take(out, size);
}

QByteArray InStream::readBytes(unsigned size)
{
    require(size);
    QByteArray const bytes = data.mid(position, static_cast<int>(size));
    position += static_cast<int>(size);
    return bytes;
}

InStream InStream::readStream(unsigned size)
{
    require(size);
    int const begin = position;
    position += static_cast<int>(size);
    // The bounds are absolute offsets into the shared data. The new stream starts with no open
    // block, so it does not inherit a block version from this one.
    return InStream(data, begin, position);
}

} // namespace IO
} // namespace Kiv

// Versioned block streams.
//
// Encoding (all integers little-endian):
//   int / unsigned   4 bytes          bool    1 byte (0 or 1)
//   double           8 bytes (IEEE)   colour  4 bytes: red, green, blue, alpha
//   string           unsigned byte count, then the UTF-8 bytes (sizeOf() = 4 + count)
//   block            header of unsigned size and unsigned version, then `size` bytes
// The writer's endBlock() checks that exactly the declared size was written (a
// ProgError otherwise). Every read checks the bytes left in the innermost open block
// and in the stream before it allocates or copies, and raises StreamException past
// them; closeBlock() skips what a newer writer put at the end of a block. Reads and
// writes of zero bytes take null pointers. readStream() hands out the next bytes as a
// stream of their own over the same data, so that nested payloads are read in place.
#pragma once

#include "KivColor.h"
#include "KivException.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace Kiv {
namespace IO {

class StreamException : public Kiv::Exception {
public:
    using Kiv::Exception::Exception;
};

class Stream {
public:
    static unsigned sizeOf(QString const& text);
};

class OutStream {
public:
    // Appends to `buffer`, which must outlive the stream.
    explicit OutStream(QByteArray* buffer);

    void beginBlock(unsigned size, unsigned version);
    void endBlock();

    void writeInt(int value);
    void writeUInt(unsigned value);
    void writeBool(bool value);
    void writeDouble(double value);
    void writeColor(Kiv::Color const& color);
    void writeString(QString const& text);
    void writeData(char const* data, unsigned size);

    QByteArray const& getBuffer() const { return *buffer; }

private:
    void append(void const* data, unsigned size);

    QByteArray* buffer;
    struct OpenBlock {
        int start;
        unsigned size;
    };
    std::vector<OpenBlock> blocks;
};

class InStream {
public:
    // Reads `data`, which must outlive the stream (a temporary would dangle).
    explicit InStream(QByteArray const& data);
    explicit InStream(QByteArray&& data) = delete;

    void openBlock();
    unsigned getBlockVersion() const;
    void closeBlock();

    int readInt();
    unsigned readUInt();
    bool readBool();
    double readDouble();
    Kiv::Color readColor();
    QString readString();
    void readData(char* data, unsigned size);
    QByteArray readBytes(unsigned size);
    // A stream over the next `size` bytes, which this one then skips. It reads the same
    // data in place (nothing is copied) and cannot read past those bytes. A copy of a
    // stream reads on from the same place, independently of the original.
    InStream readStream(unsigned size);

    // Bytes that may still be read: up to the end of the innermost block or stream.
    unsigned bytesLeft() const;
    bool atEnd() const { return position >= end; }

private:
    InStream(QByteArray const& data, int begin, int end);

    void take(void* out, unsigned size);
    void require(unsigned size) const;

    QByteArray const& data;
    int position;
    int end;  // of the bytes this stream may read
    struct OpenBlock {
        int end;
        unsigned version;
    };
    std::vector<OpenBlock> blocks;
};

} // namespace IO
} // namespace Kiv

// libFuzzer target: takes its input as doubles (eight bytes each, in the machine's
// order; a shorter tail is padded with zeros) and aborts when the host's number text of
// one differs from QString::number(number, 'g', QLocale::FloatingPointShortest).
#include <KivNumberText.h>

#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    for (std::size_t offset = 0; offset < size; offset += sizeof(double)) {
        std::uint8_t bytes[sizeof(double)] = {};
        std::memcpy(bytes, data + offset, std::min(sizeof bytes, size - offset));
        double number;
        std::memcpy(&number, bytes, sizeof number);
        QString const expected = QString::number(number, 'g', QLocale::FloatingPointShortest);
        QString const actual = Kiv::numberText(number);
        if (actual != expected) {
            std::fprintf(stderr, "%.17g: expected %s, got %s\n", number, qPrintable(expected), qPrintable(actual));
            std::abort();
        }
    }
    return 0;
}

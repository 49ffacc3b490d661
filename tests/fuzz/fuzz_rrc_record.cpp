// The register record image of a library file: any bytes are read as a
// record, written back and read again; the second image must equal the
// first re-written one. The record's value bytes are decoded as the lists do.

#include "FuzzInput.h"
#include "RegisterRecord.h"
#include "ValueCodec.h"

#include <cstdlib>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RegisterRecord rec;
    const int n = size > size_t(RegisterRecord::kImageSize * 2) ? RegisterRecord::kImageSize * 2 : int(size);
    if (!RegisterRecord::fromImage(reinterpret_cast<const char *>(data), n, &rec)) {
        if (n >= RegisterRecord::kImageSize) std::abort();   // a whole image is always read
        return 0;
    }
    const QByteArray once = rec.toImage();
    if (once.size() != RegisterRecord::kImageSize) std::abort();
    RegisterRecord again;
    if (!RegisterRecord::fromImage(once, &again)) std::abort();
    if (again.toImage() != once) std::abort();

    (void)registerPrefix(rec);
    // Bytes behind the image stand for the value a read returned; the
    // transport reads at most 1018 value bytes.
    if (size > size_t(RegisterRecord::kImageSize) && rec.StorageLength >= 0 && rec.StorageLength <= 1018) {
        const uint8_t *value = data + RegisterRecord::kImageSize;
        const size_t len = size - RegisterRecord::kImageSize;
        (void)DecodeRegisterValue(rec, value, len > 256 ? 256 : int(len));
    }
    return 0;
}

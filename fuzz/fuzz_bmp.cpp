// A BMP image alone: decoding reads nothing outside the file, and an image
// it accepts survives being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "resources/bmp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hsim::RgbImage image;
    std::string error;
    if (!hsim::DecodeBmp(std::span(data, size), &image, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(image.width >= 1 && image.width <= hsim::kMaxImageSide);
    FUZZ_CHECK(image.height >= 1 && image.height <= hsim::kMaxImageSide);
    FUZZ_CHECK((image.width & (image.width - 1)) == 0 && (image.height & (image.height - 1)) == 0);
    FUZZ_CHECK(image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3);

    std::vector<uint8_t> again;
    FUZZ_CHECK(hsim::EncodeBmp(image, &again, &error));
    hsim::RgbImage reread;
    FUZZ_CHECK(hsim::DecodeBmp(again, &reread, &error));
    FUZZ_CHECK(reread.width == image.width && reread.height == image.height && reread.rgb == image.rgb);
    return 0;
}

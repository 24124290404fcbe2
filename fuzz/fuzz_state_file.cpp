// The fields of a state file: the input is the body, given the heading and
// the hash a whole file has, so the decoder itself is reached. Decoding
// reads nothing outside the bytes, and a state it accepts encodes to a file
// it reads back as the same state.
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/state_stream.h"
#include "fuzz_check.h"
#include "loop/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string head = "hsim state 2\nmodule-build-id none\ndevice 240x320\nmodule-base 0x0\nframe 0\n\n";
    std::vector<uint8_t> file(head.begin(), head.end());
    hsim::StateWriter tail;
    tail.Bytes(data, size);
    tail.U64(XXH3_64bits(data, size));
    file.insert(file.end(), tail.Data().begin(), tail.Data().end());

    hsim::AppletState state;
    hsim::StateIdentity identity;
    std::string error;
    if (!hsim::DecodeState(file, &state, &identity, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // What it decoded to encodes to a file that decodes to the same again
    // (the input itself may spell a field another way: an order, a number).
    const std::vector<uint8_t> again = hsim::EncodeState(state, identity);
    hsim::AppletState reread;
    hsim::StateIdentity rereadIdentity;
    FUZZ_CHECK(hsim::DecodeState(again, &reread, &rereadIdentity, &error));
    FUZZ_CHECK(hsim::EncodeState(reread, rereadIdentity) == again);
    return 0;
}

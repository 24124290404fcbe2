// The matrix's programs' main: `--seeds N` says how many seeds (1 to N)
// the suites are made for, the rest are gtest's flags.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace chaos {

// Sets `*seeds` from --seeds, then runs every test; 2 for a bad count.
inline int RunWithSeeds(int argc, char** argv, int* seeds) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--seeds" && i + 1 < argc) {
            *seeds = std::atoi(argv[++i]);
            if (*seeds < 1) {
                std::cerr << "--seeds takes a count of at least 1\n";
                return 2;
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    rest.push_back(nullptr);  // argv's own end, which the flags' parser moves too
    ::testing::InitGoogleTest(&count, rest.data());
    return RUN_ALL_TESTS();
}

}  // namespace chaos

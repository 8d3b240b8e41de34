// The test program, or one of its child modes when started by a test.
#include "WinTestChild.h"

#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
    if (const std::optional<int> childResult = WinTest::RunChildMode(argc, argv))
        return *childResult;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

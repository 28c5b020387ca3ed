// The test programs' main: EndProgram unwinds with ProgramEnded instead of ending the process.
#include <gtest/gtest.h>

#include "platform/exit_chain.h"

int main(int argc, char** argv) {
    SetTerminator([](int code) { throw ProgramEnded{code}; });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

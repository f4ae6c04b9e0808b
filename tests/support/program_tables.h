// Including this installs the program's command and panel tables before the
// test program's first test, as the application does when it starts, for the
// tests that use them before or without an App.
#pragma once

#include <gtest/gtest.h>

#include "app/commands.h"

namespace vandrel::test {

class ProgramTables : public ::testing::Environment {
    void SetUp() override { install_program_tables(); }
};

// One per program, however many files include this.
inline ::testing::Environment* const kProgramTables = ::testing::AddGlobalTestEnvironment(new ProgramTables);

}  // namespace vandrel::test

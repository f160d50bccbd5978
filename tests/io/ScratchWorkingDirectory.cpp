// Exceptions write their messages to Error.log in the working directory; the
// whole run works in a scratch directory so no log lands anywhere else.
#include <gtest/gtest.h>

#include <memory>

#include "tests/io/TempDir.h"

namespace {

class ScratchWorkingDirectory : public testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<fendrel::test::TempDir>();
        m_dir->MakeCurrent();
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<fendrel::test::TempDir> m_dir;
};

[[maybe_unused]] testing::Environment* const g_scratch =
    testing::AddGlobalTestEnvironment(new ScratchWorkingDirectory);

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>

#include "bkcode/common/BKSingleton.h"

using Brakko::Common::CBKSingleton;

namespace {

// Only the child process of the death test reports destructions.
bool g_reportDestruction = false;

template <char Name>
class Named : public CBKSingleton<Named<Name>> {
public:
    ~Named() override
    {
        if (g_reportDestruction)
            std::fprintf(stderr, "~%c ", Name);
    }
    int value = 0;

protected:
    Named() = default;
    friend class CBKSingleton<Named<Name>>;
};

}  // namespace

TEST(Singleton, OneInstanceCreatedOnFirstUse)
{
    Named<'X'>& first = Named<'X'>::Instance();
    first.value = 7;
    EXPECT_EQ(&Named<'X'>::Instance(), &first);
    EXPECT_EQ(Named<'X'>::Instance().value, 7);
}

TEST(SingletonDeathTest, DestroyedInReverseOrderOfFirstUse)
{
    // The order shows only at process exit, so it is checked in a child.
    EXPECT_EXIT(
        {
            g_reportDestruction = true;
            Named<'B'>::Instance();
            Named<'C'>::Instance();
            Named<'A'>::Instance();
            Named<'B'>::Instance();  // a later use does not move it
            std::fflush(stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "~A ~C ~B");
}

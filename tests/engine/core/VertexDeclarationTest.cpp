// The vertex declarations of effect materials: semantic lists against the
// elements, counted bytes and tangent flag they give, the two refused
// usages, and a declaration made on the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/core/VertexDeclarationFactory.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
namespace fx = fendrel::fx;
using Brakko::Data::Exceptions::CBKException;

// stream, type, usage, usage index of one element (offsets are always 0).
struct Expected {
    // Stream the element lands on; in the cases below it follows the usage, such as Tangent on 4,
    // Binormal on 5 and PSize sharing stream 0 with Position.
    std::uint16_t stream;
    std::uint8_t type;
    std::uint8_t usage;
    std::uint8_t usageIndex;
};

// Each case maps a semantic list to the elements it should produce, in order, plus the byte count
// and tangent flag; the empty list gives no elements, 0 bytes and no tangents.
TEST(VertexDeclaration, SemanticListsGiveTheirStreamsBytesAndTangentFlag)
{
    const struct {
        const char* what;
        std::vector<fx::Semantic> semantics;
        std::vector<Expected> elements;
        // Sum of the element sizes: Float3 counts 12, Float2 8, Float1 and Color 4, Float4 16; so
        // colour, weights, point size and second uv give 4 + 16 + 4 + 8 = 32.
        std::uint32_t bytes;
        // Expected true whenever a tangent or binormal appears, even a binormal with no tangent
        // beside it.
        bool tangents;
    } cases[] = {
        {"nothing", {}, {}, 0, false},
        {"position, normal, uv",
         {{fx::DeclUsage::Position, 0}, {fx::DeclUsage::Normal, 0}, {fx::DeclUsage::TexCoord, 0}},
         {{0, gfx::DeclType::Float3, gfx::DeclUsage::Position, 0},
          {1, gfx::DeclType::Float3, gfx::DeclUsage::Normal, 0},
          {2, gfx::DeclType::Float2, gfx::DeclUsage::TexCoord, 0}},
         32,
         false},
        {"bump: tangent and binormal",
         {{fx::DeclUsage::Position, 0}, {fx::DeclUsage::Tangent, 0}, {fx::DeclUsage::Binormal, 0}},
         {{0, gfx::DeclType::Float3, gfx::DeclUsage::Position, 0},
          {4, gfx::DeclType::Float3, gfx::DeclUsage::Tangent, 0},
          {5, gfx::DeclType::Float3, gfx::DeclUsage::Binormal, 0}},
         36,
         true},
        {"binormal alone needs tangents",
         {{fx::DeclUsage::Binormal, 0}},
         {{5, gfx::DeclType::Float3, gfx::DeclUsage::Binormal, 0}},
         12,
         true},
        {"colour, weights, point size, second uv",
         {{fx::DeclUsage::Color, 0},
          {fx::DeclUsage::BlendWeight, 0},
          {fx::DeclUsage::PSize, 0},
          {fx::DeclUsage::TexCoord, 1}},
         {{3, gfx::DeclType::Color, gfx::DeclUsage::Color, 0},
          {6, gfx::DeclType::Float4, gfx::DeclUsage::BlendWeight, 0},
          {0, gfx::DeclType::Float1, gfx::DeclUsage::PSize, 0},
          {2, gfx::DeclType::Float2, gfx::DeclUsage::TexCoord, 1}},
         32,
         false},
        {"pre-transformed position is left out",
         {{fx::DeclUsage::PositionT, 0}, {fx::DeclUsage::TexCoord, 0}},
         {{2, gfx::DeclType::Float2, gfx::DeclUsage::TexCoord, 0}},
         8,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        // Collects the error log into errors for this case only, so the PositionT message can be
        // checked after the build.
        FoundationTest::ErrorLogCapture capture(&errors);
        const molvar::VertexDeclarationLayout layout = molvar::BuildVertexDeclarationLayout(c.semantics);
        // An assert, so a wrong element count ends the case before the loop indexes past the built
        // elements.
        ASSERT_EQ(layout.m_aElements.size(), c.elements.size());
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            SCOPED_TRACE(i);
            const gfx::VertexElement& element = layout.m_aElements[i];
            EXPECT_EQ(element.stream, c.elements[i].stream);
            EXPECT_EQ(element.offset, 0);
            EXPECT_EQ(element.type, c.elements[i].type);
            EXPECT_EQ(element.method, gfx::DeclMethod::Default);
            EXPECT_EQ(element.usage, c.elements[i].usage);
            EXPECT_EQ(element.usageIndex, c.elements[i].usageIndex);
        }
        EXPECT_EQ(layout.m_dwBytes, c.bytes);
        EXPECT_EQ(layout.m_bNeedsTangents, c.tangents);
        // Only a list whose first semantic is PositionT may log the unsupported-element message;
        // every other case must not contain it.
        const bool positionT = !c.semantics.empty() && c.semantics[0].usage == fx::DeclUsage::PositionT;
        EXPECT_EQ(errors.find("[molvar][shaderfactory]: Request for unsupported vertex element "
                              "D3DDECLUSAGE_POSITIONT.") != std::string::npos,
                  positionT)
            << errors;
    }
}

TEST(VertexDeclaration, BlendIndicesAndUnknownUsagesThrow)
{
    // BlendIndices, Fog and the out-of-range value 200 must all be refused with the same message;
    // each follows a valid position element.
    for (const std::uint32_t usage :
         {std::uint32_t(fx::DeclUsage::BlendIndices), std::uint32_t(fx::DeclUsage::Fog), std::uint32_t(200)}) {
        SCOPED_TRACE(usage);
        try {
            molvar::BuildVertexDeclarationLayout({{fx::DeclUsage::Position, 0}, {usage, 0}});
            // Reached only when the build returns without throwing, which counts as a failure.
            ADD_FAILURE() << "no exception";
        } catch (const CBKException& e) {
            EXPECT_STREQ(e.GetMessage(),
                         "[molvar][materialshaderfactory]: Could not create declaration, unknown usage encountered.");
        }
    }
}

TEST(VertexDeclaration, IsCreatedOnTheDevice)
{
    // Starts the singleton Core on a 16 x 10 off-screen device; where none can be started the test
    // is skipped rather than failed.
    molvar::test::SingletonCoreOnDevice device(16, 10);
    if (!device.Started())
        GTEST_SKIP() << "no off-screen device";
    const molvar::VertexDeclarationResult result = molvar::CreateVertexDeclaration(
        {{fx::DeclUsage::Position, 0}, {fx::DeclUsage::Normal, 0}, {fx::DeclUsage::Tangent, 0}});
    ASSERT_NE(result.m_pDeclaration, nullptr);
    EXPECT_TRUE(result.m_bNeedsTangents);
    // Three Float3 elements give 3 x 12 = 36 bytes, and the tangent sets the flag.
    EXPECT_EQ(result.m_dwBytes, 36u);
    gfx::VertexElement elements[8];
    // Starts as the room in elements and is overwritten with the number written, so only a lower
    // bound of three is checked.
    std::uint32_t count = 8;
    ASSERT_EQ(result.m_pDeclaration->GetDeclaration(elements, &count), gfx::Res::Ok);
    ASSERT_GE(count, 3u);
    // The tangent, third in the list, sits on stream 4, as in the layout cases above.
    EXPECT_EQ(elements[2].stream, 4);
    EXPECT_EQ(elements[2].usage, gfx::DeclUsage::Tangent);
}

}  // namespace

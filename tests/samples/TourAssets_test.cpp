// The generated assets of the sample game "tour": regenerated, they equal
// the committed files byte for byte. "hello" has copies of two of them.
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
TEST(TourAssets, RegeneratedFilesEqualTheCommittedOnes)
{
    QelTest::TemporaryDirectory out;
    const std::string command = std::string("'") + MAKE_TOUR_ASSETS_PATH + "' '" + out.Path() + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.Path()))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string name = std::filesystem::relative(entry.path(), out.Path()).string();
        const std::string committed = std::string(TOUR_DIRECTORY) + "/" + name;
        ASSERT_TRUE(std::filesystem::exists(committed)) << name << " is generated but not committed";
        EXPECT_TRUE(QelTest::ReadWholeFile(entry.path().string()) == QelTest::ReadWholeFile(committed))
            << name << " differs from the committed file; regenerate with make_tour_assets samples/tour";
        ++files;
    }
    EXPECT_EQ(13, files);

    // The smallest sample draws its pointer with the tour's images.
    for (const char* name : {"Pointer.png", "Spark.png"})
        EXPECT_TRUE(QelTest::ReadWholeFile(std::string(HELLO_DIRECTORY) + "/" + name) ==
                    QelTest::ReadWholeFile(out.Path() + "/Images/" + name))
            << "samples/hello/" << name << " differs from the tour's; copy it from samples/tour/Images";
}
} // namespace

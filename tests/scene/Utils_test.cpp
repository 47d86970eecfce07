// The script utility functions: texture UV suffixes, the compressed blob and
// its Base64 form, files through the bundle system, dates, dictionary
// lookups, object dumps, save data and actor-tree extents.
#include "Common/BundleSystem.h"
#include "Common/Graphic.h"
#include "Common/Image.h"
#include "Common/Localization.h"
#include "Common/PointObject.h"
#include "Common/ProfileSystem.h"
#include "Common/Utils.h"
#include "Common/VarManager.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/SavedMeanwhile.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{
using QelTest::PanicText;
using QelTest::ThrownText;

TEST(TextureUV, SuffixSelectsRectangleAndIsCutOff)
{
    struct Case
    {
        const char* path;
        const char* rest;
        float u0, v0, u1, v1;
    } cases[] = {
        {"Gfx/a.png?000000800800", "Gfx/a.png", 0, 0, 1, 1},
        {"Gfx/a.png?400400800800", "Gfx/a.png", 0.5f, 0.5f, 1, 1},
        {"b?fff00a001c00", "b", 1.99951171875f, 0.0048828125f, 0.00048828125f, 1.5f},
        {"?000000fff001", "", 0, 0, 1.99951171875f, 0.00048828125f},
        {"p?A00000800800", "p", 2.125f, 0, 1, 1},       // files hold lower case; 'A' counts as 17
        {"?00000080080", "?00000080080", 0, 0, 1, 1},   // 12 characters
        {"x00000080080?", "x00000080080?", 0, 0, 1, 1}, // '?' not 13 from the end
        {"Gfx/a.png", "Gfx/a.png", 0, 0, 1, 1},
        {"", "", 0, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        Qel::Aabb2 rect;
        std::string path = c.path;
        Qel::ParseTextureUV(rect, path);
        EXPECT_EQ(path, c.rest) << c.path;
        EXPECT_EQ(rect.mins.x, c.u0) << c.path;
        EXPECT_EQ(rect.mins.y, c.v0) << c.path;
        EXPECT_EQ(rect.maxs.x, c.u1) << c.path;
        EXPECT_EQ(rect.maxs.y, c.v1) << c.path;
    }
}

std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

TEST(CompressedBlob, HoldsLengthAndZlibStreamAndComesBack)
{
    const std::string texts[] = {"", std::string("\0\1\2\0", 4), std::string(100000, 'x'),
                                 RandomBytes(5000, 7), "Hello, world"};
    for (const std::string& text : texts)
    {
        const std::string blob = Qel::Compress(text);
        ASSERT_GE(blob.size(), 4u);
        EXPECT_EQ(blob.substr(0, 4), QelTest::Le32(uint32_t(text.size())));
        // The stream is zlib's own at its default level.
        uLongf length = compressBound(uLong(text.size()));
        std::string expected(length, '\0');
        compress(reinterpret_cast<Bytef*>(&expected[0]), &length, reinterpret_cast<const Bytef*>(text.data()),
                 uLong(text.size()));
        expected.resize(length);
        EXPECT_EQ(blob.substr(4), expected);
        EXPECT_EQ(Qel::Uncompress(blob), text);

        const std::string base64 = Qel::ZipToBase64(text);
        EXPECT_EQ(Qel::UnzipFromBase64(base64), text);
        ASSERT_GE(base64.size(), 2u);
        EXPECT_EQ(base64.substr(base64.size() - 2), "\r\n");
        for (size_t start = 0; start < base64.size();)
        {
            const size_t end = base64.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - start, 72u);
            if (end + 2 < base64.size())
            {
                EXPECT_EQ(end - start, 72u) << "only the last line is shorter";
            }
            start = end + 2;
        }
    }
    EXPECT_EQ(Qel::Compress("").substr(0, 4), std::string(4, '\0'));
}

TEST(CompressedBlob, DamagedBlobsAreTheUncompressPanic)
{
    const std::string abc = Qel::Compress("abc");
    std::string flipped = abc;
    flipped[6] = char(flipped[6] ^ 0x55);
    struct Case
    {
        const char* what;
        std::string blob;
    } cases[] = {
        {"empty", ""},
        {"shorter than the length", std::string("\3\0\0", 3)},
        {"length below the data", QelTest::Le32(2) + abc.substr(4)},
        {"damaged stream", flipped},
        {"cut stream", abc.substr(0, abc.size() - 3)},
        // More than zlib can expand to: refused before anything is allocated.
        {"impossible length", QelTest::Le32(0xFFFFFFFFu) + abc.substr(4)},
    };
    const std::string panic = PanicText("Common/Utils.cpp", 378, "Uncompress error!");
    for (const Case& c : cases)
        EXPECT_EQ(ThrownText<Qel::Exception::Panic>([&] { Qel::Uncompress(c.blob); }), panic) << c.what;
    EXPECT_EQ(ThrownText<Qel::Exception::Panic>([] { Qel::UnzipFromBase64("not a blob"); }), panic);
    // A damaged blob of megabytes that claims gigabytes fails after reading
    // what it holds, without allocating what it claims.
    std::string noise(4200000, '\0');
    uint32_t seed = 1;
    for (char& c : noise)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    std::string big = Qel::Compress(noise);
    big.replace(0, 4, QelTest::Le32(0xFFFFFFF0u));
    big[big.size() / 2] ^= 0x20;
    EXPECT_EQ(ThrownText<Qel::Exception::Panic>([&] { Qel::Uncompress(big); }), panic);
    big[big.size() / 2] ^= 0x20;
    EXPECT_EQ(Qel::Uncompress(big), noise);
    // A length above the data is a buffer larger than needed: what zlib wrote is the result.
    EXPECT_EQ(Qel::Uncompress(QelTest::Le32(100) + abc.substr(4)), "abc");
    // Base64 skips what is not in its alphabet.
    std::string spaced = Qel::ZipToBase64("text");
    spaced.insert(4, " \t*");
    EXPECT_EQ(Qel::UnzipFromBase64(spaced), "text");
}

class UtilsFiles : public ::testing::Test
{
protected:
    void SetUp() override { Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path()); }
    void TearDown() override { Qel::BundleSystem::GetInstance()->Unmount(directory.Path()); }

    QelTest::TemporaryDirectory directory{"utils_test_"};
};

TEST_F(UtilsFiles, SaveAndLoadWholeFiles)
{
    const std::string bytes("line\r\n\0zero\xFF", 12);
    Qel::SaveStringToFile("saved.txt", bytes);
    EXPECT_EQ(QelTest::ReadWholeFile(directory.Path() + "/saved.txt"), bytes);
    EXPECT_EQ(Qel::LoadFileToString("saved.txt"), bytes);
    // An existing file is truncated.
    Qel::SaveStringToFile("saved.txt", "ab");
    EXPECT_EQ(Qel::LoadFileToString("saved.txt"), "ab");
    Qel::SaveStringToFile("saved.txt", "");
    EXPECT_EQ(Qel::LoadFileToString("saved.txt"), "");

    EXPECT_THROW(Qel::LoadFileToString("missing.txt"), std::exception);
    // Directories are not created.
    EXPECT_THROW(Qel::SaveStringToFile("no/such/dir/file.txt", "x"), std::exception);
    EXPECT_FALSE(Qel::DoesPathExist("no"));
}

// A save that cannot complete throws, as the file stream's failures do, and
// leaves the old file as it was, with nothing beside it.
TEST_F(UtilsFiles, FailedSaveKeepsTheOldFile)
{
    const std::string file = directory.Path() + "/small.txt";
    const struct
    {
        const char* what;
        size_t length;
        bool readOnly;
        const char* error;
    } cases[] = {
        // Under the file stream's buffer and above it, on a full disk.
        {"10000 bytes, disk full", 10000, false, "Failed to write data to FileStream (\"small.txt\"). "},
        {"100000 bytes, disk full", 100000, false, "Failed to write data to FileStream (\"small.txt\"). "},
        // Root may write anywhere: the file's read-only attribute still holds.
        {"read-only file", 10000, true, "Failed to create file stream (\"small.txt\"). "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Qel::SaveStringToFile("small.txt", "old content");
        if (c.readOnly)
        {
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        }
        std::string thrown;
        {
            std::unique_ptr<QelTest::FileSizeLimit> limit;
            if (!c.readOnly)
                limit.reset(new QelTest::FileSizeLimit(4096));
            thrown = QelTest::ThrownText<Qel::Exception::Panic>(
                [&] { Qel::SaveStringToFile("small.txt", std::string(c.length, 'n')); });
        }
        chmod(file.c_str(), 0644);
        EXPECT_EQ(thrown.rfind(c.error, 0), 0u) << thrown;
        EXPECT_EQ(QelTest::ReadWholeFile(file), "old content");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"small.txt"});
    }
}

// Temporaries that killed saves of a file left are removed by the next
// save of that file, in any case; a running process's, those of other
// files and names that only look alike stay.
TEST_F(UtilsFiles, SaveRemovesTemporariesOfEndedProcesses)
{
    const std::string ended = std::to_string(QelTest::EndedProcessId());
    const std::string running = std::to_string(getppid());
    for (const std::string folder : {"", "slots/"})
    {
        SCOPED_TRACE(folder);
        const std::vector<std::string> kept = {
            "save.txt",
            "save.txt." + running + ".tmp",
            "other.txt." + ended + ".tmp",
            "save.txt.x" + ended + ".tmp",
            "save.txt." + ended + ".tmp.bak",
            "save.txt.99999999999.tmp",
            // A user's own file whose name only starts with an id.
            "save.txt." + ended + "-before-patch.tmp",
            "save.txt." + ended + ".0123456789abcdeg.tmp",
        };
        for (const std::string& name : kept)
            directory.Write(folder + name, "left");
        directory.Write(folder + "save.txt." + ended + ".tmp", "left by a killed save");
        directory.Write(folder + "save.txt." + ended + ".0123456789abcdef.tmp", "left by a killed save");
        directory.Write(folder + "SAVE.TXT." + ended + ".tmp", "left by a killed save in another case");
        Qel::SaveStringToFile(folder + "save.txt", "new");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.Path() + "/" + folder))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(QelTest::ReadWholeFile(directory.Path() + "/" + folder + "save.txt"), "new");
        // The folder is listed once a run: a save of another file takes
        // its own leftovers from that listing; what was left since is the
        // next run's to find.
        directory.Write(folder + "save.txt." + ended + ".fedcba9876543210.tmp", "left since");
        Qel::SaveStringToFile(folder + "other.txt", "new");
        Qel::SaveStringToFile(folder + "save.txt", "newer");
        EXPECT_FALSE(
            std::filesystem::exists(directory.Path() + "/" + folder + "other.txt." + ended + ".tmp"));
        EXPECT_TRUE(std::filesystem::exists(directory.Path() + "/" + folder + "save.txt." + ended +
                                            ".fedcba9876543210.tmp"));
        for (const std::string& name : kept)
            std::filesystem::remove(directory.Path() + "/" + folder + name);
    }
}

// Another user who may add names to the folder plants something at the
// name of the save's temporary: the save makes a new file under another
// name, writes through nothing, and what stood there stays as it was.
TEST_F(UtilsFiles, SaveNeverWritesThroughWhatStandsAtItsTemporaryName)
{
    QelTest::TemporaryDirectory home{"utils_home_"};
    const std::string secret = home.Path() + "/secret.txt";
    const std::string nowhere = home.Path() + "/nowhere.txt";
    const std::string first = "save.txt." + std::to_string(getpid()) + ".tmp";
    const std::string planted = directory.Path() + "/" + first;
    const struct
    {
        const char* what;
        std::function<void()> plant;
        std::filesystem::file_type type;
    } cases[] = {
        {"a link to the user's own file", [&] { std::filesystem::create_symlink(secret, planted); },
         std::filesystem::file_type::symlink},
        {"a link to nothing", [&] { std::filesystem::create_symlink(nowhere, planted); },
         std::filesystem::file_type::symlink},
        {"a directory", [&] { std::filesystem::create_directory(planted); },
         std::filesystem::file_type::directory},
        {"a link in another case",
         [&] { std::filesystem::create_symlink(secret, directory.Path() + "/SAVE.TXT." + first.substr(9)); },
         std::filesystem::file_type::symlink},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        home.Write("secret.txt", "secret");
        Qel::SaveStringToFile("save.txt", "old");
        c.plant();
        Qel::SaveStringToFile("save.txt", "new");
        EXPECT_EQ(QelTest::ReadWholeFile(secret), "secret");
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        EXPECT_EQ(std::filesystem::symlink_status(directory.Path() + "/save.txt").type(),
                  std::filesystem::file_type::regular);
        EXPECT_EQ(QelTest::ReadWholeFile(directory.Path() + "/save.txt"), "new");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
        {
            names.push_back(entry.path().filename().string());
            if (names.back() != "save.txt")
            {
                EXPECT_EQ(entry.symlink_status().type(), c.type);
                std::filesystem::remove(entry.path());
            }
        }
        EXPECT_EQ(names.size(), 2u);
    }
}

// A package's files cannot be replaced in one step: they are written in place.
TEST_F(UtilsFiles, SaveIntoAPackageWritesInPlace)
{
    Qel::BundleSystem* bundles = Qel::BundleSystem::GetInstance();
    const std::string package = directory.Path() + "/edit.dat";
    bundles->MountPackage(package, Qel::OPEN_TRUNCATE);
    bundles->SetBundlePathForWriting(package);
    Qel::SaveStringToFile("saved.txt", "first");
    Qel::SaveStringToFile("saved.txt", "in the package");
    EXPECT_EQ(Qel::LoadFileToString("saved.txt"), "in the package");
    {
        // Room for the text, none for the directory that commits it: the
        // save fails and the package keeps the old file.
        const std::string text(100, 't');
        QelTest::FileSizeLimit limit(std::filesystem::file_size(package) + text.size() + 5);
        EXPECT_EQ(
            QelTest::ThrownText<Qel::Exception::Panic>([&] { Qel::SaveStringToFile("saved.txt", text); }),
            "Failed to write data to FileStream (\"saved.txt\"). File is too large");
    }
    EXPECT_EQ(Qel::LoadFileToString("saved.txt"), "in the package");
    std::vector<std::string> names;
    EXPECT_TRUE(bundles->GetDirectoryContents(names, "", Qel::FIND_FILE, false));
    EXPECT_EQ(names, (std::vector<std::string>{"edit.dat", "saved.txt"}));
    bundles->SetBundlePathForWriting("");
    EXPECT_TRUE(bundles->Unmount(package));
    EXPECT_FALSE(Qel::DoesPathExist("saved.txt"));
}

// A large package whose data ends near its 4 GiB limit (sparse): a save that
// would pass it fails, says why, and the package keeps the old file.
TEST_F(UtilsFiles, SaveIntoAPackageAtItsSizeLimitKeepsTheOldFile)
{
    const std::string package = directory.Path() + "/large.dat";
    QelTest::PackageImage image = QelTest::MakePackageImage({{"slot.sav", "OLD SAVE"}, {"big.bin", ""}});
    const uint32_t dataEnd = 0xFFFFFFFFu - 67;
    for (QelTest::PackageEntry& entry : image.entries)
        if (entry.size == 0)
        {
            entry.dataOffset = 20 + 8;
            entry.size = dataEnd - entry.dataOffset;
        }
    image.directoryOffset = dataEnd;
    const std::string bytes = image.Bytes();
    const size_t head = 20 + image.data.size();
    {
        std::ofstream out(package, std::ios::binary);
        out.write(bytes.data(), std::streamsize(head));
    }
    ASSERT_EQ(truncate(package.c_str(), dataEnd), 0);
    {
        std::ofstream out(package, std::ios::binary | std::ios::app);
        out.write(bytes.data() + head, std::streamsize(bytes.size() - head));
    }
    Qel::BundleSystem* bundles = Qel::BundleSystem::GetInstance();
    for (int mount = 0; mount < 2; ++mount)
    {
        SCOPED_TRACE(mount);
        bundles->MountPackage(package, Qel::OPEN_READ | Qel::OPEN_WRITE);
        bundles->SetBundlePathForWriting(package);
        EXPECT_EQ(ThrownText<Qel::Exception::Panic>(
                      [&] { Qel::SaveStringToFile("slot.sav", std::string(200, 'N')); }),
                  "Failed to write data to FileStream (\"slot.sav\"). File is too large");
        EXPECT_EQ(Qel::LoadFileToString("slot.sav"), "OLD SAVE");
        bundles->SetBundlePathForWriting("");
        EXPECT_TRUE(bundles->Unmount(package));
    }
}

TEST_F(UtilsFiles, PathTests)
{
    directory.Write("dir/file.txt", "x");
    struct Case
    {
        const char* path;
        bool exists;
        bool file;
    } cases[] = {{"dir", true, false}, {"dir/file.txt", true, true}, {"dir/none.txt", false, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Qel::DoesPathExist(c.path), c.exists) << c.path;
        EXPECT_EQ(Qel::DoesFileExist(c.path), c.file) << c.path;
    }
}

TEST(Utils, CurrentDateTimeFollowsTheFormat)
{
    const std::string year = Qel::GetCurrentDateTime("%Y");
    ASSERT_EQ(year.size(), 4u);
    EXPECT_GE(std::stoi(year), 2024);
    EXPECT_EQ(Qel::GetCurrentDateTime("at %%"), "at %");
    EXPECT_EQ(Qel::GetCurrentDateTime(std::string(127, 'a')), std::string(127, 'a'));
    // 128 characters do not fit the buffer.
    EXPECT_EQ(Qel::GetCurrentDateTime(std::string(128, 'a')), "");
}

TEST(Utils, LocalizeFallsBackToTheKey)
{
    EXPECT_EQ(Qel::Localize("$TITLE"), "$TITLE"); // no dictionary
    Qel::Localization dictionary;
    Qel::MemoryStream text = QelTest::MakeStream("[TITLE]\nThe game\n[EMPTY]\n");
    dictionary.Load(text, "Dictionary.txt");
    Qel::Localization::SetApplicationDictionary(&dictionary);
    EXPECT_EQ(Qel::Localize("TITLE"), "The game");
    EXPECT_EQ(Qel::Localize("EMPTY"), "EMPTY");
    EXPECT_EQ(Qel::Localize("MISSING"), "MISSING");
    Qel::Localization::SetApplicationDictionary(nullptr);
}

TEST(Utils, DumpObjectWritesTheTextArchive)
{
    Qel::Graphic graphic;
    graphic.name = "Box";
    graphic.size = Qel::Vector2(10, 20);
    const std::string dump = Qel::DumpObject(&graphic);
    EXPECT_EQ(dump, QelTest::Write(graphic));
    EXPECT_EQ(dump.find('\r'), std::string::npos);
    EXPECT_NE(dump.find("Box"), std::string::npos);
}

// A private application-data folder, set before the profile system first
// reads it; the profile system keeps it for the rest of the program.
class ApplicationData : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const char* current = std::getenv("XDG_DATA_HOME");
        hadDataHome = current != nullptr;
        savedDataHome = current ? current : "";
        folder = new QelTest::TemporaryDirectory("utils_profile_");
        setenv("XDG_DATA_HOME", folder->Path().c_str(), 1);
        Qel::VarManager* vars = Qel::VarManager::GetInstance();
        vars->SetString("CompanyName", "Company");
        vars->SetString("ProductName", "Product");
        vars->SetString("ProductVersion", "1");
    }
    static void TearDownTestSuite()
    {
        if (hadDataHome)
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { Qel::ProfileSystem::GetInstance()->DeleteProfile(); }

    static QelTest::TemporaryDirectory* folder;
    static std::string savedDataHome;
    static bool hadDataHome;
};

QelTest::TemporaryDirectory* ApplicationData::folder = nullptr;
std::string ApplicationData::savedDataHome;
bool ApplicationData::hadDataHome = false;

TEST_F(ApplicationData, SavedObjectIsReadBack)
{
    EXPECT_EQ(Qel::ReadApplicationData(), nullptr); // nothing saved yet
    Qel::Image image;
    image.name = "Saved";
    image.SetTexturePath("Gfx/a.png?000000800800");
    ASSERT_EQ(Qel::SaveApplicationData(&image), Qel::PROFILE_OK);

    Qel::MemoryStream payload(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    ASSERT_EQ(Qel::ProfileSystem::GetInstance()->LoadProfile(payload), Qel::PROFILE_OK);
    const std::string text = payload.GetDataAsString();
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "CR LF line ends";

    std::unique_ptr<Qel::Object> back(Qel::ReadApplicationData());
    Qel::Image* read = dynamic_cast<Qel::Image*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name, "Saved");
    EXPECT_EQ(read->GetTexturePath(), "Gfx/a.png?000000800800");
}

TEST_F(ApplicationData, DamagedProfileReadsAsNothing)
{
    Qel::Graphic graphic;
    ASSERT_EQ(Qel::SaveApplicationData(&graphic), Qel::PROFILE_OK);
    const std::string path = Qel::ProfileSystem::GetInstance()->GetProfilePath();
    std::string file = QelTest::ReadWholeFile(path);
    ASSERT_GT(file.size(), 8u);
    file[10] = char(file[10] ^ 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    EXPECT_EQ(Qel::ReadApplicationData(), nullptr);
}

// A save of another game with the same names, put in the place of the
// profile right before each read, is read as the whole profile it is.
TEST_F(ApplicationData, ProfileSavedByAnotherGameMeanwhileIsRead)
{
    Qel::Image image;
    image.name = "Ours";
    ASSERT_EQ(Qel::SaveApplicationData(&image), Qel::PROFILE_OK);
    image.name = "Theirs";
    const std::string theirs = Qel::DumpObject(&image);
    QelTest::SavedMeanwhile saving(Qel::ProfileSystem::GetInstance()->GetProfilePath(), theirs);
    std::unique_ptr<Qel::Object> back(Qel::ReadApplicationData());
    Qel::Image* read = dynamic_cast<Qel::Image*>(back.get());
    ASSERT_NE(read, nullptr) << "status " << Qel::ProfileSystem::GetInstance()->GetLastError();
    EXPECT_EQ(read->name, "Theirs");
}

TEST(ActorExtent, BoxOfPresentedGraphicsInTheActorsSpace)
{
    Qel::Graphic root;
    root.compound = true;
    root.position = Qel::Vector2(500, 500); // its own transform is not applied
    root.size = Qel::Vector2(100, 50);
    EXPECT_EQ(Qel::CalcActorActualExtent(&root).mins.x, 0.1f) << "not presented before its first update";
    EXPECT_EQ(Qel::CalcActorActualExtent(&root).maxs.x, 0.0f);
    root.Update(0);
    Qel::Aabb2 box = Qel::CalcActorActualExtent(&root);
    EXPECT_EQ(box.mins, Qel::Vector2(0, 0));
    EXPECT_EQ(box.maxs, Qel::Vector2(100, 50));

    // A hidden plain graphic whose image child sticks out to the left and below.
    Qel::Graphic* hidden = new Qel::Graphic;
    hidden->compound = true;
    hidden->visible = false;
    hidden->position = Qel::Vector2(10, 10);
    Qel::Image* image = new Qel::Image;
    image->position = Qel::Vector2(-30, 20);
    image->size = Qel::Vector2(20, 60);
    image->scale = Qel::Vector2(2, 1);
    hidden->actors.Add(image);
    root.actors.Add(hidden);
    root.Update(0);
    box = Qel::CalcActorActualExtent(&root);
    EXPECT_EQ(box.mins, Qel::Vector2(-20, 0));
    EXPECT_EQ(box.maxs, Qel::Vector2(100, 90));
    // Only content types: the root graphic no longer counts.
    box = Qel::CalcActorActualExtent(&root, true);
    EXPECT_EQ(box.mins, Qel::Vector2(-20, 30));
    EXPECT_EQ(box.maxs, Qel::Vector2(20, 90));

    // A point counts with its place, not with content.
    Qel::PointObject* point = new Qel::PointObject;
    point->position = Qel::Vector2(150, -20);
    root.actors.Add(point);
    box = Qel::CalcActorActualExtent(&root);
    EXPECT_EQ(box.mins, Qel::Vector2(-20, -20));
    EXPECT_EQ(box.maxs, Qel::Vector2(150, 90));
    EXPECT_EQ(Qel::CalcActorActualExtent(&root, true).maxs, Qel::Vector2(20, 90));
}
} // namespace

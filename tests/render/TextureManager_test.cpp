// The texture manager over the real renderer: names, references, the
// placeholder, render targets, draining and preloading lists.
#include "Common/BundleSystem.h"
#include "Common/TextureManager.h"
#include "Common/TextureRequest.h"
#include "Platforms/Win32/Win32Texture.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/ThreadWakes.h"
#include <fstream>

using namespace RenderTest;
using Qel::TextureManager;

namespace
{
// Mounts a fresh temporary directory, so images written there load by bare name through the bundle
// system.
class TextureManagerTest : public DX8Test
{
protected:
    void SetUp() override
    {
        DX8Test::SetUp();
        Qel::BundleSystem::GetInstance()->MountDirectory(root);
        manager = TextureManager::GetInstance();
    }

    void TearDown() override
    {
        // Tear-down stops the worker and collection and resets the memory limit before draining.
        // Otherwise state would carry into the next test through the shared manager.
        manager->StopPreloading();
        manager->SetCollectingPreloadingTextures(false);
        manager->SetMemoryLimit(0x10000000u);
        manager->LoadPreloadingListFromFile("no such list");
        // Waits for the worker to go idle before unloading, so no texture is mid-load during
        // Drain.
        while (!manager->GetPreloadingThread().IsIdle())
            Qel::Sleep(1);
        // Draining 100 percent leaves no unreferenced texture behind for the next test.
        manager->Drain(100);
        Qel::BundleSystem::GetInstance()->Unmount(root);
        DX8Test::TearDown();
    }

    void Write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A PNG one pixel high, RGBA, with every byte 0xFF.
    Bytes Image(int width) { return Png(width, 1, PNG_FORMAT_RGBA, Bytes(size_t(width) * 4, 0xFF)); }

    // The directory is declared before root because root is initialised from it, and members
    // initialise in declaration order.
    QelTest::TemporaryDirectory directory{"texture_manager_test_"};
    const std::string root = directory.Path();
    TextureManager* manager = nullptr;
};

TEST_F(TextureManagerTest, NamesPlaceholderAndRenderTargets)
{
    struct Case
    {
        // Names are lowercased, backslashes become slashes, and the extension is dropped
        // ("Back.PNG" gives "back"). A name starting with '#' keeps its extension, and a dot in a
        // directory part ("a.b/c") is left alone.
        const char* path;
        const char* name;
    } cases[] = {{"", ""},
                 {"Gfx\\Menu/Back.PNG", "gfx/menu/back"},
                 {"#D", "#d"},
                 {"#Target.png", "#target.png"},
                 {"a.b/c", "a.b/c"}};
    for (const Case& c : cases)
        EXPECT_EQ(TextureManager::MakeTextureName(c.path), c.name) << c.path;

    // The empty name gives the placeholder texture, and each GetTexture adds one reference to it.
    Qel::ManagedTexture* stub = manager->GetTexture("");
    int count = stub->GetReferenceCount();
    EXPECT_EQ(manager->GetTexture(""), stub);
    EXPECT_EQ(stub->GetReferenceCount(), count + 1);
    EXPECT_EQ(stub->GetName(), "<stub>");
    EXPECT_EQ(stub->width, 128);

    Qel::MemoryTexture image;
    TextureManager::MakeStubImage(image);
    // The four sampled pixels show the stub image alternating every 8 pixels in both directions.
    EXPECT_EQ(image.GetPixel(0, 0).value, 0xFFFFFFFFu);
    EXPECT_EQ(image.GetPixel(8, 0).value, 0xFF3333FFu);
    EXPECT_EQ(image.GetPixel(0, 8).value, 0xFF3333FFu);
    EXPECT_EQ(image.GetPixel(15, 15).value, 0xFFFFFFFFu);

    // These '#' names give render targets: "#c" is 512 wide and "#a" is 256. "#e" is not one, so
    // it warns and returns the placeholder.
    Qel::ManagedTexture* target = manager->GetTexture("#c");
    EXPECT_EQ(target->width, 512);
    EXPECT_NE(dynamic_cast<Qel::Win32::RenderTargetTexture*>(target->GetTexture()), nullptr);
    EXPECT_EQ(manager->GetTexture("#c"), target);
    // Two GetTexture calls give two references.
    EXPECT_EQ(target->GetReferenceCount(), 2);
    EXPECT_EQ(manager->GetTexture("#a")->width, 256);

    QelTest::DebugCapture capture;
    EXPECT_EQ(manager->GetTexture("#e"), stub);
    EXPECT_NE(capture.Text().find("Warning: Texture image \"#e\" not found\n"), std::string::npos)
        << capture.Text();

    // Three releases balance the three placeholder references this test took: "" twice and "#e"
    // once.
    stub->Release();
    stub->Release();
    stub->Release();
    target->Release();
    target->Release();
    // Find adds no reference, so the one Release balances the earlier GetTexture("#a").
    manager->Find("#a")->Release();
    QelTest::ThrowingReports reports;
    // Releasing a texture with no references left panics with the given report.
    EXPECT_THROW(target->Release(), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Attempt to release not referenced texture"),
              std::string::npos);
    target->AddRef();
}

// An asker that says who it is.
class NamedRequest : public Qel::TextureRequest
{
public:
    // Keeps only the pointer, so the text must outlive the request; literals do.
    explicit NamedRequest(const char* text_) : text(text_) {}
    std::string Describe() const override { return text; }

private:
    const char* text;
};

TEST_F(TextureManagerTest, AMissingImageNamesTheInnermostAsker)
{
    QelTest::DebugCapture capture;
    Qel::ManagedTexture* stubs[3];
    {
        NamedRequest outer("TexturePath \"Images/Logo.png\" of Qel::Image \"title/logo\"");
        // While requests are alive, a missing-image warning names the innermost one's Describe
        // text in parentheses. After both are gone the warning has none, and Current is null
        // again. The same missing name warns on every call.
        stubs[0] = manager->GetTexture("images/logo");
        {
            NamedRequest inner("the inner one");
            stubs[1] = manager->GetTexture("images/logo");
        }
    }
    stubs[2] = manager->GetTexture("images/logo");
    EXPECT_EQ(capture.Text(), "Warning: Texture image \"images/logo\" not found "
                              "(TexturePath \"Images/Logo.png\" of Qel::Image \"title/logo\")\n"
                              "Warning: Texture image \"images/logo\" not found (the inner one)\n"
                              "Warning: Texture image \"images/logo\" not found\n");
    EXPECT_EQ(Qel::TextureRequest::Current(), nullptr);
    // Each of the three calls referenced the placeholder.
    for (Qel::ManagedTexture* stub : stubs)
        stub->Release();
}

TEST_F(TextureManagerTest, ImagesLoadOnceAndNotWhileAFrameIsDrawn)
{
    Write("pic.png", Image(3));
    // A .dds and a .png share the name "pic". The .dds wins: 2 wide, and 16 bytes of memory for
    // 2x2 pixels at 4 bytes each.
    Write("pic.dds", Dds(2, 2, 0x40, nullptr, 32, Bytes(16, 0x7F)));
    int before = manager->GetNumTextures();
    Qel::ManagedTexture* pic = manager->GetTexture("pic");
    EXPECT_EQ(pic->width, 2); // the .dds comes first
    EXPECT_EQ(manager->GetTexture("pic"), pic);
    EXPECT_EQ(manager->GetNumTextures(), before + 1);
    EXPECT_EQ(pic->GetMemoryUsage(), 16u);

    Write("other.png", Image(5));
    QelTest::ThrowingReports reports;
    // Between BeginFrame and EndFrame, loading a new image fails an assertion, while a texture
    // already loaded is still returned.
    renderer->BeginFrame();
    EXPECT_THROW(manager->GetTexture("other"), Qel::Exception::Assertion);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Common/TextureManager.cpp\", line 311"),
              std::string::npos);
    EXPECT_EQ(manager->GetTexture("pic"), pic); // cached ones are fine
    renderer->EndFrame();
    // Balances the three GetTexture("pic") calls.
    pic->Release();
    pic->Release();
    pic->Release();
}

TEST_F(TextureManagerTest, DrainUnloadsTheLeastRecentlyDrawnUnreferenced)
{
    // Starts from a manager with nothing unreferenced.
    manager->Drain(100);
    struct Case
    {
        int textures, percent, expected;
    } cases[] = {{10, 25, 2}, {3, 20, 1}, {4, 100, 4}};
    for (const Case& c : cases)
    {
        for (int i = 0; i < c.textures; ++i)
        {
            Write("t" + std::to_string(i) + ".png", Image(1 + i));
            manager->GetTexture("t" + std::to_string(i))->Release();
        }
        // GetSystemHandle counts as drawing t0 now, so t0 goes last and the untouched t1 goes
        // first.
        manager->Find("t0")->GetSystemHandle(); // drawn last: the most recent
        int before = manager->GetNumTextures();
        QelTest::DebugCapture capture;
        EXPECT_TRUE(manager->Drain(c.percent));
        EXPECT_EQ(before - manager->GetNumTextures(), c.expected) << c.textures << " " << c.percent;
        // t0 survives unless every texture is unloaded.
        EXPECT_EQ(manager->Find("t0") != nullptr, c.expected < c.textures);
        EXPECT_EQ(manager->Find("t1"), nullptr);
        EXPECT_NE(capture.Text().find("Unloaded texture 't1'\n"), std::string::npos);
        manager->Drain(100);
    }
    Qel::ManagedTexture* held = manager->GetTexture("t0");
    // With t0 held, nothing can be unloaded, so Drain reports false.
    EXPECT_FALSE(manager->Drain(100));
    // Over 85 percent of the limit, a new texture drains the old ones first.
    manager->SetMemoryLimit(held->GetMemoryUsage());
    manager->GetTexture("t1")->Release();
    manager->GetTexture("t2")->Release();
    EXPECT_EQ(manager->Find("t1"), nullptr);
    held->Release();
}

TEST_F(TextureManagerTest, PreloadingListsAndTheWorker)
{
    // A missing list file returns false and leaves the list empty; with nothing to preload,
    // progress reads 100.
    EXPECT_FALSE(manager->LoadPreloadingListFromFile("missing.txt"));
    EXPECT_TRUE(manager->GetPreloadList().empty());
    EXPECT_EQ(manager->GetPreloadingPercent(), 100.0f);

    // Collected names, saved without those whose image is gone.
    Write("a.png", Image(2));
    Write("b.png", Image(3));
    Write("gone.png", Image(4));
    // While collecting, each requested name with an image is recorded once, in first-request
    // order, and "nothing" is left out. Saving later drops "gone" because its file was removed.
    manager->SetCollectingPreloadingTextures(true);
    for (const char* name : {"a", "gone", "a", "nothing"})
        manager->GetTexture(name)->Release();
    manager->SetCollectingPreloadingTextures(false);
    EXPECT_EQ(manager->GetPreloadList(), (std::vector<std::string>{"a", "gone"}));
    std::remove((root + "/gone.png").c_str());
    manager->SavePreloadingListToFile("saved.txt");
    EXPECT_EQ(QelTest::ReadWholeFile(root + "/saved.txt"), "a\n");
    manager->Drain(100);

    // CR LF lines name the same textures, and a missing image is passed over.
    Write("list.txt", Bytes{'a', '\r', '\n', 'm', 'i', 's', 's', '\r', '\n', 'b', '\r', '\n'});
    EXPECT_TRUE(manager->LoadPreloadingListFromFile("list.txt"));
    EXPECT_EQ(manager->GetPreloadList(), (std::vector<std::string>{"a", "miss", "b"}));
    // A freshly loaded list starts at 0 percent and stays stopped until StartPreloading.
    EXPECT_EQ(manager->GetPreloadingPercent(), 0.0f);
    EXPECT_TRUE(manager->IsPreloadingStopped());
    manager->StartPreloading(0);
    QelTest::DebugCapture capture;
    // Polls for at most 5000 rounds, so a stuck worker fails the test instead of hanging it.
    for (int frame = 0; frame < 5000 && manager->GetPreloadingPercent() < 100.0f; ++frame)
    {
        manager->UpdatePreloading(16);
        Qel::Sleep(1);
    }
    EXPECT_EQ(manager->GetPreloadingPercent(), 100.0f);
    // Finishing the list does not count as stopped; only StopPreloading does.
    EXPECT_FALSE(manager->IsPreloadingStopped());
    ASSERT_NE(manager->Find("a"), nullptr);
    ASSERT_NE(manager->Find("b"), nullptr);
    // Preloaded textures hold no reference, so a Drain may unload them.
    EXPECT_EQ(manager->Find("b")->GetReferenceCount(), 0);
    EXPECT_NE(capture.Text().find("Preloaded texture 'a'\n"), std::string::npos);
    manager->StopPreloading();
    EXPECT_TRUE(manager->IsPreloadingStopped());
}

// The worker sleeps until a request comes, serves it, and sleeps again.
TEST_F(TextureManagerTest, PreloadingWorkerDoesNotWakeWithoutARequest)
{
    // Only the preloading worker's thread is watched for wake-ups.
    const std::set<int> worker = {int(manager->GetPreloadingThread().GetThreadId())};
    EXPECT_EQ(0, QelTest::WakesWhileIdle(worker)) << "before any request";

    Write("a.png", Image(2));
    Write("list.txt", Bytes{'a', '\n'});
    ASSERT_TRUE(manager->LoadPreloadingListFromFile("list.txt"));
    manager->StartPreloading(0);
    manager->UpdatePreloading(16); // posts "a"
    for (int frame = 0; frame < 5000 && manager->GetPreloadingPercent() < 100.0f; ++frame)
    {
        Qel::Sleep(1);
        manager->UpdatePreloading(16);
    }
    ASSERT_NE(manager->Find("a"), nullptr);
    // Once the list is done, the worker stays asleep again.
    EXPECT_EQ(0, QelTest::WakesWhileIdle(worker)) << "after the list was preloaded";
}
} // namespace

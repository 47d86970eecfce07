/*
 * Builds what the cursor tests share. Players plugs a "MOUSE" device for each listed player,
 * creates the virtual devices, enables the listed ones, and is the input-system singleton until it
 * is destroyed. MakeCursor uses AddMarker to give a panel a segment that loops over frames 0 to 4
 * and a fade from frame 10 to an end command at frame 12. SystemCursorLog keeps each system cursor
 * request as one line of text. MakeImage creates the class registered as "Qel::Image" and sets its
 * path through the "TexturePath" property; when the registry has no such class, it first builds
 * the class info of StandInImage under that name.
 */
#include "tests/app/CursorTestSupport.h"
#include "Common/ClassRegistry.h"
#include "Common/InputDevice.h"
#include "Common/PropertyInfo.h"
#include "Common/SubSystemSingleton.h"
#include "Platforms/Win32/Win32InputSystem.h"

namespace CursorTest
{
namespace
{
typedef Qel::SubSystemSingleton<Qel::InputSystem, Qel::Win32::InputSystem> InputSingleton;

// The platform's pointer device ("MOUSE"), which only has to exist.
class Pointer : public Qel::InputDevice
{
public:
    explicit Pointer(uint32_t index) : Qel::InputDevice("MOUSE", index) {}
    void Update(bool) override {}
};

} // namespace

// Stands in for the scene's image class while there is none.
class StandInImage : public Qel::AnimableClass<StandInImage, Qel::Graphic>
{
public:
    std::string texturePath;

    static void Register();
};
} // namespace CursorTest

QEL_DECLARE_CLASS(CursorTest::StandInImage, Qel::Graphic);
QEL_IMPLEMENT_CLASS(CursorTest::StandInImage, Qel::Graphic, &CursorTest::StandInImage::Register);

namespace CursorTest
{
void StandInImage::Register()
{
    Qel::RegisterClassField<StandInImage>("TexturePath", &StandInImage::texturePath);
}

namespace
{
// Declared ahead because CreateStandInImage and StandInImageClass each refer to the other.
Qel::ClassInfo* StandInImageClass();

Qel::Object* CreateStandInImage()
{
    auto* image = new StandInImage;
    // Gives the new object the "Qel::Image" info rather than StandInImage's own, so MakeImage
    // finds "TexturePath" through the info the object reports.
    image->SetClassInfo(StandInImageClass());
    return image;
}

Qel::ClassInfo* StandInImageClass()
{
    // A function-local static, so it is built once, on the first call. It is named "Qel::Image",
    // takes StandInImage's class info as its second argument, and uses CreateStandInImage to make
    // objects.
    static Qel::ClassInfo info("Qel::Image", StandInImage::GetStaticClassInfo(), &CreateStandInImage, nullptr,
                               false);
    return &info;
}
} // namespace

Players::Players(std::initializer_list<int> plugged)
{
    // The devices have to be added before CreateVirtualDevices. Only the listed players are
    // enabled, after their virtual devices exist.
    for (int player : plugged)
        AddDevice(new Pointer(uint32_t(player)));
    CreateVirtualDevices();
    for (int player : plugged)
        GetVirtualDevice(player)->enabled = true;
    // Installed last, once the devices are ready. The destructor clears it, so the singleton never
    // points at a destroyed Players.
    InputSingleton::instance = this;
}

Players::~Players()
{
    InputSingleton::instance = nullptr;
}

void Players::Move(int player, float x, float y)
{
    // The player must have a virtual device. Its "X" and "Y" axes hold the pointer position that
    // the cursor tests read back as pixel positions.
    GetVirtualDevice(player)->SetAxisValue("X", x);
    GetVirtualDevice(player)->SetAxisValue("Y", y);
}

void AddMarker(Qel::Actor& actor, const std::string& name, int32_t frame, Qel::MarkerCommand command,
               const std::string& target)
{
    auto* marker = new Qel::Marker;
    marker->name = name;
    marker->frame = frame;
    marker->command = command;
    marker->otherMarkerName = target;
    actor.markers.Add(marker);
}

std::unique_ptr<QelTest::Panel> MakeCursor(const std::string& name, Qel::MarkerCommand end)
{
    auto cursor = std::make_unique<QelTest::Panel>();
    cursor->name = name;
    AddMarker(*cursor, "Loop", 0);
    // This GOTO at frame 4 jumps back to "Loop", so frames 0 to 4 repeat until something moves the
    // animation to "FadeOut".
    AddMarker(*cursor, "Again", 4, Qel::MARKER_GOTO, "Loop");
    AddMarker(*cursor, "FadeOut", 10);
    // "Gone" carries the caller's command, MARKER_STOP by default, and ends a fade two frames long
    // (10 to 12).
    AddMarker(*cursor, "Gone", 12, end);
    return cursor;
}

void SystemCursorLog::SetSystemCursor(const std::string& textureName, uint16_t clickX, uint16_t clickY)
{
    // For example, ("arrow", 3, 4) records "arrow 3 4".
    calls.push_back(textureName + " " + std::to_string(clickX) + " " + std::to_string(clickY));
}

Qel::Graphic* MakeImage(const std::string& texturePath)
{
    Qel::ClassRegistry& classes = Qel::ClassRegistry::GetInstance();
    // StandInImageClass is called only when no "Qel::Image" is registered yet.
    if (!classes.FindClass("Qel::Image"))
        StandInImageClass();
    auto* image = Qel::CheckedCast<Qel::Graphic>(classes.CreateObject("Qel::Image"));
    auto* path =
        dynamic_cast<Qel::StringPropertyInfo*>(image->GetClassInfo()->FindProperty("TexturePath", true));
    path->SetValue(image, texturePath);
    return image;
}
} // namespace CursorTest

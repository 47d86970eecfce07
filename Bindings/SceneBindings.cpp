// What scripts see of the animation, actor, actor-type and GUI classes.
// Adapters are short named functions beside the declarations; members that
// the engine would end the program for raise script errors instead.
#include "Bindings/ActorAdapters.h"
#include "Bindings/ActorNesting.h"
#include "Bindings/BoundTypes.h"
#include "Bindings/CollectionBindings.h"
#include "Bindings/QelModule.h"
#include "Bindings/SceneTypes.h"

namespace Qel
{
namespace Binding
{
namespace
{
// AnimableObject and Animator ---------------------------------------------------

void ApplyAnimators(AnimableObject& object, int32_t timeMs)
{
    // The time goes to the engine unchanged, in the milliseconds its name gives; Animator::Apply
    // below takes the same unit for one animator and one target.
    object.ApplyAnimators(timeMs);
}
double GetLastFrame(AnimableObject& object)
{
    return object.GetLastFrameNumber();
}
// The short overload passes 0 as the attribute mask, so CaptureAll(f) from a script makes the same
// engine call as CaptureAll(f, 0).
void CaptureAll(AnimableObject& object, int32_t frame)
{
    object.CaptureAll(frame, 0);
}
void CaptureAllWith(AnimableObject& object, int32_t frame, uint32_t attributes)
{
    object.CaptureAll(frame, attributes);
}

// Turns a script number into a key index for this animator or raises a script error. The bounds
// are checked on the 64-bit value before it is narrowed, so a negative or huge number can't wrap
// into range. With 3 keys, 2 returns 2, while 3 raises "Index out of bounds: key 3 (count 3)" and
// -1 raises too.
uint32_t CheckKey(const Animator& animator, double index)
{
    const int64_t i = ToInt64(index);
    if (i < 0 || i >= int64_t(animator.GetKeyCount()))
        throw ScriptError("Index out of bounds: key " + std::to_string(i) + " (count " +
                          std::to_string(animator.GetKeyCount()) + ")");
    // Only reached with 0 <= i < key count.
    return uint32_t(i);
}
double GetAnimatorLastFrame(const Animator& animator)
{
    return animator.GetLastFrameNumber();
}
double GetKeyCount(const Animator& animator)
{
    return animator.GetKeyCount();
}
// RemoveKey, GetFrameNumber and GetAttributes all pass the key through CheckKey, so the engine
// gets only an index below the current key count.
void RemoveKey(Animator& animator, double key)
{
    animator.RemoveKey(CheckKey(animator, key));
}
// The found index comes back as the second result, as tolua++ returns an
// in-out parameter.
int FindKeyWith(lua_State* L, bool effective, lua_CFunction member)
{
    // The key is read with no CheckKey, because here it is an in-out value for the engine search
    // and not used to index keys.
    uint32_t key = uint32_t(ToInt64(lua_tonumber(L, 3)));
    const int32_t frame = ToInt32(lua_tonumber(L, 2));
    const Animator* animator = ToBoxed<Animator>(L, 1, member, false, true);
    const bool found = effective ? animator->FindEffectiveKey(frame, key) : animator->FindKey(frame, key);
    lua_pushboolean(L, found);
    // Pushed whether or not a key was found, so the script always gets two results; key holds
    // whatever the search left in it.
    lua_pushnumber(L, key);
    return 2;
}
// Each wrapper passes its own Raw entry point as member, so ToBoxed receives the function that the
// script called.
int FindEffectiveKey(lua_State* L)
{
    return FindKeyWith(L, true, &Raw<&FindEffectiveKey>::Call);
}
int FindKey(lua_State* L)
{
    return FindKeyWith(L, false, &Raw<&FindKey>::Call);
}
double GetFrameNumber(const Animator& animator, double key)
{
    return animator.GetFrameNumber(CheckKey(animator, key));
}
double GetAttributes(const Animator& animator, double key)
{
    return animator.GetAttributes(CheckKey(animator, key));
}
// Like the other Clone adapters, this wraps the engine's clone in Created rather than returning a
// bare pointer.
Created<Animator> CloneAnimator(const Animator& animator)
{
    return {animator.Clone()};
}
// Scripts pass the target as any bound Object; the adapter takes its address because the engine's
// Apply and Capture take a pointer.
void Apply(Animator& animator, Object& object, int32_t timeMs)
{
    animator.Apply(&object, timeMs);
}
void Capture(Animator& animator, Object& object, int32_t frame)
{
    // As with CaptureAll, the overload without attributes passes 0 for the mask.
    animator.Capture(&object, frame, 0);
}
void CaptureWith(Animator& animator, Object& object, int32_t frame, uint32_t attributes)
{
    animator.Capture(&object, frame, attributes);
}

// Actor ---------------------------------------------------------------------------

void Sweep(Actor& actor)
{
    actor.Sweep();
}
Created<Actor> CloneActor(const Actor& actor)
{
    // The RefusableCopies object stays in scope for the whole engine clone and ends when the
    // adapter returns. CloneActorRecursive, AssignRecursive and both cursor setters open the same
    // scope around their engine call.
    Actor::RefusableCopies refusable;
    return {actor.Clone()};
}
Created<Actor> CloneActorRecursive(const Actor& actor)
{
    Actor::RefusableCopies refusable;
    return {actor.CloneRecursive()};
}
// Unlike AssignRecursive, this adapter runs no CheckAssignable and opens no RefusableCopies scope.
void Assign(Actor& actor, const Actor& source)
{
    actor.Assign(source);
}
// The actor takes the place of the source's top: copies of its children, or
// the children themselves, come below the actor.
void AssignRecursive(Actor& actor, const Actor& source)
{
    // CheckAssignable runs before the RefusableCopies scope opens and before any engine call, so a
    // refused pair raises a script error before this adapter has changed anything.
    CheckAssignable(actor, source);
    Actor::RefusableCopies refusable;
    actor.AssignRecursive(source);
}
void AdoptChildren(Actor& actor, Actor& other)
{
    // CheckAdoptedNesting runs before the self test, so even actor:AdoptChildren(actor) must pass
    // it. Only after that does adopting one's own children return without change.
    CheckAdoptedNesting(actor, other);
    if (&other == &actor)
        return;
    // IsWithin(actor, other) holds when the actor lies inside other's subtree; moving other's
    // children under the actor would then place the actor below itself.
    if (IsWithin(actor, other))
        throw ScriptError("Actor can't be added to itself or to its descendant");
    // Clearing the actor's children would delete the other on the way.
    if (IsListedWithin(other, actor))
        throw ScriptError("Can't adopt the children of an actor from its own subtree");
    actor.AdoptChildren(other);
}
std::string GetCompletePath(const Actor& actor, std::string path)
{
    return actor.GetCompletePath(path);
}
void SafeUpdate(Actor& actor, int32_t timeDelta)
{
    actor.SafeUpdate(timeDelta);
}
void Update(Actor& actor, int32_t timeDelta)
{
    actor.Update(timeDelta);
}
bool HitTestInContext(Actor& actor, const RenderContext& context, const Vector2& point)
{
    return actor.HitTestInContext(context, point);
}
bool HitTest(Actor& actor, const Vector2& point)
{
    return actor.HitTest(point);
}
RenderContext CalcFullRenderContext(Actor& actor)
{
    return actor.CalcFullRenderContext();
}
// The engine fills an out-parameter, so the adapter default-constructs a context, lets
// TransformRenderContext derive the actor's context from parent into it, and returns it by value.
RenderContext TransformRenderContext(Actor& actor, const RenderContext& parent)
{
    RenderContext context;
    actor.TransformRenderContext(context, parent);
    return context;
}
Matrix32 CalcTransformMatrix(Actor& actor)
{
    return actor.CalcTransformMatrix();
}
Matrix32 CalcFullTransformMatrix(Actor& actor)
{
    return actor.CalcFullTransformMatrix();
}
void Render(Actor& actor)
{
    actor.Render();
}
void RenderInContext(Actor& actor, const RenderContext& context)
{
    actor.RenderInContext(context);
}
// The two PlayAnimation overloads differ only in argument type: a string starts play from the
// named marker, a number starts it from that frame.
void PlayFromMarker(Actor& actor, std::string markerName)
{
    actor.PlayAnimation(markerName);
}
void PlayFromFrame(Actor& actor, int32_t frame)
{
    actor.PlayAnimation(frame);
}
void StopAnimation(Actor& actor)
{
    actor.StopAnimation();
}
// recursive: true when absent.
Actor* FindChild(const Actor& actor, std::string name, lua_State* L)
{
    // Slot 1 is the actor and slot 2 the name, so a third argument exists only when the stack
    // holds at least 3 values. When it is present, Lua truthiness decides: nil or false gives a
    // flat search, and any other value, 0 included, gives a recursive one.
    const bool recursive = lua_gettop(L) < 3 || lua_toboolean(L, 3);
    return actor.FindChild(name, recursive);
}
void OnBasePathChanged(Actor& actor)
{
    actor.OnBasePathChanged();
}
// The same bits can be read and written raw through the attributes field bound in RegisterActor;
// these two adapters go through the engine's GetAttribute and SetAttribute with a mask instead.
bool GetAttribute(const Actor& actor, uint32_t mask)
{
    return actor.GetAttribute(mask);
}
void SetAttribute(Actor& actor, uint32_t mask, bool on)
{
    actor.SetAttribute(mask, on);
}

bool IsPlaying(const Actor& actor)
{
    return actor.IsPlaying();
}
// Always the negation of IsPlaying; RegisterActor binds both as read-only properties.
bool IsStopped(const Actor& actor)
{
    return !actor.IsPlaying();
}
int32_t GetCurrentTime(const Actor& actor)
{
    return actor.GetCurrentTime();
}
void SetCurrentTime(Actor& actor, int32_t ms)
{
    actor.SetCurrentTime(ms);
}
int32_t GetCurrentFrame(const Actor& actor)
{
    return actor.GetCurrentFrame();
}
void SetCurrentFrame(Actor& actor, int32_t frame)
{
    actor.SetCurrentFrame(frame);
}
// Name, trigger and tag are plain string fields: each getter returns a copy, and each setter moves
// its by-value argument in, with no engine call or check.
std::string GetActorName(const Actor& actor)
{
    return actor.name;
}
void SetActorName(Actor& actor, std::string name)
{
    actor.name = std::move(name);
}
std::string GetTrigger(const Actor& actor)
{
    return actor.trigger;
}
void SetTrigger(Actor& actor, std::string trigger)
{
    actor.trigger = std::move(trigger);
}
std::string GetTag(const Actor& actor)
{
    return actor.tag;
}
void SetTag(Actor& actor, std::string tag)
{
    actor.tag = std::move(tag);
}
int32_t GetTotalActors(const Actor& actor)
{
    return actor.GetTotalActors();
}
// The own base path, else the nearest ancestor's: the one paths resolve
// against.
std::string GetBasePath(const Actor& actor)
{
    return actor.GetBasePath();
}
void SetBasePath(Actor& actor, FilePath path)
{
    actor.SetBasePath(path);
}
Actor* GetParent(const Actor& actor)
{
    return actor.parent;
}
// A parent below the actor, down lists or down parent links, would make
// every walk up the links endless.
void SetParent(Actor& actor, Actor* parent)
{
    // A null parent detaches the actor and skips both checks. Otherwise the descendant test runs
    // before CheckActorNesting, so a cycle is reported with this message before any nesting rule
    // is consulted.
    if (parent && IsWithin(*parent, actor))
        throw ScriptError("Actor can't be added to itself or to its descendant");
    if (parent)
        CheckActorNesting(parent, actor);
    actor.SetParent(parent);
}
bool IsPresented(Actor& actor)
{
    return actor.IsPresented();
}

// Marker ---------------------------------------------------------------------------

Created<Marker> CloneMarker(const Marker& marker)
{
    return {marker.Clone()};
}
std::string GetMarkerName(const Marker& marker)
{
    return marker.name;
}
void SetMarkerName(Marker& marker, std::string name)
{
    marker.name = std::move(name);
}
std::string GetOtherMarkerName(const Marker& marker)
{
    return marker.otherMarkerName;
}
void SetOtherMarkerName(Marker& marker, std::string name)
{
    marker.otherMarkerName = std::move(name);
}
// Marker commands cross to scripts as plain integers, cast to and from MarkerCommand.
int32_t GetCommand(const Marker& marker)
{
    return int32_t(marker.command);
}
void SetCommand(Marker& marker, int32_t command)
{
    marker.command = MarkerCommand(command);
}

// Graphic ----------------------------------------------------------------------------

Vector2 GetDefaultSize(Graphic& graphic)
{
    return graphic.GetDefaultSize();
}
// Accepts player indices 0 through 3. index != index is true only for NaN, which would otherwise
// pass both comparisons. A fraction inside the range passes and is truncated by the callers'
// int32_t cast, so 2.7 selects player 2, while 3.5 and -0.5 raise.
void CheckPlayer(double index)
{
    if (index < 0 || index > 3 || index != index)
        throw ScriptError("Index out of bounds: player " + std::to_string(ToInt64(index)));
}
void SetCursor(Graphic& graphic, double player, Graphic* cursor)
{
    CheckPlayer(player);
    // The scope opens only after CheckPlayer, so a bad index raises before any copy scope exists.
    Actor::RefusableCopies refusable;
    graphic.SetCursor(int32_t(player), cursor);
}
void SetCursorFromSkin(Graphic& graphic, double player, const std::string& name)
{
    CheckPlayer(player);
    Actor::RefusableCopies refusable;
    graphic.SetCursorFromSkin(int32_t(player), name);
}
// Most getters here read public fields, while the setters go through engine setters. Position,
// size, pivot and scale are handed over as separate x and y values.
bool GetVisible(const Graphic& graphic)
{
    return graphic.visible;
}
void SetVisible(Graphic& graphic, bool visible)
{
    graphic.SetVisible(visible);
}
float GetRotation(const Graphic& graphic)
{
    return graphic.rotation;
}
void SetRotation(Graphic& graphic, float degrees)
{
    graphic.SetRotation(degrees);
}
Vector2 GetPosition(const Graphic& graphic)
{
    return graphic.position;
}
void SetPosition(Graphic& graphic, const Vector2& position)
{
    graphic.SetPosition(position.x, position.y);
}
Vector2 GetSize(Graphic& graphic)
{
    return graphic.GetSize();
}
void SetSize(Graphic& graphic, const Vector2& size)
{
    graphic.SetSize(size.x, size.y);
}
Vector2 GetPivot(const Graphic& graphic)
{
    return graphic.pivot;
}
void SetPivot(Graphic& graphic, const Vector2& pivot)
{
    graphic.SetPivot(pivot.x, pivot.y);
}
Vector2 GetScale(const Graphic& graphic)
{
    return graphic.scale;
}
void SetScale(Graphic& graphic, const Vector2& scale)
{
    graphic.SetScale(scale.x, scale.y);
}
// color, blendMode and hitTestMethod are read through engine getters but written straight to the
// fields; the two enums cross to scripts as integers.
Color GetColor(Graphic& graphic)
{
    return graphic.GetColor();
}
void SetColor(Graphic& graphic, const Color& color)
{
    graphic.color = color;
}
int32_t GetBlendMode(Graphic& graphic)
{
    return int32_t(graphic.GetBlendMode());
}
void SetBlendMode(Graphic& graphic, int32_t mode)
{
    graphic.blendMode = BlendMode(mode);
}
int32_t GetHitTestMethod(Graphic& graphic)
{
    return int32_t(graphic.GetHitTestMethod());
}
void SetHitTestMethod(Graphic& graphic, int32_t method)
{
    graphic.hitTestMethod = HitTestMethod(method);
}

// Actor types --------------------------------------------------------------------------

Vector2 CalcPositionInContainer(PointObject& point)
{
    return point.CalcPositionInContainer();
}
float CalcLength(Spline& spline)
{
    return spline.CalcLength();
}
Vector2 CalcPoint(Spline& spline, float distance)
{
    return spline.CalcPoint(distance);
}
float CalcOffset(Spline& spline, const Vector2& point)
{
    return spline.CalcOffset(point);
}
void AdjustTangents(Spline& spline)
{
    spline.AdjustTangents();
}
// Shared by Movie and Audio, which have file, action and flags of the same shape; the setter casts
// action to each class's own Action type.
template <class T> std::string GetFile(const T& actor)
{
    return actor.file;
}
template <class T> void SetFile(T& actor, FilePath file)
{
    // Only the text of the FilePath is kept, and it is moved out because file is taken by value.
    actor.file = std::move(file.text);
}
template <class T> int32_t GetAction(const T& actor)
{
    return int32_t(actor.action);
}
template <class T> void SetAction(T& actor, int32_t action)
{
    actor.action = typename T::Action(action);
}
template <class T> int32_t GetFlags(const T& actor)
{
    return int32_t(actor.flags);
}
// Flags cross as int32 and are stored as uint32. With the Audio constants, STREAMED together with
// LOOPED is 2 + 4 = 6.
template <class T> void SetFlags(T& actor, int32_t flags)
{
    actor.flags = uint32_t(flags);
}
// globalEnabled is a static of Audio, one value shared by every Audio, so RegisterAudio binds it
// as a static property rather than per instance.
bool GetAudioGlobalEnabled()
{
    return Audio::globalEnabled;
}
void SetAudioGlobalEnabled(bool enabled)
{
    Audio::globalEnabled = enabled;
}
int32_t GetGroup(const Audio& audio)
{
    return int32_t(audio.group);
}
void SetGroup(Audio& audio, int32_t group)
{
    // Groups 0 through 16 are accepted, which is seventeen values. 17 raises "Index out of bounds:
    // sound group 17" before the field is touched, and so does -1.
    if (group < 0 || group > 16)
        throw ScriptError("Index out of bounds: sound group " + std::to_string(group));
    audio.group = SoundGroupType(group);
}
float GetVolume(const Audio& audio)
{
    return audio.volume;
}
void SetVolume(Audio& audio, float volume)
{
    // Volume and pan are read from the fields but written through the engine setters.
    audio.SetVolume(volume);
}
float GetPan(const Audio& audio)
{
    return audio.pan;
}
void SetPan(Audio& audio, float pan)
{
    audio.SetPan(pan);
}
std::string GetWidgetName(const Gear& gear)
{
    return gear.widgetName;
}
void SetWidgetName(Gear& gear, std::string name)
{
    gear.widgetName = std::move(name);
}
std::string GetSplineName(const Gear& gear)
{
    return gear.splineName;
}
void SetSplineName(Gear& gear, std::string name)
{
    gear.splineName = std::move(name);
}

// GUI ----------------------------------------------------------------------------------

void DoFocusedInput(Control& control, const InputEvent& event)
{
    control.DoFocusedInput(event);
}
void DoModalInput(Control& control, const InputEvent& event)
{
    control.DoModalInput(event);
}
void DoOtherInput(Control& control, const InputEvent& event)
{
    control.DoOtherInput(event);
}
bool WantInput(Control& control)
{
    return control.WantInput();
}
bool WantFocus(Control& control)
{
    return control.WantFocus();
}
// The player index goes through the same 0-to-3 check as the cursor setters before it is cast.
bool IsHovered(Control& control, double player)
{
    CheckPlayer(player);
    return control.IsHovered(int32_t(player));
}
void SetFocus(Control& control)
{
    control.SetFocus();
}
void KillFocus(Control& control)
{
    control.KillFocus();
}
bool HasFocus(Control& control)
{
    return control.HasFocus();
}
bool GetTransparent(const Control& control)
{
    return control.transparent;
}
// Like enabled, transparent is read from the field and written through the engine setter.
void SetTransparent(Control& control, bool value)
{
    control.SetTransparent(value);
}
bool GetEnabled(const Control& control)
{
    return control.enabled;
}
void SetEnabled(Control& control, bool value)
{
    control.SetEnabled(value);
}
std::string GetVisualName(const SkinnedControl& control)
{
    return control.visualName;
}
void SetVisualName(SkinnedControl& control, std::string name)
{
    control.SetVisualName(name);
}
// Scene registers its own Update with this adapter, which calls Scene::Update on the scene with
// the time delta.
void UpdateScene(Scene& scene, int32_t timeDelta)
{
    scene.Update(timeDelta);
}
std::string GetControlClass(const Visual& visual)
{
    return visual.controlClass;
}
void SetControlClass(Visual& visual, std::string name)
{
    visual.controlClass = std::move(name);
}

// Buttons, sliders and edits, and the notifications scenes receive from them.
void OnButtonClick(Scene& scene, Button* button)
{
    scene.OnButtonClick(button);
}
void OnSliderChange(Scene& scene, Slider* slider)
{
    scene.OnSliderChange(slider);
}
void OnEditChange(Scene& scene, Edit* edit)
{
    scene.OnEditChange(edit);
}
// The button's text is a plain field, unlike Edit, whose text setter goes through SetText.
std::string GetButtonText(const Button& button)
{
    return button.text;
}
void SetButtonText(Button& button, std::string text)
{
    button.text = std::move(text);
}
// Read-only: RegisterButtons gives playerIndex a getter and no setter.
int32_t GetButtonPlayerIndex(const Button& button)
{
    return button.playerIndex;
}
float GetSliderValue(const Slider& slider)
{
    return slider.value;
}
// Only value goes through an engine setter; rangeMin, rangeMax and step are bound as raw fields.
void SetSliderValue(Slider& slider, float value)
{
    slider.SetValue(value);
}
std::string GetEditText(const Edit& edit)
{
    return edit.text;
}
void SetEditText(Edit& edit, std::string text)
{
    edit.SetText(text);
}

// Text actors: what Text and TextPresenter share through their look.
template <class T> std::string GetShownTextSource(const T& actor)
{
    // Each template is instantiated once per class in TextClass, so Text and TextPresenter get
    // separate adapters over their like-named members.
    return actor.GetText();
}
template <class T> void SetTextOf(T& actor, std::string text)
{
    actor.SetText(text);
}
template <class T> Color GetTextColor(const T& actor)
{
    return actor.textColor;
}
template <class T> void SetTextColor(T& actor, const Color& color)
{
    actor.textColor = color;
}
template <class T> Color GetShadowColor(const T& actor)
{
    return actor.shadowColor;
}
template <class T> void SetShadowColor(T& actor, const Color& color)
{
    actor.shadowColor = color;
}
template <class T> float GetFontSize(const T& actor)
{
    return actor.fontSize;
}
template <class T> void SetFontSize(T& actor, float size)
{
    actor.fontSize = size;
}
template <class T> int32_t GetHAlign(const T& actor)
{
    return int32_t(actor.hAlign);
}
template <class T> void SetHAlign(T& actor, int32_t align)
{
    actor.hAlign = HorizontalAlignment(align);
}
template <class T> int32_t GetVAlign(const T& actor)
{
    return int32_t(actor.vAlign);
}
template <class T> void SetVAlign(T& actor, int32_t align)
{
    actor.vAlign = VerticalAlignment(align);
}
// The default text is a static of TextPresenter and the instance argument is ignored, so setting
// defaultText on one presenter changes what every presenter's getter returns.
std::string GetDefaultText(const TextPresenter&)
{
    return TextPresenter::GetDefaultText();
}
void SetDefaultText(TextPresenter&, std::string text)
{
    TextPresenter::SetDefaultText(text);
}
TextPresenter* FindTextPresenter(Visual& visual)
{
    return visual.FindTextPresenter();
}

// Registers T with Graphic as its script base, a Make<T> constructor, deletion and the six shared
// text properties. It returns the binder so a caller can chain more, as RegisterTextPresenter adds
// defaultText. The template keyword is needed because the binder's type depends on T.
template <class T> ClassBinder<T> TextClass(Registrar& reg, const char* name)
{
    auto binder = reg.Class<T, Graphic>(name);
    binder.template Constructors<&Make<T>>()
        .Delete()
        .template Property<&GetShownTextSource<T>, &SetTextOf<T>>("text")
        .template Property<&GetTextColor<T>, &SetTextColor<T>>("textColor")
        .template Property<&GetShadowColor<T>, &SetShadowColor<T>>("shadowColor")
        .template Property<&GetFontSize<T>, &SetFontSize<T>>("fontSize")
        .template Property<&GetHAlign<T>, &SetHAlign<T>>("hAlign")
        .template Property<&GetVAlign<T>, &SetVAlign<T>>("vAlign");
    return binder;
}
} // namespace

void RegisterText(Registrar& reg)
{
    // Text gets only the shared set, with nothing chained on.
    TextClass<Text>(reg, "Text");
}

void RegisterTextPresenter(Registrar& reg)
{
    TextClass<TextPresenter>(reg, "TextPresenter").Property<&GetDefaultText, &SetDefaultText>("defaultText");
    // Skin pieces and folder markers: made and deleted by scripts.
    reg.Class<Sticker, Graphic>("Sticker").Constructors<&Make<Sticker>>().Delete();
    // Unlike Sticker, the two folder markers take Actor as their base, so scripts see no Graphic
    // members on them.
    reg.Class<FolderBegin, Actor>("FolderBegin").Constructors<&Make<FolderBegin>>().Delete();
    reg.Class<FolderEnd, Actor>("FolderEnd").Constructors<&Make<FolderEnd>>().Delete();
}

void RegisterAnimation(Registrar& reg)
{
    // The animators property comes from GetAnimators, and the animator collection is registered
    // right after AnimableObject and before Animator itself.
    reg.Class<AnimableObject, Object>("AnimableObject")
        .Method<&ApplyAnimators>("ApplyAnimators")
        .Method<&GetLastFrame>("GetLastFrameNumber")
        .Overload<&CaptureAll, &CaptureAllWith>("CaptureAll")
        .Property<&GetAnimators>("animators");
    RegisterAnimatorCollection(reg);
    // Scripts see no base of animators.
    reg.Class<Animator>("Animator")
        .Method<&GetAnimatorLastFrame>("GetLastFrameNumber")
        .Method<&GetKeyCount>("GetKeyCount")
        .Method<&RemoveKey>("RemoveKey")
        .Function<Raw<&FindEffectiveKey>>("FindEffectiveKey", "integer, integer|boolean, integer")
        .Function<Raw<&FindKey>>("FindKey", "integer, integer|boolean, integer")
        .Method<&GetFrameNumber>("GetFrameNumber")
        .Method<&GetAttributes>("GetAttributes")
        .Method<&CloneAnimator>("Clone")
        .Method<&Apply>("Apply")
        .Overload<&Capture, &CaptureWith>("Capture");
}

void RegisterActor(Registrar& reg)
{
    // Actor's script base is AnimableObject, so ApplyAnimators, CaptureAll and animators are
    // reachable on every actor. Kill, IsAlive and GetRootActor bind engine members directly, and
    // the rest go through the adapters above.
    reg.Class<Actor, AnimableObject>("Actor")
        .Constructors<&Make<Actor>>()
        .Delete()
        .Method<&Actor::Kill>("Kill")
        .Method<&Actor::IsAlive>("IsAlive")
        .Method<&Sweep>("Sweep")
        .Method<&Actor::GetRootActor>("GetRootActor")
        .Method<&CloneActor>("Clone")
        .Method<&CloneActorRecursive>("CloneRecursive")
        .Method<&Assign>("Assign")
        .Method<&AssignRecursive>("AssignRecursive")
        .Method<&AdoptChildren>("AdoptChildren")
        .Method<&GetCompletePath>("GetCompletePath")
        .Method<&SafeUpdate>("SafeUpdate")
        .Method<&Update>("Update")
        .Method<&HitTestInContext>("HitTestInContext")
        .Method<&HitTest>("HitTest")
        .Method<&CalcFullRenderContext>("CalcFullRenderContext")
        .Method<&TransformRenderContext>("TransformRenderContext")
        .Method<&CalcTransformMatrix>("CalcTransformMatrix")
        .Method<&CalcFullTransformMatrix>("CalcFullTransformMatrix")
        .Method<&Render>("Render")
        .Method<&RenderInContext>("RenderInContext")
        .Overload<&PlayFromMarker, &PlayFromFrame>("PlayAnimation")
        .Method<&StopAnimation>("StopAnimation")
        .Method<&FindChild>("FindChild")
        .Method<&OnBasePathChanged>("OnBasePathChanged")
        .Method<&GetAttribute>("GetAttribute")
        .Method<&SetAttribute>("SetAttribute")
        .Property<&IsPlaying>("playing")
        .Property<&IsStopped>("stopped")
        .Property<&GetCurrentTime, &SetCurrentTime>("currentTime")
        .Property<&GetCurrentFrame, &SetCurrentFrame>("currentFrame")
        .Property<&GetActorName, &SetActorName>("name")
        .Property<&GetTrigger, &SetTrigger>("trigger")
        .Property<&GetTag, &SetTag>("tag")
        .Property<&GetTotalActors>("totalActors")
        .Field<&Actor::attributes>("attributes")
        .Property<&GetBasePath, &SetBasePath>("basePath")
        .Property<&GetParent, &SetParent>("parent")
        .Field<&Actor::compound>("compound")
        .Property<&GetActors>("actors")
        .Property<&GetMarkers>("markers")
        .Property<&IsPresented>("presented");
}

void RegisterMarker(Registrar& reg)
{
    // Like Actor, Marker takes a constructor and deletion from scripts. frame and the ease
    // settings are raw fields, while the strings and the command go through adapters.
    reg.Class<Marker, Object>("Marker")
        .Constructors<&Make<Marker>>()
        .Delete()
        .Method<&CloneMarker>("Clone")
        .Property<&GetMarkerName, &SetMarkerName>("name")
        .Field<&Marker::frame>("frame")
        .Field<&Marker::easeInterpolation>("easeInterpolation")
        .Field<&Marker::easeParameters>("easeParameters")
        .Property<&GetCommand, &SetCommand>("command")
        .Property<&GetOtherMarkerName, &SetOtherMarkerName>("otherMarkerName");
}

void RegisterGraphics(Registrar& reg)
{
    reg.Class<Graphic, Actor>("Graphic")
        .Constructors<&Make<Graphic>>()
        .Delete()
        .Method<&GetDefaultSize>("GetDefaultSize")
        .Method<&SetCursor>("SetCursor")
        .Method<&SetCursorFromSkin>("SetCursorFromSkin")
        .Property<&GetVisible, &SetVisible>("visible")
        .Property<&GetRotation, &SetRotation>("rotation")
        .Property<&GetPosition, &SetPosition>("position")
        .Property<&GetSize, &SetSize>("size")
        .Property<&GetPivot, &SetPivot>("pivot")
        .Property<&GetScale, &SetScale>("scale")
        .Field<&Graphic::anchors>("anchors")
        .Property<&GetColor, &SetColor>("color")
        .Property<&GetBlendMode, &SetBlendMode>("blendMode")
        .Property<&GetHitTestMethod, &SetHitTestMethod>("hitTestMethod");
    // Called once Graphic is registered and before the classes below derive from it.
    RegisterLuaGraphic(reg);
    // Image and NineGrid share the GetTexturePath and SetTexturePath templates, instantiated per
    // class; Image's texture coordinates bind engine member functions directly.
    reg.Class<Image, Graphic>("Image")
        .Constructors<&Make<Image>>()
        .Delete()
        .Property<&GetTexturePath<Image>, &SetTexturePath<Image>>("texturePath")
        .Property<&Image::GetTexCoordForMins, &Image::SetTexCoordForMins>("texCoordForMins")
        .Property<&Image::GetTexCoordForMaxs, &Image::SetTexCoordForMaxs>("texCoordForMaxs");
    reg.Class<NineGrid, Graphic>("NineGrid")
        .Constructors<&Make<NineGrid>>()
        .Delete()
        .Property<&GetTexturePath<NineGrid>, &SetTexturePath<NineGrid>>("texturePath")
        .Field<&NineGrid::leftOffset>("leftOffset")
        .Field<&NineGrid::rightOffset>("rightOffset")
        .Field<&NineGrid::topOffset>("topOffset")
        .Field<&NineGrid::bottomOffset>("bottomOffset");
    // A gear is an actor, not a graphic: the engine's Gear draws nothing and
    // has no Graphic state, so a Graphic member called on one would read an
    // Actor as a Graphic.
    reg.Class<Gear, Actor>("Gear")
        .Constructors<&Make<Gear>>()
        .Delete()
        .Property<&GetWidgetName, &SetWidgetName>("widgetName")
        .Property<&GetSplineName, &SetSplineName>("splineName")
        .Field<&Gear::splineOffset>("splineOffset");
}

void RegisterPoints(Registrar& reg)
{
    // Unlike Graphic, whose position goes through a setter, PointObject exposes position and
    // anchor as raw fields.
    reg.Class<PointObject, Actor>("PointObject")
        .Constructors<&Make<PointObject>>()
        .Delete()
        .Method<&CalcPositionInContainer>("CalcPositionInContainer")
        .Field<&PointObject::position>("position")
        .Field<&PointObject::anchor>("anchor");
    // MeshPoint's uv field is exposed to scripts under the name UV.
    reg.Class<MeshPoint, PointObject>("MeshPoint")
        .Constructors<&Make<MeshPoint>>()
        .Delete()
        .Field<&MeshPoint::color>("color")
        .Field<&MeshPoint::uv>("UV");
    // SplinePoint adds nothing beyond what PointObject gives.
    reg.Class<SplinePoint, PointObject>("SplinePoint").Constructors<&Make<SplinePoint>>().Delete();
    reg.Class<Spline, Graphic>("Spline")
        .Constructors<&Make<Spline>>()
        .Delete()
        .Method<&CalcLength>("CalcLength")
        .Method<&CalcPoint>("CalcPoint")
        .Method<&CalcOffset>("CalcOffset")
        .Method<&AdjustTangents>("AdjustTangents");
}

void RegisterMovie(Registrar& reg)
{
    // The constants are plain numbers. PAUSE and LOOPED share the value 1, so scripts tell them
    // apart only by the property they are written to, action or flags.
    reg.Class<Movie, Graphic>("Movie")
        .Constant("PLAY", 0)
        .Constant("PAUSE", 1)
        .Constant("STOP", 2)
        .Constant("LOOPED", 1)
        .Constructors<&Make<Movie>>()
        .Delete()
        .Property<&GetAction<Movie>, &SetAction<Movie>>("action")
        .Property<&GetFlags<Movie>, &SetFlags<Movie>>("flags")
        .Property<&GetFile<Movie>, &SetFile<Movie>>("file");
}

void RegisterAudio(Registrar& reg)
{
    // CONTINUAL, STREAMED and LOOPED are 1, 2 and 4, distinct bits that can be combined, for
    // example 6 for STREAMED with LOOPED. STOP and CONTINUAL share the value 1.
    reg.Class<Audio, Actor>("Audio")
        .Constant("PLAY", 0)
        .Constant("STOP", 1)
        .Constant("CONTINUAL", 1)
        .Constant("STREAMED", 2)
        .Constant("LOOPED", 4)
        .Constructors<&Make<Audio>>()
        .Delete()
        .StaticProperty<&GetAudioGlobalEnabled, &SetAudioGlobalEnabled>("globalEnabled")
        .Property<&GetFile<Audio>, &SetFile<Audio>>("file")
        .Property<&GetFlags<Audio>, &SetFlags<Audio>>("flags")
        .Field<&Audio::fadeTime>("fadeTime")
        .Field<&Audio::priority>("priority")
        .Property<&GetAction<Audio>, &SetAction<Audio>>("action")
        .Property<&GetGroup, &SetGroup>("group")
        .Property<&GetVolume, &SetVolume>("volume")
        .Property<&GetPan, &SetPan>("pan");
}

void RegisterControls(Registrar& reg)
{
    reg.Class<Control, Graphic>("Control")
        .Constructors<&Make<Control>>()
        .Delete()
        .Method<&DoFocusedInput>("DoFocusedInput")
        .Method<&DoModalInput>("DoModalInput")
        .Method<&DoOtherInput>("DoOtherInput")
        .Method<&WantInput>("WantInput")
        .Method<&WantFocus>("WantFocus")
        .Method<&IsHovered>("IsHovered")
        .Method<&SetFocus>("SetFocus")
        .Method<&KillFocus>("KillFocus")
        .Method<&HasFocus>("HasFocus")
        .Property<&GetTransparent, &SetTransparent>("transparent")
        .Property<&GetEnabled, &SetEnabled>("enabled")
        .Field<&Control::defaultFocus>("defaultFocus")
        .Field<&Control::focusable>("focusable")
        .Field<&Control::modal>("modal");
    // Called right after Control is registered and before SkinnedControl derives from it.
    RegisterLuaControl(reg);
    reg.Class<SkinnedControl, Control>("SkinnedControl")
        .Constructors<&Make<SkinnedControl>>()
        .Delete()
        .Property<&GetVisualName, &SetVisualName>("visualName")
        .Field<&SkinnedControl::suppressSkin>("suppressSkin");
    // Scene already inherits the Control members through SkinnedControl, yet it binds
    // DoFocusedInput, DoModalInput, DoOtherInput, WantInput and WantFocus again. The same adapters
    // serve, since they accept a Scene as a Control.
    reg.Class<Scene, SkinnedControl>("Scene")
        .Constructors<&Make<Scene>>()
        .Delete()
        .Method<&UpdateScene>("Update")
        .Method<&DoFocusedInput>("DoFocusedInput")
        .Method<&DoModalInput>("DoModalInput")
        .Method<&DoOtherInput>("DoOtherInput")
        .Method<&WantInput>("WantInput")
        .Method<&WantFocus>("WantFocus")
        .Method<&OnButtonClick>("OnButtonClick")
        .Method<&OnSliderChange>("OnSliderChange")
        .Method<&OnEditChange>("OnEditChange");
    RegisterLuaScene(reg);
    // RootScene adds nothing beyond Scene's members but a constructor and deletion.
    reg.Class<RootScene, Scene>("RootScene").Constructors<&Make<RootScene>>().Delete();
}

void RegisterButtons(Registrar& reg)
{
    reg.Class<Button, SkinnedControl>("Button")
        .Constructors<&Make<Button>>()
        .Delete()
        .Property<&GetButtonText, &SetButtonText>("text")
        .Property<&GetButtonPlayerIndex>("playerIndex");
    reg.Class<Slider, SkinnedControl>("Slider")
        .Constructors<&Make<Slider>>()
        .Delete()
        .Field<&Slider::rangeMin>("rangeMin")
        .Field<&Slider::rangeMax>("rangeMax")
        .Field<&Slider::step>("step")
        .Property<&GetSliderValue, &SetSliderValue>("value");
    reg.Class<Edit, SkinnedControl>("Edit")
        .Constructors<&Make<Edit>>()
        .Delete()
        .Field<&Edit::maxLength>("maxLength")
        .Property<&GetEditText, &SetEditText>("text");
}

void RegisterVisual(Registrar& reg)
{
    // controlClass is a plain string field; FindTextPresenter returns whatever pointer the engine
    // search gives back.
    reg.Class<Visual, Graphic>("Visual")
        .Constructors<&Make<Visual>>()
        .Delete()
        .Method<&FindTextPresenter>("FindTextPresenter")
        .Property<&GetControlClass, &SetControlClass>("controlClass");
}
} // namespace Binding
} // namespace Qel

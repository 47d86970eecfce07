// The animation, actor, actor-type and GUI classes as scripts see them:
// every class with its base and every member, then what the members do.
#include "Bindings/BoundTypes.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::LuaTest;

// One expected class as scripts see it: its name under `Qel`, its base, and two space-separated
// lists of member names that the Lua `members` function checks.
struct ClassRow
{
    const char* name;
    // With an empty base the script expression becomes `getmetatable(c) == nil or (nil == nil and
    // getmetatable(c) ~= nil)`.
    const char* base; // "" for none
    // Each name is looked up with rawget on the class table itself, so a method counts only if the
    // class's own table holds it, not one reached through the base; `new_local` and `.call` are
    // raw keys like any other.
    const char* methods;
    // Each name must be a key of the class's `.get` table, that is, a readable variable of this
    // class; an empty string checks none.
    const char* variables;
};

// EveryClassHasItsBaseAndMembers walks these rows in order. A bound class or member that is added
// or renamed needs its row here, and a listed name the binding lacks shows up in that row's
// failure output.
const ClassRow Classes[] = {
    {"AnimableObject", "Object", "ApplyAnimators GetLastFrameNumber CaptureAll", "animators"},
    {"Animator", "",
     "GetLastFrameNumber GetKeyCount RemoveKey FindEffectiveKey FindKey GetFrameNumber GetAttributes Clone "
     "Apply Capture",
     ""},
    {"Actor", "AnimableObject",
     "new new_local .call delete Kill IsAlive Sweep GetRootActor Clone CloneRecursive Assign AssignRecursive "
     "AdoptChildren GetCompletePath SafeUpdate Update HitTestInContext HitTest CalcFullRenderContext "
     "TransformRenderContext CalcTransformMatrix CalcFullTransformMatrix Render RenderInContext "
     "PlayAnimation "
     "StopAnimation FindChild OnBasePathChanged GetAttribute SetAttribute",
     "playing stopped currentTime currentFrame name trigger tag totalActors attributes basePath parent "
     "compound "
     "actors markers presented"},
    {"Marker", "Object", "new new_local .call delete Clone",
     "name frame easeInterpolation easeParameters command otherMarkerName"},
    {"Graphic", "Actor", "new delete GetDefaultSize",
     "visible rotation position size pivot scale anchors color blendMode hitTestMethod"},
    {"Image", "Graphic", "new delete", "texturePath texCoordForMins texCoordForMaxs"},
    {"NineGrid", "Graphic", "new delete", "texturePath leftOffset rightOffset topOffset bottomOffset"},
    {"Gear", "Actor", "new delete", "widgetName splineName splineOffset"},
    {"PointObject", "Actor", "new delete CalcPositionInContainer", "position anchor"},
    {"MeshPoint", "PointObject", "new delete", "color UV"},
    {"SplinePoint", "PointObject", "new delete", ""},
    {"Spline", "Graphic", "new delete CalcLength CalcPoint CalcOffset AdjustTangents", ""},
    {"Movie", "Graphic", "new delete", "action flags file"},
    {"Audio", "Actor", "new delete", "globalEnabled file flags fadeTime priority action group volume pan"},
    {"Control", "Graphic",
     "new delete DoFocusedInput DoModalInput DoOtherInput WantInput WantFocus IsHovered SetFocus KillFocus "
     "HasFocus",
     "transparent enabled defaultFocus focusable modal"},
    {"SkinnedControl", "Control", "new delete", "visualName suppressSkin"},
    {"Scene", "SkinnedControl",
     "new delete Update DoFocusedInput DoModalInput DoOtherInput WantInput WantFocus OnButtonClick "
     "OnSliderChange OnEditChange",
     ""},
    {"RootScene", "Scene", "new new_local .call delete", ""},
    {"Button", "SkinnedControl", "new new_local .call delete", "text playerIndex"},
    {"Slider", "SkinnedControl", "new new_local .call delete", "rangeMin rangeMax step value"},
    {"Edit", "SkinnedControl", "new new_local .call delete", "maxLength text"},
    {"Visual", "Graphic", "new delete FindTextPresenter", "controlClass"},
    {"Text", "Graphic", "new delete", "text textColor shadowColor fontSize hAlign vAlign"},
    {"TextPresenter", "Graphic", "new delete",
     "text defaultText textColor shadowColor fontSize hAlign vAlign"},
    {"Sticker", "Graphic", "new delete", ""},
    {"FolderBegin", "Actor", "new delete", ""},
    {"FolderEnd", "Actor", "new delete", ""},
    // Particles and distortion meshes.
    {"DistortionMesh", "Graphic", "new new_local .call delete", "numRows numCols texturePath"},
    {"ParticleEmitter", "Graphic", "new new_local .call delete",
     "globalEnabled shape emissionType particlesLinkage number speed blendMode windDirection windAmount "
     "gravityDirection gravityAmount orientation direction life velocity zoom aspectRatio spin "
     "angularVelocity randMotionRadius randMotionSpeed"},
    {"ParticleTemplate", "Actor", "new new_local .call delete",
     "scale aspectRatio velocity spin angularVelocity randMotionRadius randMotionSpeed windAmount "
     "gravityAmount color texturePath"},
};

// Each test gets its own Lua state; `Check` runs script and expected-output pairs on it.
class SceneClassesTest : public ::testing::Test
{
protected:
    void Check(std::initializer_list<QelTest::ScriptCase> cases) { lua.Check(cases); }

    // Declared before `lua`, so it is built first and destroyed last, and covers the whole life of
    // the Lua state.
    QelTest::ThrowingReports reports;
    LuaTest lua;
};

TEST_F(SceneClassesTest, EveryClassHasItsBaseAndMembers)
{
    // Defines a global `members(class, methods, variables)` that returns the listed names the
    // class lacks, joined by spaces, or an empty string when none are missing. `rawget(class,
    // '.get') or {}` means a class with no getter table reports every listed variable instead of
    // raising an error.
    lua.Run(
        "function members(class, methods, variables)\n"
        "  local missing = {}\n"
        "  for m in methods:gmatch('%S+') do if rawget(class, m) == nil then missing[#missing + 1] = m end "
        "end\n"
        "  for v in variables:gmatch('%S+') do if rawget(rawget(class, '.get') or {}, v) == nil then "
        "missing[#missing + 1] = v end end\n"
        "  return table.concat(missing, ' ')\n"
        "end");
    // For each row the script prints three values: the base check, the class's tolua type name
    // with its first six characters cut off, and the missing-member list.
    for (const ClassRow& row : Classes)
    {
        // The base goes into the script as Lua source, either `Qel.<base>` or the literal `nil`.
        const std::string base = *row.base ? std::string("Qel.") + row.base : "nil";
        // The expected line is "true", the class's `Qel::` name, a space, and an empty missing
        // list. `<< row.name` names the row that failed.
        EXPECT_EQ("true Qel::" + std::string(row.name) + " \n",
                  lua.Run(std::string("local c = Qel.") + row.name + " out(getmetatable(c) == " + base +
                          " or (" + base +
                          " == nil and getmetatable(c) ~= nil), tolua.type(c):sub(7), members(c, '" +
                          row.methods + "', '" + row.variables + "'))"))
            << row.name;
    }
    // Constants of the class tables.
    EXPECT_EQ("0 1 2 1 0 1 1 2 4\n",
              lua.Run("local M, A = Qel.Movie, Qel.Audio\n"
                      "out(M.PLAY, M.PAUSE, M.STOP, M.LOOPED, A.PLAY, A.STOP, A.CONTINUAL, "
                      "A.STREAMED, A.LOOPED)"));
}

// What the reference's scene-file tables are made from: each class's own
// names with how files write them, a new object's values and animators.
TEST_F(SceneClassesTest, TheReferenceKnowsEachClassesSceneFileNames)
{
    // `SceneClasses()` returns class records with name, properties (name, type, animator,
    // readOnly), defaults, collections, abstract, fields and keys. The loop collects faults: a
    // property whose type text contains 'unknown', or a class named with 'Animator<' that has no
    // keys. The empty first line means there are none. Graphic's Position is a "vector [ x y ]"
    // defaulting to zeros and driven by TypedAnimator<Vector2>. Actor's collections come in the
    // order Actors, Markers. The abstract Animator has no defaults. The float and colour animators
    // share four fields and differ only in their key text.
    EXPECT_EQ(
        "\n"
        "vector [ x y ] [ 0.00000 0.00000 ] Qel::TypedAnimator<Qel::Vector2> false\n"
        "Actors Qel::Actor Markers Qel::Marker\n"
        "true nil\n"
        "false Property Frames Attributes Keys number\n"
        "false Property Frames Attributes Keys colour 0xAARRGGBB\n",
        lua.Run(
            "local classes = debug.getregistry()['Qel.Reference'].SceneClasses()\n"
            "local byName, faults = {}, {}\n"
            "for _, class in ipairs(classes) do\n"
            "  byName[class.name] = class\n"
            // Every type has the words files write it with...
            "  for _, p in ipairs(class.properties) do\n"
            "    if p.type:find('unknown') then faults[#faults + 1] = class.name .. '.' .. p.name end\n"
            "  end\n"
            // ...and every animator a property it drives, so that its fields are known.
            "  if class.name:find('Animator<') and not class.keys then faults[#faults + 1] = class.name "
            "end\n"
            "end\n"
            "out(table.concat(faults, ' '))\n"
            "local graphic = byName['Qel::Graphic']\n"
            "for _, p in ipairs(graphic.properties) do\n"
            "  if p.name == 'Position' then out(p.type, graphic.defaults.Position, p.animator, p.readOnly) "
            "end\n"
            "end\n"
            "local actor = byName['Qel::Actor'].collections\n"
            "out(actor[1].name, actor[1].item, actor[2].name, actor[2].item)\n"
            "out(byName['Qel::Animator'].abstract, byName['Qel::Animator'].defaults)\n"
            "for _, name in ipairs({ 'Qel::TypedAnimator<float>', 'Qel::TypedAnimator<Qel::Color>' }) do\n"
            "  local a = byName[name] out(a.abstract, table.concat(a.fields, ' '), a.keys)\n"
            "end"));
    // The input names exist once the application has started.
    EXPECT_EQ("false Input: the input system needs the game window (Application.Startup)\n",
              lua.Run("out(pcall(debug.getregistry()['Qel.Reference'].Input))"));
}

// Builds root → a → b, setting `compound = true` on each parent before Add. totalActors is 3
// because it counts root itself. FindChild finds 'b' at any depth and 'a/b' by path. With false it
// searches only direct children and gives nil. For a missing name it returns nil followed by the
// unfound name, which out prints as "nil zz".
TEST_F(SceneClassesTest, ActorsReadWriteAndCallThrough)
{
    // Worked numbers: frame 20 reads as currentTime 1000 and PlayAnimation(3) as 150, that is 50
    // per frame. attributes = 5 sets the bits of 4 and 1, so GetAttribute(4) is true and
    // GetAttribute(2) false; SetAttribute(2, true) makes 7. b's complete path takes root's
    // basePath and also returns the bare name. A recursive clone of a has 2 actors (itself and b)
    // and no parent. Kill then Sweep drops b, leaving a empty and root with 2.
    Check({
        {"root = Qel.Actor() root.compound = true root.name = 'root' a = Qel.Actor.new() a.name = 'a' "
         "a.compound = true root.actors:Add(a)\n"
         "b = Qel.Actor.new() b.name = 'b' a.actors:Add(b)\n"
         "out(root.totalActors, rawequal(b.parent, a), rawequal(b:GetRootActor(), root), root.stopped, "
         "root.playing)",
         "3 true true true false\n"},
        // By name at any depth, by path, non-recursive, missing.
        {"out(rawequal(root:FindChild('b'), b), rawequal(root:FindChild('a/b'), b), root:FindChild('b', "
         "false), "
         "root:FindChild('zz'))",
         "true true nil nil zz\n"},
        {"root.currentFrame = 20 out(root.currentTime) root:PlayAnimation(3) out(root.currentTime, "
         "root.playing, "
         "root.stopped) root:StopAnimation() out(root.playing)",
         "1000\n150 true false\nfalse\n"},
        {"root.tag, root.trigger, root.attributes = 't', 'go', 5 out(root.tag, root.trigger, "
         "root:GetAttribute(4), "
         "root:GetAttribute(2)) root:SetAttribute(2, true) out(root.attributes)",
         "t go true false\n7\n"},
        {"root.basePath = 'data/' out(root.basePath, b:GetCompletePath('x.png'))",
         "data/ data/x.png x.png\n"},
        // Copies own nothing; the script hands them on or takes them over.
        {"local c = a:CloneRecursive() out(c.name, c.totalActors, c.parent) tolua.takeownership(c)",
         "a 2 nil\n"},
        {"b:Kill() out(b:IsAlive()) a:Sweep() out(a.actors.count, root.totalActors)", "false\n0 2\n"},
        {"local m = Qel.Matrix32 and a:CalcFullTransformMatrix() out(m._11, m._22) "
         "local ctx = a:TransformRenderContext(a:CalcFullRenderContext()) out(ctx.color.a)",
         "1 1\n255\n"},
    });
}

// Value members such as position, easeParameters and zoom come back as copies, so writing a field
// of the copy changes nothing until the whole value is assigned back.
TEST_F(SceneClassesTest, GraphicsMarkersAndActorTypes)
{
    // Worked numbers: p.x = 5 on the copy leaves g.position.x at 0. A spline through SplinePoints
    // at (0,0) and (30,40) has length 50 (a 3-4-5 triangle). CalcPoint(25) lands halfway, at x 15,
    // and the end point's offset is 50. Audio's globalEnabled is one value shared by all
    // instances, so a2 reads a1's false; it is reset to true for later cases. A sound group of 17
    // and a player index of 4 are rejected as out of bounds. The alignment constants are globals,
    // not under `Qel`.
    Check({
        {"local g = Qel.Graphic() local p = g.position p.x = 5 out(g.position.x) g.position = Qel.Vector2(7, "
         "8) "
         "out(g.position.x, g.position.y)\n"
         "g.size = Qel.Vector2(100, 50) g.scale = Qel.Vector2(2, 2) g.rotation = 90 g.visible = false "
         "out(g.size.x, g.scale.y, g.rotation, g.visible)\n"
         "g.color = Qel.Color(1, 2, 3, 4) g.blendMode = Qel.BLEND_ADD g.hitTestMethod = Qel.HIT_TEST_ALPHA "
         "g.anchors = Qel.ANCHOR_LEFT out(g.color.b, g.blendMode, g.hitTestMethod, g.anchors)",
         "0\n7 8\n100 2 90 false\n3 2 2 1\n"},
        {"local m = Qel.Marker() m.name, m.frame, m.command, m.otherMarkerName = 'x', 4, Qel.MARKER_GOTO, "
         "'y'\n"
         "local e = m.easeParameters e.t0 = 0.5 m.easeParameters = e m.easeInterpolation = true\n"
         "local c = m:Clone() out(c.name, c.frame, c.command, c.otherMarkerName, c.easeParameters.t0, "
         "c.easeInterpolation) c:delete()",
         "x 4 2 y 0.5 true\n"},
        {"local i = Qel.Image() i.texCoordForMaxs = Qel.Vector2(0.5, 1) out(i.texCoordForMaxs.x, "
         "i.texturePath)\n"
         "local n = Qel.NineGrid() n.leftOffset = 3 out(n.leftOffset)\n"
         "local gear = Qel.Gear() gear.widgetName, gear.splineName, gear.splineOffset = 'w', 's', 0.25 "
         "out(gear.widgetName, gear.splineName, gear.splineOffset)",
         "0.5 \n3\nw s 0.25\n"},
        {"local s = Qel.Spline() s.compound = true local p1, p2 = Qel.SplinePoint.new(), "
         "Qel.SplinePoint.new() "
         "p2.position = Qel.Vector2(30, 40) s.actors:Add(p1) s.actors:Add(p2)\n"
         "out(s:CalcLength(), s:CalcPoint(25).x, s:CalcOffset(Qel.Vector2(30, 40)))",
         "50 15 50\n"},
        {"local a1, a2 = Qel.Audio(), Qel.Audio() a1.globalEnabled = false out(a2.globalEnabled) "
         "a2.globalEnabled = true\n"
         "a1.group = Qel.SOUND_GROUP_SFX a1.volume = 0.5 a1.file = 'x.ogg' a1.flags = Qel.Audio.LOOPED "
         "out(a1.group, a1.volume, a1.file, a1.flags)\n"
         "out(select(2, pcall(function() a1.group = 17 end)))",
         "false\n7 0.5 x.ogg 4\ntest:3: Qel.Audio.group: Index out of bounds: sound group 17\n"},
        {"local mv = Qel.Movie() mv.file, mv.flags, mv.action = 'a.ogv', 1, Qel.Movie.STOP out(mv.file, "
         "mv.flags, "
         "mv.action)",
         "a.ogv 1 2\n"},
        {"local c = Qel.Control() c.modal, c.enabled = true, false out(c.modal, c.enabled, c:HasFocus(), "
         "c:WantFocus())\n"
         "out(select(2, pcall(c.IsHovered, c, 4)))\n"
         "local sc = Qel.SkinnedControl() sc.visualName = 'Panel' out(sc.visualName)\n"
         "local v = Qel.Visual() v.controlClass = 'Qel::Button' out(v.controlClass)",
         "true false false false\ntest:2: Qel.Control.IsHovered: Index out of bounds: player 4\nPanel\n"
         "Qel::Button\n"},
        {"local t = Qel.Text() t.text, t.fontSize, t.hAlign, t.vAlign = 'hi', 12, ALIGN_HORIZONTAL_RIGHT, "
         "ALIGN_VERTICAL_BOTTOM t.textColor = Qel.Color(1, 2, 3) out(t.text, t.fontSize, t.hAlign, t.vAlign, "
         "t.textColor.g)\n"
         "local v = Qel.Visual() out(v:FindTextPresenter()) local p = Qel.TextPresenter.new() p.text = 'x' "
         "v.actors:Add(p) out(rawequal(v:FindTextPresenter(), p), v:FindTextPresenter().text)",
         "hi 12 2 2 2\nnil\ntrue x\n"},
    });
}

// Buttons, sliders and edits, and what they tell a script's scene.
TEST_F(SceneClassesTest, ButtonsSlidersAndEdits)
{
    // A new Button reads playerIndex -1 and is focusable. A slider value of 7 above rangeMax 1
    // reads back unchanged, while maxLength 3.9 reads 3. In the scene case, two equal writes of a
    // slider value give two slider lines, but two equal edit texts give one. Calling through the
    // base table `Qel.Scene.OnButtonClick` still reaches the script's method. A control of the
    // wrong class is an argument error naming both classes.
    Check({
        {"local b = Qel.Button() b.text = 'Go' out(b.text, b.playerIndex, b.focusable)", "Go -1 true\n"},
        {"local s = Qel.Slider() s.rangeMin, s.rangeMax, s.step = -1, 1, 0.5 s.value = 7\n"
         "out(s.rangeMin, s.rangeMax, s.step, s.value)\n"
         "local e = Qel.Edit() e.maxLength = 3.9 e.text = 'abc' out(e.maxLength, e.text)",
         "-1 1 0.5 7\n3 abc\n"},
        {"scene = Qel.Lua__Scene.new()\n"
         "scene:tolua__set_instance({\n"
         "  OnSliderChange = function(self, s) out('slider', tolua.type(s), s.value) end,\n"
         "  OnEditChange = function(self, e) out('edit', tolua.type(e), e.text) end,\n"
         "  OnButtonClick = function(self, b) out('click', tolua.type(b)) end})\n"
         "local s = Qel.Slider.new() scene.actors:Add(s) s.value = 3 s.value = 3\n"
         "local e = Qel.Edit.new() scene.actors:Add(e) e.text = 'ab' e.text = 'ab'\n"
         "scene:OnButtonClick(nil) Qel.Scene.OnButtonClick(scene, Qel.Button())\n"
         "out(select(2, pcall(scene.OnSliderChange, scene, Qel.Edit())))\n"
         "scene:delete()",
         "slider Qel::Slider 3\nslider Qel::Slider 3\nedit Qel::Edit ab\nclick nil\nclick Qel::Button\n"
         "test:9: Qel.Scene.OnSliderChange: argument #2 must be a Qel::Slider, got Qel::Edit\n"},
    });
}

// Worked numbers: a new emitter reads shape 0, emissionType 2, linkage 1, 100 particles and speed
// 1. After the writes it reads AREA 3, INNER 1, ROOT 0, 20, 0.5 and BLEND_ADD 2. life becomes the
// pair (2, 0.5). zoom.median stays 1 because `z` is a copy. A new DistortionMesh is 2×2 cells with
// (2+1)·(2+1) = 9 points, and the middle one, index 4, is named "1;1". After 3×4 the count stays 9
// until Update, which makes (3+1)·(4+1) = 20, with the last point named "3;4".
TEST_F(SceneClassesTest, ParticlesAndMeshesReadWriteAndCallThrough)
{
    // Each case's expected text holds one line per `out` call, its values separated by spaces.
    Check({
        // Defaults read back, then values written through to the engine.
        {"local e = Qel.ParticleEmitter() out(e.shape, e.emissionType, e.particlesLinkage, e.number, "
         "e.speed, "
         "e.blendMode, e.gravityDirection.median, e.orientation.variation, e.life.median, e.velocity.median, "
         "e.randMotionRadius.median)\n"
         "e.shape, e.emissionType, e.particlesLinkage = Qel.EMITTER_AREA, Qel.EMISSION_INNER, "
         "Qel.PARTICLES_LINKAGE_ROOT e.number, e.speed, e.blendMode = 20, 0.5, Qel.BLEND_ADD\n"
         "e.life = Qel.RandomPair(2, 0.5) local z = e.zoom z.median = 9 out(e.shape, e.emissionType, "
         "e.particlesLinkage, e.number, e.speed, e.blendMode, e.life.median, e.life.variation, "
         "e.zoom.median)",
         "0 2 1 100 1 0 90 360 1 100 20\n3 1 0 20 0.5 2 2 0.5 1\n"},
        // Values outside the constants pass through.
        {"local e = Qel.ParticleEmitter() e.shape = 7 e.emissionType = -1 out(e.shape, e.emissionType)",
         "7 -1\n"},
        // One value for every emitter.
        {"local e1, e2 = Qel.ParticleEmitter(), Qel.ParticleEmitter() e1.globalEnabled = false "
         "out(e2.globalEnabled) e2.globalEnabled = true out(e1.globalEnabled)",
         "false\ntrue\n"},
        {"local t = Qel.ParticleTemplate() out(t.scale, t.aspectRatio, t.velocity, t.spin, "
         "t.angularVelocity, "
         "t.randMotionRadius, t.randMotionSpeed, t.windAmount, t.gravityAmount, t.color.a, t.texturePath)\n"
         "t.scale, t.windAmount, t.gravityAmount = 2, 0.25, 3 t.color = Qel.Color(1, 2, 3, 4) "
         "out(t.scale, t.windAmount, t.gravityAmount, t.color.r, t.color.a)",
         "1 1 1 1 1 1 1 1 1 255 \n2 0.25 3 1 4\n"},
        // The grid follows its size at the next update.
        {"local m = Qel.DistortionMesh() out(m.numRows, m.numCols, m.actors.count, m.actors:Get(4).name, "
         "m.texturePath)\n"
         "m.numRows, m.numCols = 3, 4 out(m.actors.count) m:Update(1) out(m.actors.count, "
         "m.actors:Get(19).name, tolua.type(m.actors:Get(0)))",
         "2 2 9 1;1 \n9\n20 3;4 Qel::MeshPoint\n"},
        // Objects come back as their own classes.
        {"local g = Qel.Graphic() g.compound = true g.actors:Add(Qel.ParticleEmitter.new()) "
         "g.actors:Add(Qel.DistortionMesh.new()) out(tolua.type(g.actors:Get(0)), "
         "tolua.type(g.actors:Get(1)))",
         "Qel::ParticleEmitter Qel::DistortionMesh\n"},
    });
}

// Every rejected call surfaces as a Lua error whose text starts with the chunk name `test` and the
// line within the chunk, then names the class and member.
TEST_F(SceneClassesTest, OutOfContractCallsAreScriptErrors)
{
    // Adding an actor to its own child, making an ancestor a child, self-parenting and adopting an
    // ancestor's children all fail with the same cycle message. A new Trigger animator has no
    // keys. Capture(root, 3) adds one key at frame 3, which FindKey and FindEffectiveKey then
    // report as found at index 0. Collection indexes must be below count for Get and at most count
    // for Insert. count accepts 0..268435455, and GetFirst on an empty collection is out of
    // bounds.
    Check({
        {"root = Qel.Actor() root.compound = true a = Qel.Actor.new() a.compound = true root.actors:Add(a)\n"
         "out(select(2, pcall(a.actors.Add, a.actors, root)))\n"
         "out(select(2, pcall(function() root.parent = a end)))\n"
         "out(select(2, pcall(function() a.parent = a end)))\n"
         "out(select(2, pcall(a.AdoptChildren, a, root)))",
         "test:2: Qel.ActorCollection.Add: Actor can't be added to itself or to its descendant\n"
         "test:3: Qel.Actor.parent: Actor can't be added to itself or to its descendant\n"
         "test:4: Qel.Actor.parent: Actor can't be added to itself or to its descendant\n"
         "test:5: Qel.Actor.AdoptChildren: Actor can't be added to itself or to its descendant\n"},
        {"local anim = root.animators:Create('Trigger') out(anim:GetKeyCount())\n"
         "out(select(2, pcall(anim.GetFrameNumber, anim, 0)))\n"
         "anim:Capture(root, 3) out(anim:GetKeyCount(), anim:GetFrameNumber(0), anim:FindKey(3, 9))\n"
         "out(anim:FindEffectiveKey(10, 0)) out(select(2, pcall(anim.RemoveKey, anim, 1)))",
         "0\ntest:2: Qel.Animator.GetFrameNumber: Index out of bounds: key 0 (count 0)\n1 3 true 0\ntrue 0\n"
         "test:4: Qel.Animator.RemoveKey: Index out of bounds: key 1 (count 1)\n"},
        {"local kids = root.actors\n"
         "out(select(2, pcall(kids.Get, kids, 1)), select(2, pcall(kids.Insert, kids, 3, Qel.Actor())))\n"
         "out(select(2, pcall(function() kids.count = -1 end)))\n"
         "local empty = Qel.Actor().actors out(select(2, pcall(empty.GetFirst, empty)))\n"
         "out(select(2, pcall(kids.Remove, kids, Qel.Actor())))",
         "test:2: Qel.ActorCollection.Get: Index out of bounds: 1 (count 1) "
         "test:2: Qel.ActorCollection.Insert: Index out of bounds: 3 (count 1)\n"
         "test:3: Qel.ActorCollection.count: count -1 is outside 0..268435455\n"
         "test:4: Qel.ActorCollection.GetFirst: Index out of bounds: 0 (count 0)\n"
         "test:5: Qel.ActorCollection.Remove: Index out of bounds: the object is not in the collection\n"},
    });
}
} // namespace

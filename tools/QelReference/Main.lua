-- Writes docs/QEL_REFERENCE.md from the Qel module itself: every class with
-- its base, constructors, members, operators, fields and constants, each
-- member with what it takes and gives; the module's functions and constants;
-- the engine's globals; the names scene files may use in each class; the
-- input devices' names and the bindings a game starts with. Everything is
-- sorted, so the same engine always gives the same text.
--
-- Run it from this directory: cd tools/QelReference && ../../build/release/brisko

local registry = debug.getregistry()
-- What the engine tells the reference beyond its tables (Bindings/ReferenceBindings.cpp).
local engine = registry['Qel.Reference']
-- The input devices and the players' bindings exist once the application has started.
Qel.Application:GetInstance():Startup()

-- Words of our own, only where a member's types do not say what it does.
-- Each must name a member the module has; the tool stops otherwise.
local notes = {
    ['Qel.Color'] = 'Takes `r, g, b, a` as bytes 0..255 (`a` 255, opaque, when left out); a larger number keeps ' ..
        'its low 8 bits. Scene files write a colour as one number 0xAARRGGBB, but `Qel.Color(0xFF80C0FF)` ' ..
        'is red (`r` = 0xFF, `g` and `b` 0): split such a number into its bytes, `Qel.Color(0x80, 0xC0, 0xFF, 0xFF)`.',
    ['Qel.Rand'] = '`Qel.Rand(n, channel)` gives 0..n-1 from the channel (games use channel 0). Any other ' ..
        'arguments, one number included, give the first form: the next raw draw of channel 0, 0..65535.',
    ['Qel.Random'] = 'A fresh seed (from the clock and the thread), not a number in a range, whatever the ' ..
        'arguments (`Qel.Random(10)` too); use it with ' ..
        '`Qel.SetRand(seed, channel)`, and `Qel.Rand(n, channel)` for numbers.',
    ['Qel.SetRand'] = 'seed, channel.',
    ['Qel.Actor.PlayAnimation'] = 'The name of one of the actor\'s markers (nothing happens without one of that ' ..
        'name), or a frame of its timeline (20 frames a second).',
    ['Qel.RandomPair'] = 'median, variation: a value drawn from it is median ± variation. A field whose type ' ..
        'is `number` takes no pair: given one, it stores 0.',
    ['Qel.SoundSystem.CreateSuspendedSound'] = 'group (`SOUND_GROUP_` constant), path of the sound file. Gives ' ..
        'the handle of a paused sound, 0 when the group is unknown or full or the file cannot be played: ' ..
        '`ResumeSound(handle, 0)` starts it.',
    ['Qel.SoundSystem.CreateSuspendedMusic'] = 'As `CreateSuspendedSound`, streamed from the file.',
    ['Qel.SoundSystem.ResumeSound'] = 'handle, fade time in seconds (0: at once).',
    ['Qel.SoundSystem.PauseSound'] = 'handle, fade time in seconds (0: at once).',
    ['Qel.SoundSystem.StopSound'] = 'handle, fade time in seconds (0: at once; the handle ends).',
    ['Qel.SoundSystem.SetSoundVolume'] = 'handle, volume, fade time in seconds.',
    ['Qel.Lua__ProfileSystem.tolua__set_instance'] = 'Always a script error: no object is a `Lua__ProfileSystem`.',
    ['Qel.Lua__ProfileSystem.ProfileSystem__GetProfilePath'] = 'Always a script error, as `tolua__set_instance`.',
    ['Qel.VirtualInputDevice.Bind'] = 'component of this device, device type, component of that device: the ' ..
        'names of [Input names](#input-names). A component this device lacks is a script error at once; a ' ..
        'component the other device lacks stops the game at the next frame (see [Input names](#input-names)).',
    ['Qel.Sin'] = 'The angle in radians (`Qel.DegreesToRadians` turns degrees, which `rotation` uses, into them).',
    ['Qel.Cos'] = 'The angle in radians.',
    ['Qel.Tan'] = 'The angle in radians.',
    ['Qel.ATan'] = 'Gives radians; with two arguments, `Qel.ATan(y, x)`, the angle of the point (x, y): ' ..
        '`Qel.ATan(1, 0)` is π/2.',
    ['Qel.Round'] = 'The nearest whole number, halves rounded up: `Qel.Round(2.5)` is 3, `Qel.Round(-2.5)` is -2.',
    ['Qel.Graphic.rotation'] = 'degrees, clockwise on the screen, about the `pivot` point (a fraction of ' ..
        'the size: 0, 0 the top left corner, the default).',
    ['Qel.CreateSceneFromFile'] = 'path of the scene file; or a folder and a file name in it, read as ' ..
        '`Qel.ConcatPaths(folder, name)`. Gives the new tree, which the script adds somewhere or deletes. The ' ..
        'path does not come back as an extra result.',
    ['Qel.LoadSceneFromFile'] = 'the actor to fill, then the path as for `CreateSceneFromFile`.',
    ['Qel.Application.LoadSkin'] = 'path of the skin scene file (its images are found from its folder); or a ' ..
        'folder and a file name: the file `Qel.ConcatPaths(folder, name)`, whose images are found from that ' ..
        'folder, not from the file\'s own. Replaces the skin; controls that already show a piece keep it.',
    ['Qel.SoundSystem.SetGroupVolume'] = 'group (`SOUND_GROUP_` constant), volume from 0 to 1 (beyond, the ' ..
        'nearer end; 1 at start), fade time in seconds (0: at once). The groups form a tree: `MASTER` over ' ..
        '`MUSIC`, `AMBIENT`, `SFX` and `UI`, each over its `_SUB_` groups; a group\'s volume scales every ' ..
        'group and sound below it.',
    ['Qel.Slider.value'] = 'Kept as it is set, outside `rangeMin` to `rangeMax` too; every setting calls the ' ..
        'parent scene\'s `OnSliderChange`, also when the value stays the same.',
    ['Qel.Slider.step'] = 'What one "INCREASE" or "DECREASE" adds or takes away (the result kept in the range); ' ..
        'a drag ignores it.',
    ['Qel.SoundSystem.GetGroupVolume'] = 'group. The volume now, part of the way through a running fade.',
    ['Qel.SoundSystem.SetMasterVolume'] = 'volume from 0 to 1, for all sound; apart from the groups: ' ..
        '`GetGroupVolume(SOUND_GROUP_MASTER)` does not change with it.',
    ['Qel.Localize'] = 'key. The text of the dictionary that `Application.Startup` read from "Dictionary.txt"; ' ..
        'the key itself when the dictionary has no text or an empty one for it, or before `Startup`. The key ' ..
        'comes back as the second result, so `Print(Qel.Localize(key))` prints the key (see ' ..
        '[SCRIPTING.md](SCRIPTING.md#the-dictionary-a-game-in-two-languages)).',
    ['Qel.Text'] = 'A `text` that begins with `$` shows the dictionary\'s text for the rest, its key. There is ' ..
        'no `fontName` field: `Qel.ClassRegistry:FindClass(text.className):FindProperty(\'FontName\')` gives ' ..
        'the property, whose `SetValue(text, name)` sets the font (see [SCRIPTING.md](SCRIPTING.md#fonts)).',
    ['Qel.TextPresenter'] = 'As `Qel.Text`: a `$` key in `text` shows the dictionary\'s text, and the font is ' ..
        'set through the property `FontName` of `Qel::TextPresenter`.',
    ['Qel.InputEvent.IsButtonDown'] = 'device type, component of that device: a press, ' ..
        '`event:IsButtonDown(\'KEYBOARD\', \'ESCAPE\')` or `event:IsButtonDown(\'MOUSE\', \'LEFT_BUTTON\')` ' ..
        '(the names of [Input names](#input-names)); `IsVirtualButtonDown(component)` asks the player\'s device.',
    ['Qel.InputEvent.IsButtonUp'] = 'device type, component, as `IsButtonDown`.',
    ['Qel.InputEvent.IsButtonRepeat'] = 'device type, component, as `IsButtonDown`.',
    ['Qel.InputEvent.IsButtonDownOrRepeat'] = 'device type, component, as `IsButtonDown`.',
    ['Qel.Control.modal'] = 'true: the controls after this one in the root scene\'s tree (the scenes behind ' ..
        'it) take no focus, from the pointer or from "NEXT" and "PREVIOUS", no press and no `DoModalInput`; ' ..
        'their `DoOtherInput` still hears every event.',
    ['Qel.ReadApplicationData'] = 'The object `SaveApplicationData` wrote, the script\'s to delete; nil when ' ..
        'there is no profile file and when it is damaged alike: `ProfileSystem:CheckData()`, or ' ..
        '`GetLastError()` after the nil, tells `PROFILE_NODATA` from `PROFILE_CORRUPTED`.',
    ['Qel.ProfileSystem.CheckData'] = '`PROFILE_OK` for a good profile file, `PROFILE_NODATA` for none ' ..
        '(also when a folder on its way is another user\'s or others may write it: then saving gives ' ..
        '`PROFILE_NOACCESS`), `PROFILE_CORRUPTED` for a damaged one (its check sum does not match, or it is cut short).',
    ['Qel.ParticleEmitter.number'] = 'Particles a second, times `speed`; 0.4 of them while the game runs below ' ..
        '45 frames a second, and in its first second. A burst is a high number for a moment.',
}
-- Members that read their arguments from the stack themselves: the engine
-- derives no parameters for them.
local rawParameters = {
    tolua__set_instance = 'table',
}
-- The unit or meaning of a scene-file name, where its type does not say it.
local propertyNotes = {
    ['Qel::Graphic.Rotation'] = 'degrees, clockwise on the screen',
    ['Qel::Audio.Flags'] = 'the sum of 1 `CONTINUAL`, 2 `STREAMED` and 4 `LOOPED`',
    ['Qel::Audio.FadeTime'] = 'seconds',
    ['Qel::Slider.Step'] = 'what one "INCREASE" or "DECREASE" adds or takes away; a drag ignores it',
    ['Qel::ParticleEmitter.Number'] = 'particles a second, times `Speed`',
}
-- Words on a scene-file class. A class that the registry makes no object of
-- is said to be written in no file unless it has words here: `Qel::Font` is
-- the root of files that the engine reads into a font it has made itself.
local sceneNotes = {
    ['Qel::Font'] = 'The root of every font file, `Fonts/<name>.fnt` (see [SCRIPTING.md](SCRIPTING.md#fonts)): ' ..
        'the font system reads the file into a font of its own. `Characters` holds one `Qel::FontChar` per ' ..
        'character, `Pairs` the `Qel::FontCharPair`s that move two characters closer or apart.',
    ['Qel::FontChar'] = 'One character of a font file, in pixels of the font\'s image: `CharCode` its code ' ..
        '(65 for A; a text\'s byte b from 128 on is the code 65280 + b, so 65476 for the byte 196), `TexPosition` the top left corner of its picture in the image, `TexSize` the picture\'s ' ..
        'width and height, `ACWidths` the space before and after it. The picture\'s height is drawn at the ' ..
        'text\'s `FontSize`.',
    ['Qel::FontCharPair'] = 'Two characters of a font file, `CharCodeL` then `CharCodeR`, and `Delta`: the ' ..
        'space added between them, in pixels of the right one\'s picture (below 0: closer).',
}
-- The names an object writes itself, beyond its class's properties and
-- collections (an animator's). Each must be one the engine writes.
local fieldNotes = {
    Property = { 'string `"Name@Qel::Class"`', 'the property animated: its name and the class that declares it ' ..
        '(as "animated by" gives it); the animator\'s class must be the one given there' },
    Frames = { 'list of integers `[ 0 20 ]`', 'the keys\' frames, in order; the timeline runs at 20 frames a second' },
    Attributes = { 'list of integers', 'one per key: how the value goes on to the next key, 0 in a straight line, ' ..
        '1 held until the next key, 2 along a curve through the keys, 3 the same with the last key joined to ' ..
        'the first' },
    Keys = { 'list of values', 'one per key, of the type given below' },
}
-- The engine's globals outside the module, which carry no signature.
local globalCalls = {
    { 'GetScriptDirectory', '', '`string`', 'The directory of the script file that calls it.' },
    { 'GetScriptPath', '', '`string`', 'The path of the script file that calls it.' },
    { 'Print', 'string', '—', 'Writes the text and a line end to the standard error; given several ' ..
        'arguments, the last only; a value that is neither a string nor a number writes nothing.' },
    { 'require', 'string', 'the module\'s value', 'Runs `<name>.lua` of the game\'s files once and gives what ' ..
        'it returned (`true` for nothing), the same value at every later call. The name is the file\'s path ' ..
        'from the game\'s folder without `.lua`, folders separated by `/`: `require(\'lib/util\')` runs ' ..
        '`lib/util.lua`, while `require(\'lib.util\')` looks for a file `lib.util.lua`.' },
}
local usedNotes = {}
local function Note(path)
    if notes[path] then
        usedNotes[path] = true
        return notes[path]
    end
    return ''
end

local operators = {
    ['.add'] = { 'a + b', { 'b' } },
    ['.sub'] = { 'a - b', { 'b' } },
    ['.mul'] = { 'a * b', { 'b' } },
    ['.div'] = { 'a / b', { 'b' } },
    ['.eq'] = { 'a == b', { 'b' } },
    ['.geti'] = { 'a[i]', { 'i' } },
    ['.seti'] = { 'a[i] = v', { 'i', 'v' } },
}
local constructors = { new = true, new_local = true, delete = true }

local function Sorted(t, less)
    table.sort(t, less)
    return t
end

local function Code(names)
    local out = {}
    for i, name in ipairs(names) do
        -- A name with a backquote (the key `) needs a longer fence.
        out[i] = name:find('`') and ('`` ' .. name .. ' ``') or ('`' .. name .. '`')
    end
    return table.concat(out, ', ')
end

local lines = {}
local function Line(text)
    lines[#lines + 1] = text or ''
end

-- The class tables of Qel by their script names, and the module's own
-- functions and constants.
local classes, functions, constants = {}, {}, {}
for name, value in pairs(Qel) do
    if type(value) == 'table' and registry[value] then
        classes[#classes + 1] = name
    elseif type(value) == 'function' then
        functions[#functions + 1] = name
    elseif type(value) == 'number' then
        constants[#constants + 1] = name
    end
end
Sorted(classes)
Sorted(functions)
Sorted(constants)

-- A class's script name from its usertype name ("Qel::Image" is Qel.Image).
local function ScriptName(typeName)
    local short = typeName:match('^Qel::(.*)$')
    if short and Qel[short] and registry[Qel[short]] == typeName then
        return 'Qel.' .. short
    end
    return typeName
end

-- Types of a signature in script names.
local function Types(text)
    return (text:gsub('Qel::[%w_]+', ScriptName))
end

-- The forms of a member: { params = '...', results = '...' } each; none
-- when the engine knows no signature for it. A form the same as an earlier
-- one (a const and a plain overload) is shown once. `name`: the member's.
local function Forms(member, name)
    local text = type(member) == 'function' and engine.Signature(member)
    local forms, seen = {}, {}
    if text then
        for form in (text .. '\n'):gmatch('(.-)\n') do
            if not seen[form] then
                seen[form] = true
                local static, rest = form:match('^(static )(.*)$')
                local params, results = (rest or form):match('^(.-)|(.*)$')
                if params == '' and rawParameters[name] then
                    usedNotes['parameters ' .. name] = true
                    params = rawParameters[name]
                end
                forms[#forms + 1] = { params = Types(params), results = Types(results), static = static ~= nil }
            end
        end
    end
    return forms
end

local function Results(text)
    return text == '' and '—' or '`' .. text .. '`'
end

-- Rows of a call table: one per form. `static`: how a static member is
-- called, where `call` is how a member of an instance is.
local function CallRows(call, member, path, static)
    local note = Note(path)
    local forms = Forms(member, call:match('[:.]([%w_]+)$'))
    if #forms == 0 then
        Line(string.format('| `%s(…)` | not known | %s |', call, note))
    end
    for i, form in ipairs(forms) do
        Line(string.format('| `%s(%s)` | %s | %s |', form.static and static or call, form.params,
            Results(form.results), i == 1 and note or ''))
    end
end

local function ConstantRows(owner, names)
    Line('| constant | value |')
    Line('|---|---|')
    for _, name in ipairs(names) do
        Line(string.format('| `%s` | %s |', name, string.format('%.14g', owner[name])))
    end
end

Line('# The `Qel` module')
Line()
Line('Generated from the engine itself by `tools/QelReference/Main.lua`; do not edit it by hand.')
Line('After a change to the bindings, the class registry or the input devices, regenerate it with')
Line()
Line('    cd tools/QelReference && ../../build/release/brisko')
Line()
Line('(any build of `brisko` will do). A test (`test_scripting_guide`) fails while this file differs')
Line('from what the tool writes. [SCRIPTING.md](SCRIPTING.md) shows the common members at work.')
Line('Members, fields and operators are inherited from the base, and its base in turn; each class')
Line('lists only its own. A field marked read-only has no setter.')
Line()
Line('Script names: a class is `Qel.Image`, its usertype name (what `tolua.type` reports, what')
Line('`Qel.ClassRegistry` knows and what scene files write) is `Qel::Image`. Call members with a')
Line('colon (`image:FindChild(\'name\')`), static members and constructors on the class table')
Line('(`Qel.Application:GetInstance()`, `Qel.Image:new()`), module functions with a dot')
Line('(`Qel.Floor(2.5)`).')
Line()
Line('## Reading the signatures')
Line()
Line('Each member shows the arguments it takes, by type, and what it gives back. The types come')
Line('from the engine\'s own declarations: the engine keeps no argument names, so the notes name')
Line('them where the types do not make the meaning plain.')
Line()
Line('- `number`: any Lua number. `integer`: a number truncated toward zero (beyond the range,')
Line('  the nearest end). `byte`: the low 8 bits of the truncated number, so 256 is 0 and -1 is 255.')
Line('  A number argument or field given something that is not a number (nil, a table, a box) reads')
Line('  as 0, with no error; a string of digits reads as its number.')
Line('- `string`: a string; a number is turned into one, anything else reads as `\'\'`. Most members')
Line('  give a string argument back as an extra result, after their own (`(argument N back)` below):')
Line('  `Qel.Trim(\' a \')` gives `\'a\', \' a \'`. A call in the last place of an argument list passes')
Line('  them all on: `tonumber(Qel.LoadFileToString(\'n.txt\'))` gives `tonumber` the file name as its')
Line('  base, a script error. Parentheses keep the first result alone:')
Line('  `tonumber((Qel.LoadFileToString(\'n.txt\')))`.')
Line('- `table`: the hook table that `tolua__set_instance` binds to a `Lua__` object: its functions, by')
Line('  the names of the operations, run in place of the engine\'s (see [SCRIPTING.md](SCRIPTING.md)).')
Line('- `boolean`: as Lua tests a value: `nil`, `false` and a missing argument are false, anything')
Line('  else (0 too) true.')
Line('- `Qel.X`: a box of that class or of a class derived from it; anything else is a script error')
Line('  naming the member. `Qel.X or nil`: nil is allowed as an argument, or may come back. An')
Line('  engine object comes back as a box of its own class (a `Qel.Image` where `Qel.Actor` is')
Line('  written).')
Line('- `[type = default]`: an optional argument and the value it has when left out (an explicit')
Line('  `nil` is 0). Other number, boolean and string arguments left out read as 0, false and `\'\'`.')
Line('- A member with two forms runs the second when the arguments match it exactly (as many, of')
Line('  its types), and the first otherwise, reading the arguments as the first form\'s types; anything')
Line('  but a number given to a collection\'s `Remove` or `Extract` takes the object form, which refuses')
Line('  a deleted box, one of another class, a table, a boolean, nil or NaN (`0/0` names no index); a')
Line('  string that Lua reads as a number (`\'1\'`) is that index, as Lua\'s own conversions have it.')
Line('- Arguments beyond the ones listed are ignored, with no error.')
Line('- `—` under results: the member gives nothing back.')
Line()
Line('## Globals')
Line()
local globalConstants = {}
for name, value in pairs(_G) do
    if type(value) == 'number' then
        globalConstants[#globalConstants + 1] = name
    end
end
Sorted(globalConstants)
Line('Functions of the engine outside `Qel` (Lua\'s own `print`, `math`, `os` and `io` are not there):')
Line()
Line('| call | results | notes |')
Line('|---|---|---|')
for _, call in ipairs(globalCalls) do
    if type(_G[call[1]]) ~= 'function' then
        error('a note for the global ' .. call[1] .. ', which the engine does not have')
    end
    Line(string.format('| `%s(%s)` | %s | %s |', call[1], call[2], call[3], call[4]))
end
Line()
ConstantRows(_G, globalConstants)
Line()
Line('## Module functions')
Line()
Line('| call | results | notes |')
Line('|---|---|---|')
for _, name in ipairs(functions) do
    CallRows('Qel.' .. name, Qel[name], 'Qel.' .. name)
end
Line()
Line('## Module constants')
Line()
ConstantRows(Qel, constants)
Line()
Line('## Classes')
Line()
Line('| class | base |')
Line('|---|---|')
for _, name in ipairs(classes) do
    local base = getmetatable(Qel[name])
    local baseName = base and registry[base]
    Line(string.format('| [`Qel.%s`](#qel%s) | %s |', name, name:lower(),
        (baseName and baseName ~= 'tolua_commonclass') and ('`' .. ScriptName(baseName) .. '`') or '—'))
end

-- How an instance is written in the calls of its members ("soundSystem").
local function SelfName(name)
    return name:sub(1, 1):lower() .. name:sub(2)
end

for _, name in ipairs(classes) do
    local class = Qel[name]
    local path = 'Qel.' .. name
    local base = getmetatable(class)
    local baseName = base and registry[base]
    local members, made, ops, own = {}, {}, {}, {}
    for key, value in pairs(class) do
        if type(key) == 'string' then
            if operators[key] then
                ops[#ops + 1] = key
            elseif key == '.call' or constructors[key] then
                made[#made + 1] = key
            elseif type(value) == 'function' and not key:match('^__') and not key:match('^%.') then
                members[#members + 1] = key
            elseif type(value) == 'number' then
                own[#own + 1] = key
            end
        end
    end
    local fields = {}
    local getters, setters = rawget(class, '.get'), rawget(class, '.set')
    if getters then
        for field in pairs(getters) do
            if type(field) == 'string' then
                fields[#fields + 1] = field
            end
        end
    end
    Line()
    Line(string.format('### `Qel.%s`', name))
    Line()
    Line('Usertype `' .. registry[class] .. '`' ..
        ((baseName and baseName ~= 'tolua_commonclass') and ('; base `' .. ScriptName(baseName) .. '`') or '; no base') .. '.')
    local classNote = Note(path)
    if classNote ~= '' then
        Line()
        Line(classNote)
    end
    local self = SelfName(name)
    if #made + #members > 0 then
        Line()
        Line('| call | results | notes |')
        Line('|---|---|---|')
        -- Construction first, in the order a script reaches for it.
        local madeOrder = { ['.call'] = 1, new = 2, new_local = 3, delete = 4 }
        Sorted(made, function(a, b) return madeOrder[a] < madeOrder[b] end)
        for _, key in ipairs(made) do
            local call = key == '.call' and path or key == 'delete' and (self .. ':delete') or (path .. ':' .. key)
            CallRows(call, class[key], '')
        end
        for _, member in ipairs(Sorted(members)) do
            CallRows(self .. ':' .. member, class[member], path .. '.' .. member, path .. ':' .. member)
        end
    end
    if #fields > 0 then
        Line()
        Line('| field | type | |')
        Line('|---|---|---|')
        for _, field in ipairs(Sorted(fields)) do
            local get = Forms(getters[field])[1]
            local set = setters and setters[field] and Forms(setters[field])[1]
            local kind = get and Results(get.results) or 'not known'
            local access = ''
            if not (setters and setters[field]) then
                access = 'read-only'
            elseif set and get and set.params ~= get.results then
                access = 'set with `' .. set.params .. '`'
            end
            local note = Note(path .. '.' .. field)
            Line(string.format('| `%s` | %s | %s |', field, kind,
                (access ~= '' and note ~= '') and (access .. '; ' .. note) or (access .. note)))
        end
    end
    if #ops > 0 then
        Line()
        Line('| operator | operands | result |')
        Line('|---|---|---|')
        for _, key in ipairs(Sorted(ops)) do
            local op = operators[key]
            for _, form in ipairs(Forms(class[key])) do
                local operands = {}
                if form.params ~= '' then
                    for param in (form.params .. ', '):gmatch('(.-), ') do
                        operands[#operands + 1] = '`' .. op[2][#operands + 1] .. '`: `' .. param .. '`'
                    end
                end
                local result = Results(form.results)
                -- An operator without operands (the negation) runs when the
                -- other form's operands do not match: `b` is then ignored.
                -- Lua's unary minus does not reach it.
                if #operands == 0 then
                    operands[1] = '`b`: any other value, ignored'
                    result = result .. ': `a` negated (`-a` itself is a script error)'
                end
                Line(string.format('| `%s` | %s | %s |', op[1], table.concat(operands, ', '), result))
            end
        end
    end
    if #own > 0 then
        Sorted(own)
        local shown = {}
        for i, constant in ipairs(own) do
            shown[i] = string.format('`%s` %.14g', constant, class[constant])
        end
        Line()
        Line('Constants: ' .. table.concat(shown, ', '))
    end
    if #made + #members + #fields + #ops + #own == 0 then
        Line()
        Line('Nothing of its own.')
    end
end

-- Scene files ----------------------------------------------------------------------------------

local sceneClasses = engine.SceneClasses()
local byName = {}
for _, class in ipairs(sceneClasses) do
    byName[class.name] = class
end

-- Whether `class` is `ancestor` or derives from it.
local function Derives(class, ancestor)
    while class do
        if class == ancestor then
            return true
        end
        class = byName[class.base]
    end
    return false
end

-- The default a class's table shows for one of its own names: what a new
-- object holds; for a class without objects of its own, what all of its
-- descendants' new objects hold, when they agree.
local function ShownDefault(class, name)
    if not class.abstract then
        return class.defaults[name]
    end
    local value
    for _, other in ipairs(sceneClasses) do
        if not other.abstract and Derives(other, class) then
            local default = other.defaults[name]
            if value and default ~= value then
                return nil, 'varies'
            end
            value = default
        end
    end
    return value
end

local function DefaultCell(value, why)
    if value then
        return '`' .. value .. '`'
    end
    return why or '—'
end

-- The anchor of a class's table (its heading's text in lower case, without
-- punctuation, spaces as hyphens).
local function SceneAnchor(name)
    return 'scene-file-' .. (name:lower():gsub('[^%w_ -]', ''):gsub(' ', '-'))
end

Line()
Line('## Scene-file names')
Line()
Line('A scene file is one object: its usertype name, then its properties and collections between')
Line('braces (`"Qel::Image" { Name "ball" Size [ 64 64 ] }`). An object takes the names of its')
Line('class and of every base; a name that is none of them stops the loading with "Unknown field or')
Line('collection". A collection is a list of objects in brackets (`Actors [ "Qel::Image" { } ]`),')
Line('each of the collection\'s class or derived from it. Names left out keep the default, what a')
Line('new object of the class holds (`varies`: it differs between the classes derived from this')
Line('one, see theirs). A name marked read-only stops the loading when a file sets it; one marked')
Line('obsolete is read from old files only and never written.')
Line()
Line('Values: `integer` and `number` as digits (`12`, `0.5`); `boolean` as `true` or `false` (or')
Line('1 and 0); `string` in double quotes; `colour 0xAARRGGBB` as one hexadecimal number, alpha')
Line('first (`0xFF0000FF` is opaque blue); `vector [ x y ]` and the other bracketed types as their')
Line('numbers between brackets; an integer that names constants (`BLEND_`) as the constant\'s')
Line('number from [Module constants](#module-constants) or [Globals](#globals).')
Line()
Line('| class | base | own names |')
Line('|---|---|---|')
for _, class in ipairs(sceneClasses) do
    local count = #class.properties + #class.collections
    Line(string.format('| [`%s`](#%s) | %s | %d |', class.name, SceneAnchor(class.name),
        class.base ~= '' and ('`' .. class.base .. '`') or '—', count))
end
for _, class in ipairs(sceneClasses) do
    Line()
    Line(string.format('### Scene file: `%s`', class.name))
    Line()
    local about = {}
    about[#about + 1] = class.base ~= '' and ('Also takes the names of `' .. class.base .. '`.') or 'No base.'
    if sceneNotes[class.name] then
        usedNotes['scene ' .. class.name] = true
        about[#about + 1] = sceneNotes[class.name]
    elseif class.abstract then
        about[#about + 1] = 'Not written in files itself; the classes derived from it are.'
    end
    Line(table.concat(about, ' '))
    if #class.properties + #class.collections > 0 then
        Line()
        Line('| name | type | default | animated by |')
        Line('|---|---|---|---|')
        for _, property in ipairs(class.properties) do
            local kind = property.type
            if property.readOnly then
                kind = kind .. ', read-only'
            end
            if property.obsolete then
                kind = kind .. ', obsolete'
            end
            local unit = propertyNotes[class.name .. '.' .. property.name]
            if unit then
                usedNotes['property ' .. class.name .. '.' .. property.name] = true
                kind = kind .. ': ' .. unit
            end
            local animated = property.animator and string.format('`%s` with `Property "%s@%s"`',
                property.animator, property.name, class.name) or ''
            Line(string.format('| `%s` | %s | %s | %s |', property.name, kind,
                DefaultCell(ShownDefault(class, property.name)), animated))
        end
        for _, collection in ipairs(class.collections) do
            Line(string.format('| `%s` | collection of `%s` | empty | |', collection.name, collection.item))
        end
    end
    if class.fields and #class.fields > 0 then
        Line()
        Line('Written by the object itself, in this order and all of them:')
        Line()
        Line('| name | type | meaning |')
        Line('|---|---|---|')
        for _, field in ipairs(class.fields) do
            local note = fieldNotes[field] or error('no words for the scene-file name ' .. field .. ' of ' .. class.name)
            usedNotes['field ' .. field] = true
            Line(string.format('| `%s` | %s | %s |', field, note[1], note[2]))
        end
        if class.keys then
            Line()
            Line('Keys: ' .. class.keys .. '.')
        end
    end
    -- Inherited names whose default differs here from the base's table.
    if not class.abstract then
        local differs = {}
        local ancestor = byName[class.base]
        while ancestor do
            for _, property in ipairs(ancestor.properties) do
                local shown = ShownDefault(ancestor, property.name)
                local here = class.defaults[property.name]
                if here ~= shown then
                    differs[#differs + 1] = '`' .. property.name .. '` `' .. tostring(here) .. '`'
                end
            end
            ancestor = byName[ancestor.base]
        end
        if #differs > 0 then
            Line()
            Line('Defaults of inherited names here: ' .. table.concat(Sorted(differs), ', ') .. '.')
        end
    end
end

-- Input ----------------------------------------------------------------------------------------

local input = engine.Input()

local function ComponentNames(device)
    local buttons, axes = {}, {}
    for _, component in ipairs(device.components) do
        if component.axis then
            axes[#axes + 1] = component.id
        else
            buttons[#buttons + 1] = component.id
        end
    end
    return Sorted(buttons), Sorted(axes)
end

local function DeviceLines(device)
    local buttons, axes = ComponentNames(device)
    if #axes > 0 then
        Line('- Axes: ' .. Code(axes) .. '.')
    end
    if #buttons > 0 then
        Line('- Buttons: ' .. Code(buttons) .. '.')
    end
end

Line()
Line('## Input names')
Line()
Line('Devices are named by type (`InputEvent.deviceType`, `InputSystem:FindDevice(type, index)`),')
Line('their buttons and axes by id (`InputEvent.componentId`, `device:IsButtonPressed(id)`). Each')
Line('player has a device of its own whose components are fed from the devices\' through bindings:')
Line('`Qel.VirtualInputDevice:Get(0):Bind(component, deviceType, deviceComponent)`, with the names')
Line('below and nothing else (`\'SPACE\'` is a key, `\'SPACEBAR\'` is not). A first name the player\'s')
Line('device lacks (`\'JUMP\'`) is a script error at once; a binding to a component its device lacks')
Line('stops the game with an assertion at the next frame; a device type that does not exist is')
Line('ignored. Names are upper case and matched exactly.')
local devices = Sorted(input.devices, function(a, b)
    return a.type < b.type or (a.type == b.type and a.index < b.index)
end)
for _, device in ipairs(devices) do
    Line()
    Line(string.format('### Device `%s`', device.type))
    Line()
    DeviceLines(device)
end
if input.player then
    Line()
    Line(string.format('### Player device `%s`', input.player.type))
    Line()
    DeviceLines(input.player)
    Line()
    Line('The bindings every player\'s device has when a game starts (`SetupStandardBindings` adds')
    Line('them again after `ClearBindings`). Every binding of a component, these and those a game adds')
    Line('with `Bind`, sends it events (a component bound to two keys hears both); what the component')
    Line('holds between events, `IsButtonPressed` and an axis\'s value, follows the last binding made:')
    Line()
    Line('| component | device | device\'s component |')
    Line('|---|---|---|')
    for _, binding in ipairs(input.player.bindings) do
        Line(string.format('| `%s` | `%s` | `%s` |', binding.component, binding.deviceType, binding.deviceComponent))
    end
end

for path in pairs(notes) do
    if not usedNotes[path] then
        error('a note for ' .. path .. ', which the module does not have')
    end
end
for name in pairs(rawParameters) do
    if not usedNotes['parameters ' .. name] then
        error('parameters for ' .. name .. ', which no member without parameters of its own is called')
    end
end
for name in pairs(propertyNotes) do
    if not usedNotes['property ' .. name] then
        error('words for the scene-file name ' .. name .. ', which its class does not have')
    end
end
for name in pairs(sceneNotes) do
    if not usedNotes['scene ' .. name] then
        error('words for the scene-file class ' .. name .. ', which the engine does not have')
    end
end
for field in pairs(fieldNotes) do
    if not usedNotes['field ' .. field] then
        error('words for the scene-file name ' .. field .. ', which no object writes')
    end
end

-- Written beside the sources: the working directory is tools/QelReference.
Qel.BundleSystem:GetInstance():MountDirectory('../../docs')
Qel.SaveStringToFile('QEL_REFERENCE.md', table.concat(lines, '\n') .. '\n')
Print('Wrote docs/QEL_REFERENCE.md: ' .. #classes .. ' classes, ' .. #functions .. ' module functions, ' ..
    #constants .. ' module constants, ' .. #sceneClasses .. ' scene-file classes.')

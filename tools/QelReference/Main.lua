-- Writes docs/QEL_REFERENCE.md from the Qel module itself: every class with
-- its base, constructors, members, operators, fields and constants, the
-- module's functions and constants, and the engine's globals. Everything is
-- sorted, so the same module always gives the same text.
--
-- Run it from this directory: cd tools/QelReference && ../../build/release/brisko

local registry = debug.getregistry()

local operators = {
    ['.add'] = 'a + b',
    ['.sub'] = 'a - b',
    ['.mul'] = 'a * b',
    ['.div'] = 'a / b',
    ['.eq'] = 'a == b',
    ['.geti'] = 'a[i]',
    ['.seti'] = 'a[i] = v',
}
local constructors = { new = true, new_local = true, delete = true }

local function Sorted(t)
    table.sort(t)
    return t
end

local function Code(names)
    local out = {}
    for i, name in ipairs(names) do
        out[i] = '`' .. name .. '`'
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

local function ConstantRows(owner, names)
    Line('| constant | value |')
    Line('|---|---|')
    for _, name in ipairs(names) do
        Line(string.format('| `%s` | %s |', name, string.format('%.14g', owner[name])))
    end
end

Line('# The `Qel` module')
Line()
Line('Generated from the module itself by `tools/QelReference/Main.lua`; do not edit it by hand.')
Line('After a change to the bindings, regenerate it with')
Line()
Line('    cd tools/QelReference && ../../build/release/brisko')
Line()
Line('(any build of `brisko` will do). A test (`test_scripting_guide`) fails while this file differs')
Line('from what the tool writes. It lists names only; [SCRIPTING.md](SCRIPTING.md) shows the')
Line('common ones at work. Members, fields and operators are inherited from the base, and its base')
Line('in turn; each class lists only its own. A field marked read-only has no setter.')
Line()
Line('Script names: a class is `Qel.Image`, its usertype name (what `tolua.type` reports and')
Line('what `Qel.ClassRegistry` knows) is `Qel::Image`. Call members with a colon')
Line('(`image:FindChild(\'name\')`), static members and constructors on the class table')
Line('(`Qel.Application:GetInstance()`, `Qel.Image:new()`), module functions with a dot')
Line('(`Qel.Floor(2.5)`).')
Line()
Line('## Globals')
Line()
local globalFunctions, globalConstants = {}, {}
for _, name in ipairs({ 'GetScriptDirectory', 'GetScriptPath', 'Print', 'require' }) do
    if type(_G[name]) == 'function' then
        globalFunctions[#globalFunctions + 1] = name
    end
end
for name, value in pairs(_G) do
    if type(value) == 'number' then
        globalConstants[#globalConstants + 1] = name
    end
end
Sorted(globalConstants)
Line('Functions of the engine outside `Qel`: ' .. Code(globalFunctions) .. '.')
Line()
ConstantRows(_G, globalConstants)
Line()
Line('## Module functions')
Line()
Line(Code(functions) .. '.')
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

for _, name in ipairs(classes) do
    local class = Qel[name]
    local base = getmetatable(class)
    local baseName = base and registry[base]
    local members, made, ops, own = {}, {}, {}, {}
    for key, value in pairs(class) do
        if type(key) == 'string' then
            if operators[key] then
                ops[#ops + 1] = operators[key]
            elseif key == '.call' then
                made[#made + 1] = 'Qel.' .. name .. '(...)'
            elseif constructors[key] then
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
    Line()
    if #made > 0 then
        Line('- Constructors and destruction: ' .. Code(Sorted(made)))
    end
    if #members > 0 then
        Line('- Members: ' .. Code(Sorted(members)))
    end
    if #fields > 0 then
        local shown = {}
        for i, field in ipairs(Sorted(fields)) do
            shown[i] = '`' .. field .. '`' .. ((setters and setters[field]) and '' or ' (read-only)')
        end
        Line('- Fields: ' .. table.concat(shown, ', '))
    end
    if #ops > 0 then
        Line('- Operators: ' .. Code(Sorted(ops)))
    end
    if #own > 0 then
        Sorted(own)
        local shown = {}
        for i, constant in ipairs(own) do
            shown[i] = string.format('`%s` %.14g', constant, class[constant])
        end
        Line('- Constants: ' .. table.concat(shown, ', '))
    end
    if #made + #members + #fields + #ops + #own == 0 then
        Line('- Nothing of its own.')
    end
end

-- Written beside the sources: the working directory is tools/QelReference.
Qel.BundleSystem:GetInstance():MountDirectory('../../docs')
Qel.SaveStringToFile('QEL_REFERENCE.md', table.concat(lines, '\n') .. '\n')
Print('Wrote docs/QEL_REFERENCE.md: ' .. #classes .. ' classes, ' .. #functions .. ' module functions, ' ..
    #constants .. ' module constants.')

-- A module found by require through package.path in the mounted bundles.
local Greeting = {}

function Greeting.Make(name)
    return string.format("Hello from %s!", name)
end

return Greeting

-- A module: require("Greeting") runs this file once and gives what it
-- returns. A module's name is its file's path from the game's folder without
-- ".lua", with "/" between folders: require("lib/util") runs lib/util.lua,
-- while require("lib.util") looks for a file named lib.util.lua.
local Greeting = {}

function Greeting.Make(name)
    return string.format("Hello from %s!", name)
end

return Greeting

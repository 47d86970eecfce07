-- The smallest game: greets, uses a module, and returns.
local greeting = require("Greeting")

Print(greeting.Make("Brisko"))
Print("Running from " .. GetScriptPath())

function Cleanup()
    Print("Goodbye.")
end

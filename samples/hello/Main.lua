-- The smallest game: a window with a scene (a bouncing ball and a greeting)
-- that runs until the window is closed.
local greeting = require("Greeting")

local application = Qel.Application.GetInstance()
application:Startup()
-- The main loop hides the system's pointer: the skin's "Pointer" piece gives
-- the window one (its "SystemCursor" image, with a glow drawn under it).
application:LoadSkin("Skin.scene")
application.rootScene:SetCursorFromSkin(0, "Pointer")

local scene = Qel.CreateSceneFromFile("Hello.scene")
application.rootScene.actors:Add(scene)
scene:FindChild("greeting").text = greeting.Make("Brisko")
scene:PlayAnimation("Loop")

-- Closing the window asks the listener; this game agrees at once.
local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
    OnClose = function()
        application:Terminate()
    end,
})
application:SetListener(listener)

application:MainLoop()
Print("Goodbye.")

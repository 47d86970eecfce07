-- The smallest game: a window with a scene (a bouncing ball and a greeting)
-- that runs until the window is closed.
local greeting = require("Greeting")

local application = Qel.Application.GetInstance()
application:Startup()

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

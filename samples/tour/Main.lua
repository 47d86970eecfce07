-- The tour: an animated title, a bouncing logo in sparks, and a menu whose
-- buttons click and whose slider sets the music's volume.
local Menu = require('Menu')

local app = Qel.Application:GetInstance()
local sound = Qel.SoundSystem:GetInstance()

local variables = Qel.VarManager:GetInstance()
variables:SetInteger('RenderWidth', 800)
variables:SetInteger('RenderHeight', 600)
variables:SetString('ProductName', 'Brisko Tour')
app:Startup()
app:LoadSkin('Skin.scene')
Qel.LoadSceneFromFile(app.rootScene, 'Tour.scene')
-- The main loop hides the system's pointer: the skin's "Pointer" piece gives
-- the window one (its "SystemCursor" image, with a glow drawn under it).
-- Set on the root scene, it shows wherever no actor gives another.
app.rootScene:SetCursorFromSkin(0, 'Pointer')

-- Player 0: Enter presses the focused button, Tab and the arrow keys move
-- the focus and the slider; the pointer and its left button come bound.
local player = Qel.VirtualInputDevice:Get(0)
player:Bind('OK', 'KEYBOARD', 'RETURN')
player:Bind('NEXT', 'KEYBOARD', 'TAB')
player:Bind('NEXT', 'KEYBOARD', 'DOWN_ARROW')
player:Bind('PREVIOUS', 'KEYBOARD', 'UP_ARROW')
player:Bind('INCREASE', 'KEYBOARD', 'RIGHT_ARROW')
player:Bind('DECREASE', 'KEYBOARD', 'LEFT_ARROW')

local menu = Menu.Create('Menu.scene')
app.rootScene.actors:Insert(0, menu)

-- Each group's clock runs its children's animations: the title stops once
-- it is in, the logo's loop jumps back for ever.
app.rootScene:FindChild('Title', false):PlayAnimation('Enter')
app.rootScene:FindChild('Logo', false):PlayAnimation('Intro')

local music = sound:CreateSuspendedMusic(Qel.SOUND_GROUP_MUSIC, 'Sounds/Music.wav')
sound:SetGroupVolume(Qel.SOUND_GROUP_MUSIC, menu:FindChild('Volume', false).value, 0)
sound:LoopSound(music, -1)
sound:ResumeSound(music, 0)

local running = false
local listener = Qel.Lua__ApplicationListener:new()
listener:tolua__set_instance({
    OnUpdate = function()
        if not running then
            running = true
            Print('Tab and the arrow keys move the focus, Enter or a click presses a button,'
                .. ' the slider sets the music volume.')
        end
    end,
    OnClose = function()
        app:Terminate()
    end,
})
app:SetListener(listener)
app:MainLoop()

-- The menu and the listener are bound to this script: they go before it ends.
listener:delete()
app:CleanupRootScene()
